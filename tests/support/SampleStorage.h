// Helpers of the synchronisation tests: sample storages with rooms, and
// storages and change logs in the compressed form they travel in.
#pragma once

#include <memory>
#include <string>

#include "data/HalvernDataSample.h"
#include "foundation/HalvernMemoryStream.h"

namespace sample_storage {

inline std::string BytesOf(THalvernMemoryStream& stream) {
  return std::string(stream.View());
}

// A memory stream holding the bytes, positioned at 0.
inline std::unique_ptr<THalvernMemoryStream> StreamOf(const std::string& bytes) {
  auto stream = std::make_unique<THalvernMemoryStream>();
  stream->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream->SetPosition(0);
  return stream;
}

// The binary form, which two equal storages share byte for byte.
inline std::string Binary(THalvernDataStorage& storage) {
  THalvernMemoryStream stream;
  storage.SaveToBinStream(stream);
  return BytesOf(stream);
}

inline std::string Zipped(THalvernDataStorage& storage) {
  THalvernMemoryStream stream;
  storage.SaveToZIPStream(stream);
  return BytesOf(stream);
}

inline std::string Zipped(THalvernDataChangeLog& log) {
  THalvernMemoryStream stream;
  log.SaveToZipStream(stream);
  return BytesOf(stream);
}

inline THalvernSampleRoom* AddRoom(THalvernSampleStorage& storage, const std::string& name) {
  auto room = HalvernMakeDataObject<THalvernSampleRoom>(&storage);
  room->SetName(name);
  THalvernSampleRoom* raw = room.release();
  storage.Rooms().Add(raw);
  return raw;
}

inline THalvernSampleRoom& Room(THalvernSampleStorage& storage, int index) {
  return dynamic_cast<THalvernSampleRoom&>(*storage.Rooms().GetItem(index));
}

}  // namespace sample_storage
