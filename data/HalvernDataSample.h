// A small storage of sample data: rooms, teachers with values of every kind
// the data forms carry, lessons in a list owned by a teacher, and lists that
// only refer to rooms. The data-layer tests, the fuzz targets and the
// reference server all build on it, which is why it is a library of its own
// (halvern_data_sample) and not a test file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "data/HalvernDataArrays.h"
#include "data/HalvernDataList.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernCurrency.h"
#include "foundation/HalvernGraphics.h"
#include "foundation/HalvernStringList.h"

class THalvernSampleRoom : public THalvernDataObject {
  HALVERN_CLASS(THalvernSampleRoom)
 public:
  using THalvernDataObject::THalvernDataObject;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  int32_t Capacity() const { return FCapacity; }
  void SetCapacity(int32_t value);

  void Assign(const THalvernObject* source) override;
  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FName;
  int32_t FCapacity = 0;
};

class THalvernSampleLesson : public THalvernDataObject {
  HALVERN_CLASS(THalvernSampleLesson)
 public:
  using THalvernDataObject::THalvernDataObject;

  const std::string& Subject() const { return FSubject; }
  void SetSubject(const std::string& value);
  uint8_t Hours() const { return FHours; }
  void SetHours(uint8_t value);

  void Assign(const THalvernObject* source) override;
  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FSubject;
  uint8_t FHours = 0;
};

// The values of every scalar and array kind a teacher carries.
struct THalvernSampleValues {
  bool Active = false;
  uint8_t Grade = 0;
  int8_t Level = 0;
  int16_t Small = 0;
  uint16_t Unsigned16 = 0;
  int32_t Number = 0;
  uint32_t Unsigned32 = 0;
  int64_t Big = 0;
  int64_t Comp = 0;
  TCurrency Salary;
  float Ratio = 0;
  double Weight = 0;
  long double Precise = 0;
  TDateTime Born = 0;
  TDateTime Start = 0;
  TDateTime LastSeen = 0;
  int64_t Span = 0;
  TGUID Badge;
  THalvernIntegerArray Codes;
  THalvernLongWordMatrix Grid;
  TStringList Tags;
  TColor Colour = 0;
  TBrush Brush;
  TPen Pen;
  TFont Font;
  // The file bytes of a small picture.
  std::vector<uint8_t> Picture;

  friend bool operator==(const THalvernSampleValues&, const THalvernSampleValues&) = default;
};

class THalvernSampleTeacher : public THalvernDataObject {
  HALVERN_CLASS(THalvernSampleTeacher)
 public:
  THalvernSampleTeacher(THalvernDataAbstractObject* owner, const TGUID& id);
  explicit THalvernSampleTeacher(THalvernDataAbstractObject* owner = nullptr)
      : THalvernSampleTeacher(owner, TGUID::Create()) {}

  const std::string& Name() const { return FName; }
  void SetName(const std::string& value);
  const THalvernSampleValues& Values() const { return FValues; }
  void SetValues(const THalvernSampleValues& value);
  THalvernSampleRoom* HomeRoom() const { return FHomeRoom; }
  void SetHomeRoom(THalvernSampleRoom* value);
  // Owned by the teacher.
  THalvernDataList& Lessons() { return FLessons; }
  // Refers to rooms of the storage.
  THalvernDataList& Rooms() { return FRooms; }

  void Assign(const THalvernObject* source) override;
  void ClearProperties() override;
  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  std::string FName;
  THalvernSampleValues FValues;
  THalvernSampleRoom* FHomeRoom = nullptr;
  THalvernDataList& FLessons;
  THalvernDataList& FRooms;
};

class THalvernSampleStorage : public THalvernDataStorage {
  HALVERN_CLASS(THalvernSampleStorage)
 public:
  THalvernSampleStorage();

  std::unique_ptr<THalvernDataStorage> NewEmpty() const override;

  THalvernDataList& Rooms() { return FRooms; }
  THalvernDataList& Teachers() { return FTeachers; }
  // Rooms marked by the users; version conflicts on it are reported.
  THalvernDataList& Favourites() { return FFavourites; }

  void ReadProperties(THalvernDataObjectReader& reader) override;
  void WriteProperties(THalvernDataObjectWriter& writer) override;

 private:
  THalvernDataList& FRooms;
  THalvernDataList& FTeachers;
  THalvernDataList& FFavourites;
};

// Registers the sample classes with the data class registry, and the
// change-log classes with the stream class registry.
void RegisterDataSampleClasses();
