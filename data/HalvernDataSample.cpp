/*
 * Implements sample data classes for a room, a lesson, a teacher and a storage. Setters go through
 * Change, while ClearProperties and ReadProperties set fields directly. Each ReadProperties calls
 * its base first and then reads the fields by name in the same order its WriteProperties writes
 * them, so the two stay symmetric. A teacher holds an owning lessons list and a non-owning rooms
 * list, and the storage holds owning rooms and teachers lists and a favourites list.
 * RegisterDataSampleClasses must run before readers or playback create these classes by name.
 */
#include "data/HalvernDataSample.h"

#include "data/HalvernDataObjectStreaming.h"
#include "data/HalvernDataRegistries.h"
#include "foundation/HalvernObjectStreaming.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernSampleRoom, THalvernDataObject)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernSampleLesson, THalvernDataObject)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernSampleTeacher, THalvernDataObject)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernSampleStorage, THalvernDataStorage)

// --- room -------------------------------------------------------------------------

void THalvernSampleRoom::SetName(const std::string& value) {
  // Setters route through Change rather than assigning directly, unlike ClearProperties and
  // ReadProperties.
  Change(FName, value);
}

void THalvernSampleRoom::SetCapacity(int32_t value) {
  Change(FCapacity, value);
}

// A source that is not a room is handed to the base class's Assign; otherwise both fields are
// copied through their setters.
void THalvernSampleRoom::Assign(const THalvernObject* source) {
  const auto* room = dynamic_cast<const THalvernSampleRoom*>(source);
  if (room == nullptr) return THalvernDataObject::Assign(source);
  SetName(room->FName);
  SetCapacity(room->FCapacity);
}

// The fields are reset directly, bypassing the setters, to the same values a fresh room holds.
void THalvernSampleRoom::ClearProperties() {
  FName.clear();
  FCapacity = 0;
}

// The room reads with defaults, "" and 0, that match the defaults WriteProperties passes for the
// same names. The lesson and teacher readers pass none.
void THalvernSampleRoom::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataObject::ReadProperties(reader);
  FName = reader.ReadString("Name", "");
  FCapacity = reader.ReadLongInt("Capacity", 0);
}

void THalvernSampleRoom::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataObject::WriteProperties(writer);
  writer.WriteString("Name", FName, "");
  writer.WriteLongInt("Capacity", FCapacity, 0);
}

// --- lesson -------------------------------------------------------------------------

void THalvernSampleLesson::SetSubject(const std::string& value) {
  Change(FSubject, value);
}

void THalvernSampleLesson::SetHours(uint8_t value) {
  Change(FHours, value);
}

// A source that is not a lesson is handed to the base class's Assign.
void THalvernSampleLesson::Assign(const THalvernObject* source) {
  const auto* lesson = dynamic_cast<const THalvernSampleLesson*>(source);
  if (lesson == nullptr) return THalvernDataObject::Assign(source);
  SetSubject(lesson->FSubject);
  SetHours(lesson->FHours);
}

void THalvernSampleLesson::ClearProperties() {
  FSubject.clear();
  FHours = 0;
}

// The fields are read by name in the order WriteProperties writes them: Subject, then Hours.
void THalvernSampleLesson::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataObject::ReadProperties(reader);
  FSubject = reader.ReadString("Subject");
  FHours = reader.ReadByte("Hours");
}

void THalvernSampleLesson::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataObject::WriteProperties(writer);
  writer.WriteString("Subject", FSubject);
  writer.WriteByte("Hours", FHours);
}

// --- teacher ------------------------------------------------------------------------

THalvernSampleTeacher::THalvernSampleTeacher(THalvernDataAbstractObject* owner, const TGUID& id)
    : THalvernDataObject(owner, id), FLessons(OwnList(true)), FRooms(OwnList(false)) {}

void THalvernSampleTeacher::SetName(const std::string& value) {
  Change(FName, value);
}

void THalvernSampleTeacher::SetValues(const THalvernSampleValues& value) {
  Change(FValues, value);
}

// The teacher stores a raw pointer to a room it does not own; ClearProperties sets it back to
// null.
void THalvernSampleTeacher::SetHomeRoom(THalvernSampleRoom* value) {
  Change(FHomeRoom, value);
}

void THalvernSampleTeacher::Assign(const THalvernObject* source) {
  const auto* teacher = dynamic_cast<const THalvernSampleTeacher*>(source);
  if (teacher == nullptr) return THalvernDataObject::Assign(source);
  SetName(teacher->FName);
  SetValues(teacher->FValues);
  // The source's room pointer is not copied. The home room is looked up through ResolveForeign
  // against this teacher's storage's Rooms list. When the storage is not a sample storage, the
  // home room becomes null.
  auto* storage = dynamic_cast<THalvernSampleStorage*>(Storage());
  SetHomeRoom(storage == nullptr ? nullptr
                                 : static_cast<THalvernSampleRoom*>(
                                       ResolveForeign(storage->Rooms(), teacher->FHomeRoom)));
}

// Only the scalar fields and the home room are reset; the two lists are left as they are.
void THalvernSampleTeacher::ClearProperties() {
  FName.clear();
  FValues = THalvernSampleValues();
  FHomeRoom = nullptr;
}

