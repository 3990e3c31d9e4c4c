// The XML and binary data forms: round trips, byte layouts built by hand,
// messages of the XML reader, and streams from outside that must fail cleanly.
#include <gtest/gtest.h>
#include <zlib.h>

#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "SampleData.h"
#include "data/HalvernDataObjectBin.h"
#include "data/HalvernDataObjectXML.h"
#include "foundation/HalvernDateTimeFixedText.h"
#include "support/Environment.h"

namespace {

// A storage with a room, a teacher with values of every kind, a lesson and
// references.
class DataForms : public testing::Test {
 protected:
  // Builds the graph that ExpectLoaded checks: the one room is reached four ways (the Rooms list,
  // the teacher's HomeRoom, the teacher's Rooms list and the storage's Favourites), so a loader
  // that made a second instance for any of them would fail the pointer comparisons.
  void SetUp() override {
    Room = AddRoom(Storage, "R1");
    Teacher = AddTeacher(Storage, "Anna");
    Teacher->SetValues(FullValues());
    Teacher->SetHomeRoom(Room);
    Lesson = AddLesson(*Teacher, "Maths");
    Lesson->SetHours(4);
    Teacher->Rooms().Add(Room);
    Storage.Favourites().Add(Room);
  }

  // Saves the whole storage to a fresh memory stream and returns its bytes, so two calls on equal
  // storages can be compared as strings.
  std::string XmlOf(THalvernDataStorage& storage) {
    THalvernMemoryStream stream;
    storage.SaveToXMLStream(stream);
    return BytesOf(stream);
  }

  // Loads into an existing storage; the tests pass storages that are empty or hold stale content
  // the load is expected to replace.
  void LoadXml(THalvernDataStorage& storage, const std::string& text) {
    storage.LoadFromXMLStream(*StreamOf(text));
  }

  // The record of one object as an owning list writes it.
  std::string RecordOf(THalvernDataObject& object) {
    // The writer gets the fixture's Storage whatever object is recorded, and Flush is needed
    // before the bytes are taken, or buffered output would be missing from the string.
    THalvernMemoryStream stream;
    THalvernDataObjectBinWriter writer(&Storage, stream, true);
    writer.WriteDataObject("Item", &object);
    writer.Flush();
    return BytesOf(stream);
  }

  // Static so the checks can run on any loaded storage; each ASSERT returns only from this helper,
  // so a failed count stops the later Item(0) calls from indexing an empty list.
  static void ExpectLoaded(THalvernSampleStorage& loaded, const THalvernSampleValues& values) {
    ASSERT_EQ(loaded.Teachers().Count(), 1);
    auto& teacher = static_cast<THalvernSampleTeacher&>(*loaded.Teachers().Item(0));
    EXPECT_EQ(teacher.Name(), "Anna");
    EXPECT_EQ(teacher.Values(), values);
    ASSERT_EQ(loaded.Rooms().Count(), 1);
    // Pointer equality, not name equality: the reference must resolve to the very room the Rooms
    // list owns after loading.
    EXPECT_EQ(teacher.HomeRoom(), loaded.Rooms().Item(0));
    EXPECT_EQ(teacher.Rooms().Item(0), loaded.Rooms().Item(0));
    EXPECT_EQ(loaded.Favourites().Item(0), loaded.Rooms().Item(0));
    ASSERT_EQ(teacher.Lessons().Count(), 1);
    auto& lesson = static_cast<THalvernSampleLesson&>(*teacher.Lessons().Item(0));
    EXPECT_EQ(lesson.Subject(), "Maths");
    EXPECT_EQ(lesson.Hours(), 4);
    // The lesson's Owner must be the teacher's Lessons list of the loaded copy, not the list it
    // came from.
    EXPECT_EQ(lesson.Owner(), &teacher.Lessons());
    // Zero loose objects means every object the load created ended up in an owning list.
    EXPECT_EQ(loaded.LooseCount(), 0u);
  }

