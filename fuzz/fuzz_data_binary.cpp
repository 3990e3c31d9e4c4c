// Arbitrary bytes read as a binary storage stream and as a compressed one.
// Only the library's own exceptions may come out, and everything the load
// creates must be freed with the storage.
#include <cstddef>
#include <cstdint>

#include "data/HalvernDataSample.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMemoryStream.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterDataSampleClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  THalvernBufferStream stream(const_cast<uint8_t*>(data), static_cast<int64_t>(size));
  THalvernSampleStorage storage;
  try {
    storage.LoadFromBinStream(stream);
    // What was read can be written again.
    THalvernMemoryStream out;
    storage.SaveToBinStream(out);
    storage.SaveToXMLStream(out);
  } catch (const EHalvernException&) {
    // Refused input: the expected outcome for most of what the fuzzer makes.
  }
  stream.SetPosition(0);
  THalvernSampleStorage compressed;
  try {
    compressed.LoadFromZIPStream(stream, 1 << 20);
  } catch (const EHalvernException&) {
  }
  return 0;
}
