/*
 * Moves a TGraphic's opaque bytes to and from a TStream without reading their meaning.
 */
#include "foundation/HalvernGraphics.h"

#include "foundation/HalvernStream.h"

void TGraphic::SaveToStream(TStream& stream) const {
  stream.WriteBuffer(FData.data(), static_cast<int32_t>(FData.size()));
}

void TGraphic::LoadFromStream(TStream& stream) {
  const int64_t remaining = stream.Size() - stream.Position();
  // A position past the end yields an empty image.
  std::vector<uint8_t> data(static_cast<size_t>(remaining > 0 ? remaining : 0));
  stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  FData = std::move(data);
}