  THalvernSampleStorage Storage;
  THalvernSampleRoom* Room = nullptr;
  THalvernSampleTeacher* Teacher = nullptr;
  THalvernSampleLesson* Lesson = nullptr;
};

// The binary form keeps matrix cells as single bytes, so only the cell holding 300 changes: 300
// mod 256 = 44, while 1, 127 and 4294967295 (whose low byte is 255, written as 0xFF) are checked
// byte for byte elsewhere.
TEST_F(DataForms, BinaryRoundTripCutsMatrixCellsToOneByte) {
  THalvernSampleStorage loaded;
  LoadBinary(loaded, Binary(Storage));
  THalvernSampleValues expected = FullValues();
  expected.Grid.SetCell(0, 1, 44);  // 300 keeps its low byte
  ExpectLoaded(loaded, expected);
  // Saving the loaded copy gives the same number of bytes, and list and object GUIDs come back
  // unchanged rather than being made new.
  EXPECT_EQ(Binary(loaded).size(), Binary(Storage).size());
  EXPECT_EQ(loaded.Rooms().ID(), Storage.Rooms().ID());
  EXPECT_EQ(loaded.Teachers().Item(0)->ID(), Teacher->ID());
}

TEST_F(DataForms, XmlRoundTripKeepsEveryValue) {
  THalvernSampleStorage loaded;
  LoadXml(loaded, XmlOf(Storage));
  ExpectLoaded(loaded, FullValues());
  // Unlike the binary form, XML keeps every value, so saving the loaded copy must reproduce the
  // first XML exactly.
  EXPECT_EQ(XmlOf(loaded), XmlOf(Storage));
}

TEST_F(DataForms, XmlFormNamesClassAndGuidAndWritesPointNumbers) {
  const std::string xml = XmlOf(Storage);
  // rfind with position 0 only matches at the start, so this checks the declaration is the very
  // first text.
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << xml;
  // Owned items and references both carry Class and the braced GUID; the reference is an empty
  // element with no content.
  EXPECT_NE(xml.find("<Item Class=\"THalvernSampleTeacher\" ID=\"" + Teacher->IDAsString() + "\">"),
            std::string::npos);
  EXPECT_NE(xml.find("<HomeRoom Class=\"THalvernSampleRoom\" ID=\"" + Room->IDAsString() + "\" />"),
            std::string::npos);
  // Floating values are written with a point as the decimal separator, whatever the locale.
  EXPECT_NE(xml.find("<Weight>3.5</Weight>"), std::string::npos);
  EXPECT_NE(xml.find("<Salary>1.5</Salary>"), std::string::npos);
  EXPECT_NE(xml.find("<Born>1980-02-29</Born>"), std::string::npos);
  EXPECT_NE(xml.find("<Start>07:45:30.250Z</Start>"), std::string::npos);
  EXPECT_NE(xml.find("<Codes>1;-2;300</Codes>"), std::string::npos);
  EXPECT_NE(xml.find("<Picture Size=\"4\">424D00FF</Picture>"), std::string::npos);
  // The exact newline and indentation are part of the check, so a change to the writer's indent
  // width fails this line.
  EXPECT_NE(xml.find("<Brush>\n          <Color>1193046</Color>\n          <Styles>2</Styles>"),
            std::string::npos);
  // Unlike the binary form, the XML matrix keeps 300 and 4294967295 whole, after the two
  // dimensions.
  EXPECT_NE(xml.find("<Grid>2;2;1;300;4294967295;127</Grid>"), std::string::npos);
  // Items that are plain are written bare; an item with a space, comma or quote is quoted with
  // inner quotes doubled, and an empty item becomes a pair of quotes.
  EXPECT_NE(xml.find("<Tags>plain,\"with space\",\"with,comma\",\"with\"\"quote\",\"\"</Tags>"),
            std::string::npos);
}

// An empty list is left out of the XML altogether, so loading must clear a list that has no
// element rather than keep what it held.
TEST_F(DataForms, EmptyListWritesNoElementAndReadsBackEmpty) {
  Storage.Favourites().Clear();
  const std::string xml = XmlOf(Storage);
  EXPECT_EQ(xml.find("<Favourites"), std::string::npos);
  THalvernSampleStorage loaded;
  // The target starts with a stale room in Favourites; after the load Rooms holds one room, so
  // loading does not add to what was there before.
  AddRoom(loaded, "stale");
  loaded.Favourites().Add(loaded.Rooms().Item(0));
  LoadXml(loaded, xml);
  EXPECT_TRUE(loaded.Favourites().IsEmpty());
  EXPECT_EQ(loaded.Rooms().Count(), 1);
}

TEST_F(DataForms, MissingTagGivesTheNodeAndTag) {
  // The teacher item has Class and ID but no Name child, which the reader reports by node and tag.
  const std::string xml =
      "<?xml version=\"1.0\"?><Storage><Teachers><Items><Item Class=\"THalvernSampleTeacher\" "
      "ID=\"{00000000-0000-0000-0000-000000000001}\"/></Items></Teachers></Storage>";
  THalvernSampleStorage loaded;
  try {
    LoadXml(loaded, xml);
    // Reaching this line means the load did not throw; FAIL ends the test here.
    FAIL() << "no error";
  } catch (const EHalvernDataObjectReaderError& error) {
    EXPECT_STREQ(error.what(),
                 "Knoten Item konnte nicht gelesen werden: XML-Tag \"Name\" erwartet.");
  }
}

// Two other kinds of missing input: an item without its ID attribute, and a list element that has
// a Version but no Items.
TEST_F(DataForms, MissingAttributeAndItemsAreNamed) {
  const struct {
    const char* Xml;
    const char* Message;
  } cases[] = {
      {"<Storage><Rooms><Items><Item Class=\"THalvernSampleRoom\"/></Items></Rooms></Storage>",
       "Knoten Item konnte nicht gelesen werden: XML-Attribut \"ID\" erwartet."},
      {"<Storage><Rooms><Version>1</Version></Rooms></Storage>",
       "Knoten Rooms konnte nicht gelesen werden: XML-Tag \"Items\" erwartet."},
  };
  // A fresh storage per case, so the error of one case cannot depend on what an earlier case half
  // loaded.
  for (const auto& c : cases) {
    THalvernSampleStorage loaded;
    try {
      LoadXml(loaded, c.Xml);
      ADD_FAILURE() << "no error for " << c.Xml;
    } catch (const EHalvernDataObjectReaderError& error) {
      EXPECT_STREQ(error.what(), c.Message);
    }
  }
}

class DataFormsTimeZone : public DataForms, public testing::WithParamInterface<const char*> {};

// The XML is written and read under a zone set only for this test; Pacific/Kiritimati is fourteen
// hours ahead of UTC, so any conversion through local time would move the value.
TEST_P(DataFormsTimeZone, DateTimeComesBackAsTheSameWallClock) {
  // The variable is set for the scope of this test, and tzset makes the C library read the new TZ.
  TEnvironmentVariable zone("TZ", std::string(GetParam()));
  tzset();
  THalvernSampleStorage loaded;
  LoadXml(loaded, XmlOf(Storage));
  auto& teacher = static_cast<THalvernSampleTeacher&>(*loaded.Teachers().Item(0));
  EXPECT_EQ(DateTimeToFixedText(teacher.Values().LastSeen), "2026-03-29T02:30:00.005Z");
  // The stored double must also equal the original exactly, not just print the same way.
  EXPECT_DOUBLE_EQ(teacher.Values().LastSeen, FullValues().LastSeen);
  tzset();
}

INSTANTIATE_TEST_SUITE_P(Zones, DataFormsTimeZone, testing::Values("UTC", "Pacific/Kiritimati"));

// Fields written with the binary writer carry no tags; only their values appear, in the order
// written.
TEST_F(DataForms, ArrayMatrixAndObjectBytes) {
  THalvernMemoryStream stream;
  THalvernDataObjectBinWriter writer(&Storage, stream, true);
  writer.WriteIntegerArray("a", THalvernIntegerArray{{1, -2}});
  writer.WriteLongWordMatrix("m", FullValues().Grid);
  writer.WriteDataObjectRef("r", Room);
  writer.WriteDataObject("o", nullptr);
  writer.Flush();
  // Count then items for the array; two dimensions then one byte per cell (300 keeps 0x2C); for
  // the reference a 1 byte, the class name and the GUID; for the null object a lone 0 byte.
  const std::string expected = TBytes()
                                   .LongInt(2)
                                   .LongInt(1)
                                   .LongInt(-2)
                                   .LongInt(2)
                                   .LongInt(2)
                                   .Byte(0x01)
                                   .Byte(0x2C)
                                   .Byte(0xFF)
                                   .Byte(0x7F)
                                   .Byte(1)
                                   .String("THalvernSampleRoom")
                                   .Guid(Room->ID())
                                   .Byte(0)
                                   .Str();
  EXPECT_EQ(BytesOf(stream), expected);
}

// The stamps of the storage come first, then the GUID of the Rooms list; only this prefix is
// compared, as the rest depends on the lists' content.
TEST_F(DataForms, StorageBinaryStartsWithItsStampsAndListGuid) {
  const std::string bytes = Binary(Storage);
  const std::string head = TBytes()
                               .Int64(Storage.Version())
                               .Double(Storage.Changed())
                               .String(Storage.ChangedBy())
                               .Double(Storage.Created())
                               .String(Storage.CreatedBy())
                               .Int64(Storage.FileVersion())
                               .Guid(Storage.Rooms().ID())
                               .Str();
  EXPECT_EQ(bytes.substr(0, head.size()), head);
}

// The compressed form must be plain zlib over the exact bytes of the binary form, readable by
// zlib's own uncompress.
TEST_F(DataForms, CompressedStreamIsZlibOfTheBinaryForm) {
  THalvernMemoryStream stream;
  Storage.SaveToZIPStream(stream);
  const std::string compressed = BytesOf(stream);
  ASSERT_GE(compressed.size(), 2u);
  // A zlib header whose second byte marks the highest compression level.
  EXPECT_EQ(static_cast<uint8_t>(compressed[0]), 0x78);
  EXPECT_EQ(static_cast<uint8_t>(compressed[1]), 0xDA);
  const std::string binary = Binary(Storage);
  // Room for the whole binary form plus a margin; if the inflated data were longer, uncompress
  // would not return Z_OK and the assertion would fail.
  std::string inflated(binary.size() + 16, '\0');
  // In and out: the buffer size on entry, the inflated length on return, used to trim the string.
  uLongf size = inflated.size();
  ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                       reinterpret_cast<const Bytef*>(compressed.data()), compressed.size()),
            Z_OK);
  inflated.resize(size);
  EXPECT_EQ(inflated, binary);
  THalvernSampleStorage loaded;
  // The same stream is rewound and read back, so the load must accept what the save produced.
  stream.SetPosition(0);
  loaded.LoadFromZIPStream(stream);
  EXPECT_EQ(Binary(loaded), binary);
}

