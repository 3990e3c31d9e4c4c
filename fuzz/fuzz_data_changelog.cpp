// Arbitrary bytes read as a change log and, when they read, played back onto
// a small sample storage. Only the library's own exceptions may come out; a
// failed playback must leave the target as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "data/HalvernDataSample.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMemoryStream.h"

namespace {

// Three rooms, a teacher with a lesson, a favourite; its GUIDs are fixed so
// that seeds can name them.
void Populate(THalvernSampleStorage& storage) {
  const char* rooms[] = {"{00000000-0000-0000-0000-000000000001}",
                         "{00000000-0000-0000-0000-000000000002}",
                         "{00000000-0000-0000-0000-000000000003}"};
  for (const char* id : rooms) {
    storage.Rooms().Add(
        HalvernMakeDataObject<THalvernSampleRoom>(nullptr, *TGUID::Parse(id)).release());
  }
  auto teacher = HalvernMakeDataObject<THalvernSampleTeacher>(
      nullptr, *TGUID::Parse("{00000000-0000-0000-0000-000000000010}"));
  THalvernSampleTeacher* raw = teacher.release();
  storage.Teachers().Add(raw);
  raw->Lessons().Add(HalvernMakeDataObject<THalvernSampleLesson>(
                         nullptr, *TGUID::Parse("{00000000-0000-0000-0000-000000000020}"))
                         .release());
  storage.Favourites().Add(storage.Rooms().Item(0));
}

std::string BinaryOf(THalvernDataStorage& storage) {
  THalvernMemoryStream stream;
  storage.SaveToBinStream(stream);
  return std::string(stream.View());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterDataSampleClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  THalvernBufferStream stream(const_cast<uint8_t*>(data), static_cast<int64_t>(size));
  THalvernDataChangeLog log;
  log.SetOperationLimit(1000);
  try {
    log.LoadFromStream(stream);
  } catch (const EHalvernException&) {
    return 0;
  }
  THalvernSampleStorage target;
  Populate(target);
  const std::string before = BinaryOf(target);
  target.ChangeLog().Lock();
  try {
    log.Playback(target);
  } catch (const EHalvernException&) {
    // A refused log leaves no trace.
    if (BinaryOf(target) != before) std::abort();
  }
  return 0;
}
