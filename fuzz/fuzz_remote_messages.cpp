// Arbitrary bytes read as a remote-call request and as a response. Only the
// library's own exceptions may come out; everything the reads create must
// be freed.
#include <cstddef>
#include <cstdint>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"
#include "remote/HalvernClasses.h"

namespace {

template <class Message>
void ReadMessage(const uint8_t* data, size_t size) {
  THalvernBufferStream stream(const_cast<uint8_t*>(data), static_cast<int64_t>(size));
  THalvernStreamReader reader(stream, 4096);
  Message message;
  try {
    reader.ReadObjectProperties(message);
    // What was read can be written again.
    THalvernMemoryStream out;
    message.SaveToStream(out);
  } catch (const EHalvernException&) {
    // Refused input: the expected outcome for most of what the fuzzer makes.
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterRemoteMessageClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadMessage<THalvernRemoteRequest>(data, size);
  ReadMessage<THalvernRemoteResponse>(data, size);
  return 0;
}