// A reference read before its object makes an empty instance under that GUID; reading the full
// object later finds that instance and fills it instead of making a second one.
TEST_F(DataForms, ReferenceBeforeObjectCreatesTheInstanceTheObjectFills) {
  const std::string xml =
      "<Storage><Ref Class=\"THalvernSampleRoom\" ID=\"{00000000-0000-0000-0000-0000000000AB}\"/>"
      "<Full Class=\"THalvernSampleRoom\" ID=\"{00000000-0000-0000-0000-0000000000AB}\">"
      "<Name>Lab</Name></Full></Storage>";
  THalvernSampleStorage storage;
  const auto stream = StreamOf(xml);
  THalvernDataObjectXMLReader reader(&storage, *stream, true);
  THalvernDataObject* ref = reader.ReadDataObjectRef("Ref");
  ASSERT_NE(ref, nullptr);
  // The room made for the reference has only its class and GUID, so its name is still empty.
  EXPECT_EQ(static_cast<THalvernSampleRoom*>(ref)->Name(), "");
  // With nullptr as the second argument the reader returns the instance it already registered for
  // that GUID.
  EXPECT_EQ(reader.ReadDataObject("Full", nullptr), ref);
  EXPECT_EQ(static_cast<THalvernSampleRoom*>(ref)->Name(), "Lab");
  EXPECT_EQ(storage.LooseCount(), 1u);  // the storage frees it unless a list takes it
}

