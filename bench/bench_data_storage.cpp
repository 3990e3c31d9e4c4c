// Saving and loading a storage of 100 000 objects in the XML, binary and
// compressed forms, and recording plus playback of 100 000 changes. Each
// form is reported next to a memcpy of the same bytes and next to zlib
// alone on them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/HalvernDataSample.h"
#include "foundation/HalvernMemoryStream.h"

namespace {

// Half of the objects are rooms and a quarter are teachers, each teacher with one lesson: 50 000 +
// 25 000 + 25 000 = 100 000. This is the count that Report gives as items.
constexpr int kObjects = 100000;

// 100 000 objects: rooms, and teachers holding a lesson each.
THalvernSampleStorage& Storage() {
  // Built on the first call and kept in a static, so every benchmark saves the same contents.
  // Whichever benchmark calls first pays for the build.
  static THalvernSampleStorage* storage = [] {
    auto* s = new THalvernSampleStorage;
    for (int i = 0; i < kObjects / 2; ++i) {
      // release takes the object out of its unique pointer before the raw pointer goes to Add.
      auto* room = HalvernMakeDataObject<THalvernSampleRoom>().release();
      room->SetName("Room " + std::to_string(i));
      // Capacities run from 0 to 39 and then repeat, so room 41 gets 1.
      room->SetCapacity(i % 40);
      s->Rooms().Add(room);
    }
    for (int i = 0; i < kObjects / 4; ++i) {
      auto* teacher = HalvernMakeDataObject<THalvernSampleTeacher>().release();
      teacher->SetName("Teacher " + std::to_string(i));
      s->Teachers().Add(teacher);
      auto* lesson = HalvernMakeDataObject<THalvernSampleLesson>().release();
      lesson->SetSubject("Maths");
      teacher->Lessons().Add(lesson);
    }
    return s;
  }();
  return *storage;
}

// The values 0, 1 and 2 are the benchmark argument. DenseRange(0, 2) passes each one as range(0),
// and the code casts it back to TForm.
enum TForm { fmXML, fmBinary, fmZIP };

// Saves the whole shared storage into a fresh memory stream and copies out what was written. A
// form outside the three saves nothing and yields an empty string.
std::string Saved(TForm form) {
  THalvernMemoryStream stream;
  if (form == fmXML) Storage().SaveToXMLStream(stream);
  if (form == fmBinary) Storage().SaveToBinStream(stream);
  if (form == fmZIP) Storage().SaveToZIPStream(stream);
  return std::string(stream.View());
}

// Bytes per second count the saved size once per iteration. Items per second count kObjects per
// iteration even for memcpy and zlib, so item rates compare across all of them. The bytes counter
// shows the size of one image.
void Report(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(state.iterations() * kObjects);
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_Save(benchmark::State& state) {
  const auto form = static_cast<TForm>(state.range(0));
  size_t bytes = 0;
  // Each iteration builds a new stream and copies it into a string, and both are timed. Only the
  // size of the last one is kept for the report.
  for (auto _ : state) bytes = Saved(form).size();
  Report(state, bytes);
}

void BM_Load(benchmark::State& state) {
  const auto form = static_cast<TForm>(state.range(0));
  // The save is done once, before the loop, so only loading is timed.
  const std::string bytes = Saved(form);
  for (auto _ : state) {
    // A new stream is made each iteration, so every load reads the saved bytes from their start.
    THalvernBufferStream stream(const_cast<char*>(bytes.data()),
                                static_cast<int64_t>(bytes.size()));
    // A fresh storage each iteration, so every load fills an empty one. Its destruction at the end
    // of the loop body is timed as well.
    THalvernSampleStorage loaded;
    if (form == fmXML) loaded.LoadFromXMLStream(stream);
    if (form == fmBinary) loaded.LoadFromBinStream(stream);
    if (form == fmZIP) loaded.LoadFromZIPStream(stream);
    // Using the room count keeps the compiler from dropping the load.
    benchmark::DoNotOptimize(loaded.Rooms().Count());
  }
  Report(state, bytes.size());
}

void BM_Memcpy(benchmark::State& state) {
  const std::string bytes = Saved(static_cast<TForm>(state.range(0)));
  std::vector<char> target(bytes.size());
  for (auto _ : state) {
    std::memcpy(target.data(), bytes.data(), bytes.size());
    // ClobberMemory makes the copied bytes count as observed, so the copy is not removed.
    benchmark::ClobberMemory();
  }
  Report(state, bytes.size());
}

void BM_ZlibCompressBinary(benchmark::State& state) {
  const std::string bytes = Saved(fmBinary);
  // compressBound gives the largest output compress2 can produce for this input, so the buffer is
  // always large enough.
  std::vector<Bytef> target(compressBound(bytes.size()));
  for (auto _ : state) {
    // compress2 overwrites size with the compressed length, so it is reset to the full capacity
    // before every call.
    uLongf size = target.size();
    compress2(target.data(), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
              Z_BEST_COMPRESSION);
    benchmark::DoNotOptimize(size);
  }
  Report(state, bytes.size());
}

void BM_ZlibUncompressBinary(benchmark::State& state) {
  const std::string binary = Saved(fmBinary);
  // The ZIP image is uncompressed into a buffer the size of the binary image. The rate is reported
  // over the binary size.
  const std::string compressed = Saved(fmZIP);
  std::vector<Bytef> target(binary.size());
  for (auto _ : state) {
    uLongf size = target.size();
    uncompress(target.data(), &size, reinterpret_cast<const Bytef*>(compressed.data()),
               compressed.size());
    benchmark::DoNotOptimize(size);
  }
  Report(state, binary.size());
}

// 100 000 changes: one modification of each of 100 000 rooms.
void BM_RecordAndPlayback(benchmark::State& state) {
  for (auto _ : state) {
    // Building 100 000 rooms, copying them to target through a binary save and load, and
    // activating the log are all left out of the timing.
    state.PauseTiming();
    THalvernSampleStorage source;
    for (int i = 0; i < kObjects; ++i) {
      source.Rooms().Add(HalvernMakeDataObject<THalvernSampleRoom>().release());
    }
    THalvernMemoryStream copy;
    source.SaveToBinStream(copy);
    THalvernSampleStorage target;
    // Rewinds so that the load reads the bytes from the start.
    copy.SetPosition(0);
    target.LoadFromBinStream(copy);
    // Activated only once both storages hold the same rooms, so the capacity changes that follow
    // are what gets played back onto target.
    source.ChangeLog().Activate();
    // Timed: the 100 000 modifications, Lock and Playback. The destruction of the three objects at
    // the end of the body is timed as well.
    state.ResumeTiming();
    // Items yields base-class pointers. Each one is a room, because only rooms were added.
    for (THalvernDataObject* room : source.Rooms().Items()) {
      static_cast<THalvernSampleRoom*>(room)->SetCapacity(7);
    }
    target.ChangeLog().Lock();
    source.ChangeLog().Playback(target);
    // Unlock is kept out of the timing.
    state.PauseTiming();
    target.ChangeLog().Unlock();
    state.ResumeTiming();
  }
  // One change per room: 100 000 items per iteration.
  state.SetItemsProcessed(state.iterations() * kObjects);
}

BENCHMARK(BM_Save)->ArgName("form")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load)->ArgName("form")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->ArgName("form")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompressBinary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibUncompressBinary)->Unit(benchmark::kMillisecond);
// Only two iterations, since each one rebuilds and copies 100 000 rooms outside the timing.
BENCHMARK(BM_RecordAndPlayback)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  RegisterDataSampleClasses();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
