// TGUID: a 128-bit identifier of sessions, server files and data objects.
// Its memory form (Data1, Data2, Data3 little-endian, then Data4) is what
// travels on the wire; in texts it appears braced and upper-case:
// {00112233-4455-6677-8899-AABBCCDDEEFF}.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The message of a text that is not a GUID in registry form; %s is the text.
inline constexpr const char* kInvalidGuidText = "'%s' is not a valid GUID value";

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  std::array<uint8_t, 8> D4{};

  friend bool operator==(const TGUID& a, const TGUID& b) = default;

  bool IsNull() const { return *this == TGUID{}; }

  // The 16 bytes of the memory form.
  std::array<uint8_t, 16> ToBytes() const;
  static TGUID FromBytes(const uint8_t* bytes);

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
  std::string ToString() const;
  // Accepts exactly the braced form, hex digits of either case.
  static std::optional<TGUID> Parse(std::string_view text);

  // A random (version 4) GUID.
  static TGUID Create();
};

// For unordered containers.
struct TGUIDHash {
  size_t operator()(const TGUID& guid) const;
};