// --- streams from outside ---------------------------------------------------------

std::string Replaced(std::string bytes, const std::string& from, const std::string& to) {
  // A pattern that is not found marks the test as failed, and the bytes are then returned
  // unchanged.
  const size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

TEST_F(DataForms, ForgedBinaryStructuresFailAsPersistentErrors) {
  // Each forged stream is made from a real save by replacing one record or one record's head; the
  // lesson's head is the marker byte, class name and GUID that begin its record in the teacher's
  // Lessons list.
  const std::string bytes = Binary(Storage);
  const std::string lesson = RecordOf(*Lesson);
  const std::string lesson_head =
      TBytes().Byte(1).String("THalvernSampleLesson").Guid(Lesson->ID()).Str();
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"wrong class under an existing GUID",
       Replaced(bytes, lesson_head,
                TBytes().Byte(1).String("THalvernSampleLesson").Guid(Room->ID()).Str())},
      {"one object in two owning lists", Replaced(bytes, lesson, RecordOf(*Room))},
      {"an object in its own list",
       Replaced(bytes, lesson_head,
                TBytes().Byte(1).String("THalvernSampleTeacher").Guid(Teacher->ID()).Str())},
      {"unregistered class",
       Replaced(bytes, lesson_head,
                TBytes().Byte(1).String("TNoSuchClass").Guid(Lesson->ID()).Str())},
      {"truncated", bytes.substr(0, bytes.size() / 2)},
  };
  for (const auto& c : cases) {
    THalvernSampleStorage loaded;
    EXPECT_THROW(LoadBinary(loaded, c.Bytes), EHalvernPersistentError) << c.Name;
  }
}

