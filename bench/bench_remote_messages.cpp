// Encoding and decoding of remote-call messages: a request carrying the 23
// values of a "GetContentPage" call, and a response carrying one 100 KB page.
// Each is reported next to a memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <cstring>

#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"
#include "remote/HalvernClasses.h"

namespace {

// Pushes 23 values in a fixed order, starting with the method name. The decode and memcpy
// benchmarks encode this same request once before their loops.
void FillContentPageCall(THalvernRemoteRequest& request) {
  THalvernRemoteParamsQueue& q = request.ParamsQueue();
  q.PushString("GetContentPage");
  q.PushByte(1);  // Format: HTML
  q.PushByte(4);  // ContentType: class
  q.PushByte(0);  // DetailType
  q.PushWord(0);  // Items
  q.PushString("5a");
  q.PushDateTime(46004.0);
  q.PushDateTime(46008.0);
  q.PushLongInt(-999);
  q.PushWord(5);
  q.PushWord(51);
  q.PushString("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
  q.PushString("");
  q.PushString("ferulan-app");
  q.PushString("\"4e1f-1a\"");
  q.PushString("schueler");
  q.PushString("geheim");
  q.PushString("");
  q.PushString("");
  q.PushString("");
  q.PushString("");
  q.PushString("");
  q.PushString("");
}

// A 100 KB HTML page, as the central server sends it.
std::string PageText() {
  // Appends 36-byte rows until the text reaches 102 368 bytes. That gives 19 + 2844 × 36 = 102
  // 403, and the 22 closing bytes make 102 425.
  std::string page = "<html><body><table>";
  while (page.size() < 100 * 1024 - 32) page += "<tr><td>Mathe</td><td>R101</td></tr>";
  page += "</table></body></html>";
  return page;
}

// Saves a message into a memory stream and copies out its Size bytes. It builds each benchmark's
// input outside the timed loop.
std::vector<uint8_t> Encode(THalvernPersistent& message) {
  THalvernMemoryStream memory;
  message.SaveToStream(memory);
  return std::vector<uint8_t>(memory.Memory(), memory.Memory() + memory.Size());
}

void BM_EncodeContentPageRequest(benchmark::State& state) {
  // One stream is reused for every iteration. Rewinding before each save overwrites the previous
  // bytes, so Position afterwards is the size of this save.
  THalvernMemoryStream memory;
  int64_t bytes = 0;
  for (auto _ : state) {
    // A new request each iteration, so constructing it and pushing all 23 values is timed together
    // with the save.
    THalvernRemoteRequest request(4);
    request.SetID(5);
    FillContentPageCall(request);
    memory.SetPosition(0);
    request.SaveToStream(memory);
    // Summed per iteration, so the byte rate follows the actual sizes written.
    bytes += memory.Position();
    benchmark::DoNotOptimize(memory.Memory());
  }
  state.SetBytesProcessed(bytes);
}

void BM_DecodeContentPageRequest(benchmark::State& state) {
  THalvernRemoteRequest prototype(4);
  FillContentPageCall(prototype);
  const std::vector<uint8_t> wire = Encode(prototype);
  THalvernMemoryStream memory;
  // The encoded bytes are written once. Each iteration rewinds and decodes them into a fresh
  // request.
  memory.WriteBuffer(wire.data(), static_cast<int32_t>(wire.size()));
  for (auto _ : state) {
    memory.SetPosition(0);
    THalvernRemoteRequest request;
    request.LoadFromStream(memory);
    // Reading the queue size keeps the decode from being optimised away.
    benchmark::DoNotOptimize(request.ParamsQueue().Size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

void BM_EncodePageResponse(benchmark::State& state) {
  const std::string page = PageText();
  THalvernMemoryStream memory;
  int64_t bytes = 0;
  for (auto _ : state) {
    THalvernRemoteResponse response;
    // Pushing the 100 KB page is inside the loop, so it is timed together with the save.
    response.ParamsQueue().PushString(page);
    memory.SetPosition(0);
    response.SaveToStream(memory);
    bytes += memory.Position();
  }
  state.SetBytesProcessed(bytes);
}

void BM_DecodePageResponse(benchmark::State& state) {
  THalvernRemoteResponse prototype;
  prototype.ParamsQueue().PushString(PageText());
  const std::vector<uint8_t> wire = Encode(prototype);
  THalvernMemoryStream memory;
  memory.WriteBuffer(wire.data(), static_cast<int32_t>(wire.size()));
  for (auto _ : state) {
    memory.SetPosition(0);
    THalvernRemoteResponse response;
    response.LoadFromStream(memory);
    // Popping the page out of the decoded queue is timed as part of decoding, and the result is
    // kept alive.
    benchmark::DoNotOptimize(response.ParamsQueue().PopString());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

// The floor: copying the encoded bytes once.
void BM_MemcpyOfEncodedBytes(benchmark::State& state, bool page) {
  // page selects the bytes to copy: the encoded page response when true, the content-page request
  // otherwise. BENCHMARK_CAPTURE registers both cases under their own names.
  std::vector<uint8_t> wire;
  if (page) {
    THalvernRemoteResponse response;
    response.ParamsQueue().PushString(PageText());
    wire = Encode(response);
  } else {
    THalvernRemoteRequest request(4);
    FillContentPageCall(request);
    wire = Encode(request);
  }
  std::vector<uint8_t> target(wire.size());
  for (auto _ : state) {
    std::memcpy(target.data(), wire.data(), wire.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * wire.size()));
}

}  // namespace

BENCHMARK(BM_EncodeContentPageRequest);
BENCHMARK(BM_DecodeContentPageRequest);
BENCHMARK_CAPTURE(BM_MemcpyOfEncodedBytes, ContentPageRequest, false);
BENCHMARK(BM_EncodePageResponse);
BENCHMARK(BM_DecodePageResponse);
BENCHMARK_CAPTURE(BM_MemcpyOfEncodedBytes, PageResponse, true);
