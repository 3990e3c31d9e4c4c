/*
 * Gives persistent objects their default streaming by walking the published property list in
 * order. Helpers save and load fields alone through buffered or zlib streams, and Clone makes a
 * deep copy through an in-memory round trip.
 */
#include "foundation/HalvernPersistent.h"

#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernProperties.h"
#include "foundation/HalvernStreamWriter.h"
#include "foundation/HalvernZipStream.h"

namespace {
// Buffer of SaveToStream and LoadFromStream.
constexpr int32_t kPersistentBufferSize = 4096;
}  // namespace

// Registers THalvernObject as the parent; the factory exists only for non-abstract,
// default-constructible classes.
HALVERN_DEFINE_CLASS(THalvernPersistent, THalvernObject)

const THalvernPropertyList& THalvernPersistent::Properties() {
  // The base class publishes nothing, so a class without its own list streams no fields.
  static const THalvernPropertyList none;
  return none;
}

void THalvernPersistent::WriteFields(THalvernObjectWriter& writer) {
  for (const THalvernProperty& property : PublishedProperties()) property.WriteValue(*this, writer);
}

void THalvernPersistent::ReadFields(THalvernObjectReader& reader) {
  for (const THalvernProperty& property : PublishedProperties()) property.ReadValue(*this, reader);
}

std::unique_ptr<THalvernPersistent> THalvernPersistent::Clone() {
  THalvernMemoryStream memory;
  {
    THalvernStreamWriter writer(memory);
    // WriteObject writes the class name, which the reader must find registered to recreate the
    // copy.
    writer.WriteObject(this);
  }
  memory.SetPosition(0);
  THalvernStreamReader reader(memory);
  return reader.ReadObject();
}

void THalvernPersistent::SaveToStream(TStream& stream) {
  THalvernStreamWriter writer(stream, kPersistentBufferSize);
  // Only fields go out, with no class name, so loading needs an existing object of the same class.
  writer.WriteObjectProperties(this);
  // The flush pushes buffered bytes to the stream before the writer is destroyed.
  writer.FlushBuffer();
}

void THalvernPersistent::LoadFromStream(TStream& stream) {
  THalvernStreamReader reader(stream, kPersistentBufferSize);
  reader.ReadObjectProperties(*this);
}

void THalvernPersistent::SaveToZipStream(TStream& stream) {
  THalvernZCompressionStream zip(stream);
  THalvernStreamWriter writer(zip);
  writer.WriteObjectProperties(this);
  // Finish ends the compressed data after all fields have gone through the writer.
  zip.Finish();
}

void THalvernPersistent::LoadFromZipStream(TStream& stream) {
  THalvernZDecompressionStream zip(stream);
  THalvernStreamReader reader(zip);
  reader.ReadObjectProperties(*this);
}