TEST_F(DataForms, HugeMatrixFailsWithoutAllocatingIt) {
  // Two dimensions of 2^31 each, which is 2^62 cells, with only one byte of data behind them; the
  // reader must throw before reserving room for the cells.
  const auto stream = StreamOf(TBytes().LongInt(0x80000000).LongInt(0x80000000).Byte(1).Str());
  THalvernDataObjectBinReader reader(&Storage, *stream, true);
  EXPECT_THROW(reader.ReadLongWordMatrix("m"), EHalvernPersistentError);
}

TEST_F(DataForms, CompressedStreamThatInflatesWithoutEndIsCut) {
  // A list that claims 2^31-1 items, followed by megabytes of "no object".
  std::string binary = Binary(Storage);
  // The head has the shape of a storage header, a list GUID and fields of the same shape again,
  // then an item count of 2147483647.
  const std::string head = TBytes()
                               .Int64(0)
                               .Double(0)
                               .String("")
                               .Double(0)
                               .String("")
                               .Int64(0)
                               .Guid(TGUID::Create())
                               .Int64(0)
                               .Double(0)
                               .String("")
                               .Double(0)
                               .String("")
                               .LongInt(0x7FFFFFFF)
                               .Str();
  // 8 << 20 is 8388608 zero bytes, which compress to very little but inflate far beyond what one
  // real storage would need.
  std::string endless = head + std::string(8 << 20, '\0');
  std::string compressed(compressBound(endless.size()), '\0');
  uLongf size = compressed.size();
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(compressed.data()), &size,
                      reinterpret_cast<const Bytef*>(endless.data()), endless.size(), 9),
            Z_OK);
  compressed.resize(size);
  const auto stream = StreamOf(compressed);
  THalvernSampleStorage loaded;
  // Loaded with 1 << 20, 1048576, as the second argument, a size well below the 8 MiB the stream
  // inflates to; the load must stop with a persistent error.
  EXPECT_THROW(loaded.LoadFromZIPStream(*stream, 1 << 20), EHalvernPersistentError);
}

