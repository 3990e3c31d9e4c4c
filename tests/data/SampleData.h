// Helpers of the data tests: building sample storages, their bytes in the
// binary form, and bytes built by hand in the encoding's layout.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/HalvernDataSample.h"
#include "foundation/HalvernMemoryStream.h"
#include "support/SampleStorage.h"

// Bytes in the stream encoding, written out by hand: little-endian numbers,
// strings as a LongInt count of UTF-16 units and the units.
class TBytes {
 public:
  // Appends one raw byte; each writer returns *this so that calls chain.
  TBytes& Byte(uint8_t value) {
    FBytes.push_back(static_cast<char>(value));
    return *this;
  }
  // Only the low four bytes are written, so values outside 32 bits are cut; LongInt(-2) gives FE
  // FF FF FF.
  TBytes& LongInt(int64_t value) { return Little(static_cast<uint64_t>(value), 4); }
  TBytes& Int64(int64_t value) { return Little(static_cast<uint64_t>(value), 8); }
  // memcpy moves the double's bit pattern into an integer without breaking aliasing rules, and the
  // integer is then written low byte first.
  TBytes& Double(double value) {
    uint64_t bits;
    static_assert(sizeof bits == sizeof value);
    std::memcpy(&bits, &value, sizeof bits);
    return Little(bits, 8);
  }
  // ASCII text only, which is all the tests write.
  TBytes& String(const std::string& text) {
    LongInt(static_cast<int64_t>(text.size()));
    // Each ASCII char plus a zero byte makes one little-endian UTF-16 unit, so String("ab") writes
    // the count 2 and then four bytes.
    for (char c : text) Byte(static_cast<uint8_t>(c)).Byte(0);
    return *this;
  }
  TBytes& Guid(const TGUID& id) {
    // D1, D2 and D3 go out little-endian at widths 4, 2 and 2; the eight D4 bytes follow in their
    // own order.
    Little(id.D1, 4).Little(id.D2, 2).Little(id.D3, 2);
    for (uint8_t b : id.D4) Byte(b);
    return *this;
  }
  // A LongInt byte count, followed by the block's bytes unchanged.
  TBytes& Binary(const TBytes& block) {
    LongInt(static_cast<int64_t>(block.FBytes.size()));
    FBytes += block.FBytes;
    return *this;
  }
  const std::string& Str() const { return FBytes; }

 private:
  // Byte i is the value shifted right by 8*i, low byte first: Little(0x0102, 2) writes 02 and then
  // 01.
  TBytes& Little(uint64_t value, int width) {
    for (int i = 0; i < width; ++i) Byte(static_cast<uint8_t>(value >> (8 * i)));
    return *this;
  }
  std::string FBytes;
};

using sample_storage::AddRoom;
using sample_storage::Binary;
using sample_storage::BytesOf;
using sample_storage::Room;
using sample_storage::StreamOf;

inline void LoadBinary(THalvernDataStorage& storage, const std::string& bytes) {
  storage.LoadFromBinStream(*StreamOf(bytes));
}

// The teacher is made with the storage as its owner argument and named, then release hands its raw
// pointer to Teachers(); the same pointer is returned for further setup.
inline THalvernSampleTeacher* AddTeacher(THalvernSampleStorage& storage, const std::string& name) {
  auto teacher = HalvernMakeDataObject<THalvernSampleTeacher>(&storage);
  teacher->SetName(name);
  THalvernSampleTeacher* raw = teacher.release();
  storage.Teachers().Add(raw);
  return raw;
}

// Works like AddTeacher, but the owner argument and the target list are the teacher's Lessons().
inline THalvernSampleLesson* AddLesson(THalvernSampleTeacher& teacher, const std::string& subject) {
  auto lesson = HalvernMakeDataObject<THalvernSampleLesson>(&teacher.Lessons());
  lesson->SetSubject(subject);
  THalvernSampleLesson* raw = lesson.release();
  teacher.Lessons().Add(raw);
  return raw;
}

// Values of every kind, with a matrix cell above 127.
inline THalvernSampleValues FullValues() {
  // Unsigned16 and Unsigned32 exceed the signed ranges of their widths, Grid holds the largest
  // 32-bit cell, and Tags has entries with a space, a comma and a quote, plus an empty one.
  THalvernSampleValues v;
  v.Active = true;
  v.Grade = 200;
  v.Level = -7;
  v.Small = -1234;
  v.Unsigned16 = 65000;
  v.Number = -123456789;
  v.Unsigned32 = 4000000000u;
  v.Big = -9000000000000;
  v.Comp = 123456789012;
  v.Salary = TCurrency{15000};
  v.Ratio = 0.25f;
  v.Weight = 3.5;
  v.Precise = 2.75L;
  v.Born = EncodeDate(1980, 2, 29);
  v.Start = EncodeTime(7, 45, 30, 250);
  v.LastSeen = EncodeDate(2026, 3, 29) + EncodeTime(2, 30, 0, 5);
  v.Span = 36000000000;
  v.Badge = *TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  v.Codes.Values = {1, -2, 300};
  v.Grid = THalvernLongWordMatrix(2, 2);
  v.Grid.SetCell(0, 0, 1);
  v.Grid.SetCell(0, 1, 300);
  v.Grid.SetCell(1, 0, 0xFFFFFFFFu);
  v.Grid.SetCell(1, 1, 127);
  v.Tags = {"plain", "with space", "with,comma", "with\"quote", ""};
  v.Colour = 0x00FF8000;
  v.Brush = TBrush{0x123456, 2};
  v.Pen = TPen{0x654321, 5, 1, 3};
  v.Font = TFont{"Segoe UI", 0x0000FF, 11, fsBold | fsItalic};
  v.Picture = {0x42, 0x4D, 0x00, 0xFF};
  return v;
}
