// Small value types for the graphic values the binary encoding carries:
// colours, brushes, pens, fonts, and images. Images are kept as opaque
// blocks of their file bytes (a bitmap file or an icon file); nothing here
// draws or decodes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TStream;

using TColor = int32_t;

struct TBrush {
  TColor Color = 0xFFFFFF;  // white
  uint8_t Style = 0;        // solid
  friend bool operator==(const TBrush&, const TBrush&) = default;
};

struct TPen {
  TColor Color = 0;   // black
  uint8_t Mode = 4;   // copy
  uint8_t Style = 0;  // solid
  int32_t Width = 1;
  friend bool operator==(const TPen&, const TPen&) = default;
};

// Bits of TFont::Style.
enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFont {
  std::string Name = "Tahoma";
  TColor Color = 0;
  int32_t Size = 8;
  uint8_t Style = 0;  // TFontStyle bits
  friend bool operator==(const TFont&, const TFont&) = default;
};

// An image as the bytes of its file form.
class TGraphic {
 public:
  virtual ~TGraphic() = default;

  const std::vector<uint8_t>& Data() const { return FData; }
  void SetData(std::vector<uint8_t> data) { FData = std::move(data); }
  bool Empty() const { return FData.empty(); }

  // Writes the file bytes at the stream's position.
  void SaveToStream(TStream& stream) const;
  // Replaces the image with the stream's bytes from its position to its end.
  void LoadFromStream(TStream& stream);

 private:
  std::vector<uint8_t> FData;
};

class TBitmap : public TGraphic {};
class TIcon : public TGraphic {};