TEST_F(DataForms, MalformedXmlIsAReaderError) {
  // One storage is reused on purpose: each malformed input must throw, whatever the earlier
  // attempts left behind.
  THalvernSampleStorage loaded;
  // An empty text, an unclosed root, an item with an empty Class attribute, and a Version that is
  // not a number.
  for (const char* text : {"", "<Storage>",
                           "<Storage><Rooms><Items><Item Class=\"\" "
                           "ID=\"{00000000-0000-0000-0000-000000000001}\"/>"
                           "</Items></Rooms></Storage>",
                           "<Storage><Version>x</Version></Storage>"}) {
    EXPECT_THROW(LoadXml(loaded, text), EHalvernPersistentError) << text;
  }
}

// --- the overloads with a default ------------------------------------------------

// The overloads with a default of one scalar type: `Write` writes the
// default under "Default" and `value` under "Value", both with the
// default; the checks read them back with the default overloads.
struct TDefaultCase {
  const char* Kind;
  std::function<void(THalvernDataObjectWriter&)> Write;
  // The tagged form: a value present wins over the default, a missing one
  // gives the default asked for.
  std::function<void(THalvernDataObjectReader&)> ExpectByTag;
  // The binary form: both values in order, whatever the default, and then
  // nothing more.
  std::function<void(THalvernDataObjectReader&)> ExpectInOrder;
};

template <class T, class Write, class Read>
TDefaultCase DefaultCase(const char* kind, T value, T default_value, Write write, Read read) {
  // The default is written with itself as the default, so the XML writer leaves it out, while the
  // value differs from its default and must be written.
  return {kind,
          [=](THalvernDataObjectWriter& writer) {
            write(writer, "Default", default_value, default_value);
            write(writer, "Value", value, default_value);
          },
          [=](THalvernDataObjectReader& reader) {
            EXPECT_EQ(read(reader, "Value", default_value), value);
            // Default is absent from the XML, so reading it returns the default passed here, which
            // is value; this shows the missing element gives the default asked for, not the one
            // written.
            EXPECT_EQ(read(reader, "Default", value), value);
            EXPECT_EQ(read(reader, "Missing", default_value), default_value);
          },
          [=](THalvernDataObjectReader& reader) {
            // The binary form has no tags: values come back strictly in the order written and the
            // defaults passed to the reads play no part.
            EXPECT_EQ(read(reader, "Default", value), default_value);
            EXPECT_EQ(read(reader, "Value", default_value), value);
            // Both values have been read, so a third read runs past the end of the data and must
            // throw.
            EXPECT_THROW(read(reader, "Missing", default_value), EHalvernException);
          }};
}

// The row of WriteKind and ReadKind with a default.
#define HALVERN_DEFAULT_CASE(Kind, value, default_value)                      \
  DefaultCase(                                                                \
      #Kind, value, default_value,                                            \
      [](THalvernDataObjectWriter& writer, const char* tag, auto v, auto d) { \
        writer.Write##Kind(tag, v, d);                                        \
      },                                                                      \
      [](THalvernDataObjectReader& reader, const char* tag, auto d) {         \
        return reader.Read##Kind(tag, d);                                     \
      })