void THalvernSampleTeacher::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataObject::ReadProperties(reader);
  FName = reader.ReadString("Name");
  // The values are read by name in exactly the order WriteProperties writes them, field by field.
  THalvernSampleValues& v = FValues;
  v.Active = reader.ReadBoolean("Active");
  v.Grade = reader.ReadByte("Grade");
  v.Level = reader.ReadShortInt("Level");
  v.Small = reader.ReadSmallInt("Small");
  v.Unsigned16 = reader.ReadWord("Unsigned16");
  v.Number = reader.ReadLongInt("Number");
  v.Unsigned32 = reader.ReadLongWord("Unsigned32");
  v.Big = reader.ReadInt64("Big");
  v.Comp = reader.ReadComp("Comp");
  v.Salary = reader.ReadCurrency("Salary");
  v.Ratio = reader.ReadSingle("Ratio");
  v.Weight = reader.ReadDouble("Weight");
  v.Precise = reader.ReadExtended("Precise");
  v.Born = reader.ReadDate("Born");
  v.Start = reader.ReadTime("Start");
  v.LastSeen = reader.ReadDateTime("LastSeen");
  v.Span = reader.ReadTimeSpan("Span");
  v.Badge = reader.ReadGuid("Badge");
  v.Codes = reader.ReadIntegerArray("Codes");
  v.Grid = reader.ReadLongWordMatrix("Grid");
  v.Tags = reader.ReadStringArray("Tags");
  v.Colour = reader.ReadVclColor("Colour");
  v.Brush = reader.ReadVclBrush("Brush");
  v.Pen = reader.ReadVclPen("Pen");
  v.Font = reader.ReadVclFont("Font");
  // The picture passes through a bitmap. When ReadVclGraphic reports false, Picture ends up as an
  // empty byte vector.
  TBitmap picture;
  v.Picture = reader.ReadVclGraphic("Picture", picture) ? picture.Data() : std::vector<uint8_t>();
  FHomeRoom = reader.ReadDataObjectRefAs<THalvernSampleRoom>("HomeRoom");
  // The lists are read into the list objects the constructor created, not replaced.
  reader.ReadDataList("Lessons", FLessons);
  reader.ReadDataList("Rooms", FRooms);
}

void THalvernSampleTeacher::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataObject::WriteProperties(writer);
  writer.WriteString("Name", FName);
  const THalvernSampleValues& v = FValues;
  writer.WriteBoolean("Active", v.Active);
  writer.WriteByte("Grade", v.Grade);
  writer.WriteShortInt("Level", v.Level);
  writer.WriteSmallInt("Small", v.Small);
  writer.WriteWord("Unsigned16", v.Unsigned16);
  writer.WriteLongInt("Number", v.Number);
  writer.WriteLongWord("Unsigned32", v.Unsigned32);
  writer.WriteInt64("Big", v.Big);
  writer.WriteComp("Comp", v.Comp);
  writer.WriteCurrency("Salary", v.Salary);
  writer.WriteSingle("Ratio", v.Ratio);
  writer.WriteDouble("Weight", v.Weight);
  writer.WriteExtended("Precise", v.Precise);
  writer.WriteDate("Born", v.Born);
  writer.WriteTime("Start", v.Start);
  writer.WriteDateTime("LastSeen", v.LastSeen);
  writer.WriteTimeSpan("Span", v.Span);
  writer.WriteGuid("Badge", v.Badge);
  writer.WriteIntegerArray("Codes", v.Codes);
  writer.WriteLongWordMatrix("Grid", v.Grid);
  writer.WriteStringArray("Tags", v.Tags);
  writer.WriteVclColor("Colour", v.Colour);
  writer.WriteVclBrush("Brush", v.Brush);
  writer.WriteVclPen("Pen", v.Pen);
  writer.WriteVclFont("Font", v.Font);
  // The stored bytes are wrapped in a bitmap so the writer can write them as a graphic, mirroring
  // the read side.
  TBitmap picture;
  picture.SetData(v.Picture);
  writer.WriteVclGraphic("Picture", &picture);
  writer.WriteDataObjectRef("HomeRoom", FHomeRoom);
  writer.WriteDataList("Lessons", FLessons);
  writer.WriteDataList("Rooms", FRooms);
}

// --- storage ------------------------------------------------------------------------

THalvernSampleStorage::THalvernSampleStorage()
    : FRooms(OwnList(true)), FTeachers(OwnList(true)), FFavourites(OwnList(false, false)) {}

// Returns a sample storage so that the trial load in LoadCheckedBytes builds the same lists as
// this storage.
std::unique_ptr<THalvernDataStorage> THalvernSampleStorage::NewEmpty() const {
  return std::make_unique<THalvernSampleStorage>();
}

// The lists are read in the order Rooms, Teachers, Favourites, the same order WriteProperties
// writes them.
void THalvernSampleStorage::ReadProperties(THalvernDataObjectReader& reader) {
  THalvernDataStorage::ReadProperties(reader);
  reader.ReadDataList("Rooms", FRooms);
  reader.ReadDataList("Teachers", FTeachers);
  reader.ReadDataList("Favourites", FFavourites);
}

void THalvernSampleStorage::WriteProperties(THalvernDataObjectWriter& writer) {
  THalvernDataStorage::WriteProperties(writer);
  writer.WriteDataList("Rooms", FRooms);
  writer.WriteDataList("Teachers", FTeachers);
  writer.WriteDataList("Favourites", FFavourites);
}

// The change-log classes are registered first, then the three sample classes. Calling this again
// adds nothing to the data class registry, since AddClass ignores names already present.
void RegisterDataSampleClasses() {
  RegisterDataChangeLogClasses();
  THalvernDataClassRegistry& registry = THalvernDataClassRegistry::Instance();
  registry.AddClass<THalvernSampleRoom>();
  registry.AddClass<THalvernSampleLesson>();
  registry.AddClass<THalvernSampleTeacher>();
}