// Every scalar type, with a value and a default that both forms keep exactly.
std::vector<TDefaultCase> DefaultCases() {
  return {
      HALVERN_DEFAULT_CASE(Boolean, false, true),
      HALVERN_DEFAULT_CASE(Byte, uint8_t{200}, uint8_t{7}),
      HALVERN_DEFAULT_CASE(Comp, int64_t{-123456789012}, int64_t{5}),
      HALVERN_DEFAULT_CASE(Currency, TCurrency{15000}, TCurrency{-20000}),
      HALVERN_DEFAULT_CASE(DateTime, TDateTime{45000.25}, TDateTime{36526.5}),
      HALVERN_DEFAULT_CASE(Date, TDateTime{45000}, TDateTime{36526}),
      HALVERN_DEFAULT_CASE(Double, 3.5, -1.25),
      HALVERN_DEFAULT_CASE(Extended, 2.5L, 0.125L),
      HALVERN_DEFAULT_CASE(Guid, *TGUID::Parse("{12345678-9ABC-DEF0-1234-56789ABCDEF0}"), TGUID{}),
      HALVERN_DEFAULT_CASE(Int64, int64_t{1} << 40, int64_t{-1}),
      HALVERN_DEFAULT_CASE(LongInt, int32_t{-70000}, int32_t{0}),
      HALVERN_DEFAULT_CASE(LongWord, uint32_t{4000000000}, uint32_t{1}),
      HALVERN_DEFAULT_CASE(ShortInt, int8_t{-100}, int8_t{100}),
      HALVERN_DEFAULT_CASE(Single, 1.25f, -0.5f),
      HALVERN_DEFAULT_CASE(SmallInt, int16_t{-300}, int16_t{300}),
      HALVERN_DEFAULT_CASE(String, std::string("Wert"), std::string()),
      HALVERN_DEFAULT_CASE(Time, TDateTime{0.75}, TDateTime{0.5}),
      HALVERN_DEFAULT_CASE(TimeSpan, int64_t{864000000000}, int64_t{0}),
      HALVERN_DEFAULT_CASE(Word, uint16_t{60000}, uint16_t{2}),
      HALVERN_DEFAULT_CASE(VclColor, TColor{0x123456}, TColor{-1}),
  };
}

// A null storage is passed: plain scalar fields need no storage to resolve objects.
TEST(DataFormDefaults, XmlLeavesTheDefaultOutAndGivesItForAMissingElement) {
  for (const TDefaultCase& c : DefaultCases()) {
    SCOPED_TRACE(c.Kind);
    THalvernMemoryStream stream;
    THalvernDataObjectXMLWriter writer(nullptr, stream, true);
    c.Write(writer);
    writer.Flush();
    const std::string xml = BytesOf(stream);
    // Only the non-default value appears in the text, as Write wrote the default with itself as
    // its default.
    EXPECT_NE(xml.find("<Value>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<Default"), std::string::npos) << xml;
    // The same stream is rewound and read back, so no copy of the bytes is needed.
    stream.SetPosition(0);
    THalvernDataObjectXMLReader reader(nullptr, stream, true);
    c.ExpectByTag(reader);
  }
}

// Same cases as the XML test, but here every value is written and read back in sequence.
TEST(DataFormDefaults, BinaryWritesAndReadsEveryValueWhateverTheDefault) {
  for (const TDefaultCase& c : DefaultCases()) {
    SCOPED_TRACE(c.Kind);
    THalvernMemoryStream stream;
    THalvernDataObjectBinWriter writer(nullptr, stream, true);
    c.Write(writer);
    writer.Flush();
    stream.SetPosition(0);
    THalvernDataObjectBinReader reader(nullptr, stream, true);
    c.ExpectInOrder(reader);
  }
}

}  // namespace
