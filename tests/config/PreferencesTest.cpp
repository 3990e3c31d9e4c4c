// The XML preferences store: file layout, key paths, value text forms, the
// modified flag and safe saving.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/HalvernPreferences.h"
#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernExceptions.h"
#include "platform/SystemError.h"
#include "support/BuiltInTextLookup.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// The UTF-8 byte-order mark that every file saved by the store begins with. Files that tests write
// for reading often leave it out.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

// Copies the whole content of the stream, whatever its current position.
std::string StreamText(THalvernMemoryStream& stream) {
  return std::string(stream.View());
}

// Fixtures are read from the source tree named by the HALVERN_SOURCE_DIR macro, so the tests need
// not copy them.
std::string FixturePath(const std::string& name) {
  return (fs::path(HALVERN_SOURCE_DIR) / "tests" / "config" / "fixtures" / name).string();
}

// A file holding the root element with `body` inside, without a byte-order mark.
std::string PreferencesFile(const std::string& body) {
  // Files built with this helper have no byte-order mark. A test that compares them with a saved
  // file must add kBom itself.
  return kDeclaration + "<Preferences>\n" + body + "</Preferences>\n";
}

// Arguments in calendar order, with milliseconds last, as EncodeDateTime takes them.
TDateTime Moment(int year, int month, int day, int hour, int minute, int second, int ms) {
  return EncodeDateTime({year, month, day, hour, minute, second, ms});
}

// The font that is written into and expected back from the fixture, with two style flags combined.
TFont FixtureFont() {
  TFont font;
  font.Name = "Tahoma";
  font.Size = 10;
  font.Color = 0xFF;
  font.Style = fsBold | fsItalic;
  return font;
}

// The result of Parse is dereferenced, so the braced text must parse. The same value serves as a
// non-default default in the read tests.
const TGUID kFileID = *TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}");
// Written as the Password value and expected back unchanged from the fixture, so the store keeps
// this text as it is.
const std::string kComplementedAbc = "\uFF9E\uFF9D\uFF9C";

// Writes what fixtures/SavedStore.xml holds, in its order.
void WriteFixtureValues(THalvernXMLPreferences& store) {
  // Create mode. The first call is relative to the root, which is the current key of a fresh
  // store.
  ASSERT_TRUE(store.OpenKey("InfoServerConfiguration", true));
  store.WriteString("ServerAddress", "127.0.0.1");
  store.WriteInteger("ServerPort", 70000);
  store.WriteGuid("FileID", kFileID);
  store.WriteString("PlanDatei", "Plan 2024/25.gpn");
  store.WriteInteger("PollTime", 60000);
  store.WriteString("Username", "Verwaltung");
  store.WriteString("Password", kComplementedAbc);
  store.WriteString("SitesPath", "/srv/ferulan/sites");
  store.WriteString("Language", "de");
  store.WriteBoolean("CompressionEnabled", true);
  store.WriteInteger("MinFileSizeForComp", 8192);
  // A relative path, so LoggingOptions is created inside InfoServerConfiguration. The reading test
  // opens it the same way.
  ASSERT_TRUE(store.OpenKey("LoggingOptions", true));
  store.WriteBoolean("LogActive", true);
  store.WriteString("LogFilePath", "/var/log/ferulan/requests.log");
  store.WriteBoolean("LogIP", true);
  store.WriteBoolean("LogDate", false);
  store.WriteBoolean("LogURL", true);
  store.WriteBoolean("LogBrowser", false);

  // A leading backslash returns to the root whatever key is current. The space in the name is
  // escaped when saved.
  ASSERT_TRUE(store.OpenKey("\\Quelmar Systems\\ferulan 6", true));
  store.WriteInteger("Integer", -42);
  store.WriteFloat("Float", 1.5);
  store.WriteCurrency("Currency", TCurrency{123456});
  store.WriteDateTime("DateTime", Moment(2024, 3, 5, 14, 7, 9, 42));
  store.WriteChar("Char", u'ä');
  store.WriteColor("Color", static_cast<TColor>(0xFF000005));
  store.WriteFont("Font", FixtureFont());
  store.WriteBinary("Binary", "foobar", 6);
  store.WriteString("Text", "a \"b\" & <c>");
  // A slash-rooted path leaves behind an empty key. CreateKey does not change the current key, so
  // nothing after it would be affected.
  ASSERT_TRUE(store.CreateKey("/Leer"));
}

// --- file layout ------------------------------------------------------------------

TEST(XMLPreferencesFile, SavedFileMatchesTheHandWrittenFixtureByteForByte) {
  // The fixture file is hand-written, so this test pins the exact bytes: declaration, indentation,
  // entry layout and escaping.
  TTempFolder folder;
  const std::string file_name = folder.File("store.xml");
  {
    // No FlushBuffer is called here. The file is written when the store is destroyed at the
    // closing brace, because its writes marked it modified.
    THalvernXMLPreferences store(file_name, true);
    WriteFixtureValues(store);
  }
  const std::string expected = ReadFileText(FixturePath("SavedStore.xml"));
  // Guards against a missing fixture: an empty expected text would be compared with the store's
  // output without failing the test for that reason.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(ReadFileText(file_name), expected);
}

TEST(XMLPreferencesFile, AsStreamHoldsTheBytesAFlushWrites) {
  TTempFolder folder;
  THalvernXMLPreferences store(folder.File("store.xml"), true);
  WriteFixtureValues(store);
  // AsStream serializes the document as it stands, without saving it, and returns a stream
  // positioned at its start.
  const std::unique_ptr<THalvernMemoryStream> stream = store.AsStream();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->Position(), 0);
  const std::string streamed = StreamText(*stream);
  // Flushing after taking the stream shows that the stream and the saved file hold the same bytes.
  store.FlushBuffer();
  EXPECT_EQ(streamed, ReadFileText(folder.File("store.xml")));
}

// With a missing file the store starts with an empty root element named Preferences, and the root
// is current.
TEST(XMLPreferencesFile, ANewStoreHoldsOnlyTheDeclarationAndAnEmptyRoot) {
  TTempFolder folder;
  // False keeps any existing content of the file. True starts empty and replaces the file, as a
  // later test shows.
  THalvernXMLPreferences store(folder.File("new.xml"), false);
  EXPECT_EQ(store.FileName(), folder.File("new.xml"));
  EXPECT_EQ(store.CurrentKey(), "");
  EXPECT_FALSE(store.Modified());
  // An empty root is written as a self-closing tag with a blank before the slash, just as value
  // entries are.
  EXPECT_EQ(StreamText(*store.AsStream()), kBom + kDeclaration + "<Preferences />\n");
}

TEST(XMLPreferencesFile, FixtureReadsBackThroughTheTypedReaders) {
  // Read-only use of the fixture in the source tree. The final check shows that nothing marks the
  // store modified, so it never rewrites the fixture.
  THalvernXMLPreferences store(FixturePath("SavedStore.xml"), false);
  ASSERT_TRUE(store.OpenKey("InfoServerConfiguration", false));
  EXPECT_EQ(store.ReadInteger("ServerPort", 0), 70000);
  EXPECT_EQ(store.ReadGuid("FileID", TGUID{}), kFileID);
  EXPECT_EQ(store.ReadString("Password", ""), kComplementedAbc);
  EXPECT_TRUE(store.ReadBoolean("CompressionEnabled", false));
  ASSERT_TRUE(store.OpenKey("LoggingOptions", false));
  EXPECT_FALSE(store.ReadBoolean("LogDate", true));

  // Slash-separated and rooted, while the fixture was written with backslashes: both separators
  // address the same keys.
  ASSERT_TRUE(store.OpenKey("/Quelmar Systems/ferulan 6", false));
  EXPECT_EQ(store.ReadInteger("Integer", 0), -42);
  // An exact comparison holds because 1.5 is exactly representable and survives its text form.
  EXPECT_EQ(store.ReadFloat("Float", 0), 1.5);
  EXPECT_EQ(store.ReadCurrency("Currency", TCurrency{}), TCurrency{123456});
  EXPECT_EQ(store.ReadDateTime("DateTime", 0), Moment(2024, 3, 5, 14, 7, 9, 42));
  EXPECT_EQ(store.ReadChar("Char", u'?'), u'ä');
  EXPECT_EQ(store.ReadColor("Color", 0), static_cast<TColor>(0xFF000005));
  TFont font;
  store.ReadFont("Font", font);
  EXPECT_EQ(font, FixtureFont());
  char binary[16] = {};
  // The return value is the number of bytes decoded, 6, not the size of the 16-byte buffer.
  EXPECT_EQ(store.ReadBinary("Binary", binary, sizeof binary), 6);
  EXPECT_EQ(std::string(binary, 6), "foobar");
  EXPECT_EQ(store.ReadString("Text", ""), "a \"b\" & <c>");
  EXPECT_FALSE(store.Modified());
}

// A file the store must load: a name for the test and its raw bytes.
struct TReadableFile {
  const char* Description;
  std::string Bytes;
};

class XMLPreferencesReading : public testing::TestWithParam<TReadableFile> {};

// Each file variant must give the same two values. Writing back then shows which parts of the
// original layout survive a save.
TEST_P(XMLPreferencesReading, LoadsTheValueAndSavesInTheStoresOwnForm) {
  TTempFolder folder;
  const std::string file_name = folder.File("in.xml");
  WriteFileText(file_name, GetParam().Bytes);
  {
    THalvernXMLPreferences store(file_name, false);
    ASSERT_TRUE(store.OpenKey("InfoServerConfiguration", false));
    EXPECT_EQ(store.ReadInteger("ServerPort", 0), 8100);
    EXPECT_EQ(store.ReadString("Name", ""), "Grün");
    // The one write marks the store modified, so the destructor rewrites the file in the store's
    // own layout.
    store.WriteInteger("ServerPort", 8101);
  }
  // The root element keeps its name; the rest is rewritten in the store's form.
  EXPECT_EQ(ReadFileText(file_name), kBom + kDeclaration +
                                         "<Root>\n"
                                         "  <InfoServerConfiguration>\n"
                                         "    <Entry Name=\"ServerPort\" Value=\"8101\" />\n"
                                         "    <Entry Name=\"Name\" Value=\"Grün\" />\n"
                                         "  </InfoServerConfiguration>\n"
                                         "</Root>\n");
}

// The root element is named Root, not Preferences. A test checks that a save keeps that name.
const std::string kReadableBody =
    "<Root>\n  <InfoServerConfiguration>\n    <Entry Name=\"ServerPort\" Value=\"8100\"/>\n"
    "    <Entry Name=\"Name\" Value=\"Grün\"/>\n  </InfoServerConfiguration>\n</Root>\n";

// The variants differ in byte-order mark, declaration, line ends, indentation, the closing form of
// an element, a character reference and a Latin-1 encoded byte. Each must load the same "Grün"
// that the UTF-8 variants hold.
INSTANTIATE_TEST_SUITE_P(
    Files, XMLPreferencesReading,
    testing::Values(
        TReadableFile{"WithByteOrderMark", kBom + kDeclaration + kReadableBody},
        TReadableFile{"WithoutByteOrderMark", kDeclaration + kReadableBody},
        TReadableFile{"WithoutDeclaration", kReadableBody},
        TReadableFile{"WithCrLfAndTabs",
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Root>\r\n\t"
                      "<InfoServerConfiguration>\r\n\t\t<Entry Name=\"ServerPort\" "
                      "Value=\"8100\"></Entry>\r\n\t\t<Entry Name=\"Name\" "
                      "Value=\"Gr&#252;n\"/>\r\n\t</InfoServerConfiguration>\r\n</Root>"},
        TReadableFile{"InLatin1",
                      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Root>"
                      "<InfoServerConfiguration><Entry Name=\"ServerPort\" Value=\"8100\"/>"
                      "<Entry Name=\"Name\" Value=\"Gr\xFCn\"/></InfoServerConfiguration></Root>"}),
    [](const testing::TestParamInfo<TReadableFile>& info) { return info.param.Description; });

// A file that must fail to parse, with the place the error message has to name.
struct TMalformedFile {
  const char* Description;
  std::string Bytes;
  const char* Position;  // as the message gives it
};

// Parameterized over malformed files, each of which must make the constructor throw.
class XMLPreferencesMalformed : public testing::TestWithParam<TMalformedFile> {};

// The parse error is raised by the constructor, so no store object exists afterwards. The last
// check shows the file was not rewritten or truncated.
TEST_P(XMLPreferencesMalformed, RaisesAnErrorNamingTheFileAndThePlaceAndKeepsTheFile) {
  TTempFolder folder;
  const std::string file_name = folder.File("broken.xml");
  WriteFileText(file_name, GetParam().Bytes);
  try {
    THalvernXMLPreferences store(file_name, false);
    FAIL() << "no error";
  } catch (const EHalvernXMLParseError& error) {
    const std::string message = error.what();
    // The file name appears in double quotes in the message.
    EXPECT_NE(message.find("\"" + file_name + "\""), std::string::npos) << message;
    EXPECT_NE(message.find(GetParam().Position), std::string::npos) << message;
    EXPECT_EQ(error.FileName(), file_name);
    // The reason alone, for programs that name file and place themselves.
    EXPECT_FALSE(error.Description().empty());
    // The message ends with the place, a closing parenthesis, a colon and then the bare
    // description.
    EXPECT_TRUE(message.ends_with("): " + error.Description())) << message;
  }
  // A failed load writes nothing back, so the broken file is left as it was.
  EXPECT_EQ(ReadFileText(file_name), GetParam().Bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Files, XMLPreferencesMalformed,
    testing::Values(
        // The fault is reported where the parser stops: at the name of the
        // closing tag that does not match.
        TMalformedFile{"MismatchedTag", kDeclaration + "<a>\n  <b>\n</a>\n", "Zeile 4, Spalte 3"},
        TMalformedFile{"MismatchedTagAfterByteOrderMark",
                       kBom + kDeclaration + "<a>\n  <b>\n</a>\n", "Zeile 4, Spalte 3"},
        TMalformedFile{"UnclosedAttribute", "<a>\n<b x=\"1/>\n</a>", "Zeile 2"},
        TMalformedFile{"EmptyFile", "", "Zeile 1, Spalte 1"},
        TMalformedFile{"NoElement", kDeclaration, "Zeile 2"}),
    [](const testing::TestParamInfo<TMalformedFile>& info) { return info.param.Description; });

// A path that names a directory gives a file error, not a parse error and not an empty store.
TEST(XMLPreferencesFile, ADirectoryInPlaceOfTheFileRaisesAFileError) {
  TTempFolder folder;
  fs::create_directory(folder.File("store.xml"));
  EXPECT_THROW(THalvernXMLPreferences(folder.File("store.xml"), false),
               EHalvernPreferencesFileError);
}

// The root loads even though it is self-closing. Opening a missing key fails, and each typed read
// returns the default it is given.
TEST(XMLPreferencesFile, EmptyRootElementLoadsAndEveryReadGivesItsDefault) {
  TTempFolder folder;
  WriteFileText(folder.File("empty.xml"), kDeclaration + "<Preferences/>");
  THalvernXMLPreferences store(folder.File("empty.xml"), false);
  // The failed OpenKey leaves the root current, so the reads below look at the root.
  EXPECT_FALSE(store.OpenKey("InfoServerConfiguration", false));
  EXPECT_FALSE(store.HasSubKeys());
  EXPECT_EQ(store.ReadString("ServerAddress", "127.0.0.1"), "127.0.0.1");
  EXPECT_EQ(store.ReadInteger("ServerPort", 8100), 8100);
  EXPECT_TRUE(store.ReadBoolean("LogIP", true));
  EXPECT_EQ(store.ReadGuid("FileID", kFileID), kFileID);
}

// A missing file is no error. Reads give their defaults, and the file appears only once a value is
// written.
TEST(XMLPreferencesFile, MissingFileOpensNoKeyAndIsNotCreatedWithoutWrites) {
  TTempFolder folder;
  const std::string file_name = folder.File("missing.xml");
  {
    THalvernXMLPreferences store(file_name, false);
    EXPECT_FALSE(store.OpenKey("InfoServerConfiguration", false));
    EXPECT_EQ(store.ReadInteger("PollTime", 60000), 60000);
    // Create mode makes the key in memory but does not set Modified. The destructor therefore
    // writes nothing, and the file is still absent afterwards.
    EXPECT_TRUE(store.OpenKey("InfoServerConfiguration", true));  // keys alone are no change
    EXPECT_FALSE(store.Modified());
  }
  EXPECT_FALSE(fs::exists(file_name));
}

// With the second argument true, the old content is neither visible nor kept. The first save
// replaces the whole file.
TEST(XMLPreferencesFile, NewFileOnAnExistingFileStartsEmptyAndReplacesItCompletely) {
  TTempFolder folder;
  const std::string file_name = folder.File("store.xml");
  WriteFileText(file_name, PreferencesFile("  <Old><Entry Name=\"Kept\" Value=\"1\"/></Old>\n"));
  {
    THalvernXMLPreferences store(file_name, true);
    EXPECT_FALSE(store.KeyExists("Old"));
    ASSERT_TRUE(store.OpenKey("New", true));
    store.WriteInteger("Value", 1);
  }
  EXPECT_EQ(ReadFileText(file_name), kBom + kDeclaration +
                                         "<Preferences>\n  <New>\n"
                                         "    <Entry Name=\"Value\" Value=\"1\" />\n"
                                         "  </New>\n</Preferences>\n");
}

// --- key paths ------------------------------------------------------------------------

// Root with the keys A\B and C; each key holds a value "Id" naming it.
const std::string kKeyTree = PreferencesFile(
    "  <Entry Name=\"Id\" Value=\"root\"/>\n"
    "  <A><Entry Name=\"Id\" Value=\"A\"/><B><Entry Name=\"Id\" Value=\"A\\B\"/></B></A>\n"
    "  <C><Entry Name=\"Id\" Value=\"C\"/></C>\n");

// One OpenKey case: the key opened first, the path tried, whether it resolves, and the Id value
// expected afterwards.
struct TKeyPathCase {
  const char* Description;
  const char* StartKey;  // opened first, from the root
  const char* Path;
  bool Resolves;
  const char* ExpectedId;  // of the current key afterwards
};

class XMLPreferencesKeyPath : public testing::TestWithParam<TKeyPathCase> {};

// KeyExists and OpenKey must agree. A failed OpenKey leaves the start key current. CurrentKey
// gives back the path text as passed to the last successful OpenKey, not a normalized or absolute
// path: after "A" and then "B" it reads "B".
TEST_P(XMLPreferencesKeyPath, OpenKeyResolvesByThePathRules) {
  TTempFolder folder;
  WriteFileText(folder.File("keys.xml"), kKeyTree);
  THalvernXMLPreferences store(folder.File("keys.xml"), false);
  // Every start key exists, and the empty start key opens the root.
  ASSERT_TRUE(store.OpenKey(GetParam().StartKey, false));
  EXPECT_EQ(store.KeyExists(GetParam().Path), GetParam().Resolves);
  EXPECT_EQ(store.OpenKey(GetParam().Path, false), GetParam().Resolves);
  EXPECT_EQ(store.ReadString("Id", "?"), GetParam().ExpectedId);
  EXPECT_EQ(store.CurrentKey(), GetParam().Resolves ? GetParam().Path : GetParam().StartKey);
}

// Backslash and slash separate segments, and empty segments are skipped. A relative path starts at
// the current key and never falls back to the root. A leading separator starts at the root, and an
// empty path opens the root. A missing segment fails the whole path.
INSTANTIATE_TEST_SUITE_P(
    Paths, XMLPreferencesKeyPath,
    testing::Values(TKeyPathCase{"Backslashes", "", "A\\B", true, "A\\B"},
                    TKeyPathCase{"Slashes", "", "A/B", true, "A\\B"},
                    TKeyPathCase{"MixedAndEmptySegments", "", "A//\\B/", true, "A\\B"},
                    TKeyPathCase{"RelativeToTheCurrentKey", "A", "B", true, "A\\B"},
                    TKeyPathCase{"RelativeDoesNotFallBackToTheRoot", "A", "C", false, "A"},
                    TKeyPathCase{"RootedWithBackslash", "A\\B", "\\C", true, "C"},
                    TKeyPathCase{"RootedWithSlash", "A", "/A/B", true, "A\\B"},
                    TKeyPathCase{"EmptyPathIsTheRoot", "A", "", true, "root"},
                    TKeyPathCase{"CaseOfLettersIgnored", "", "a\\b", true, "A\\B"},
                    TKeyPathCase{"MissingLastSegment", "", "A\\X", false, "root"},
                    TKeyPathCase{"BelowAKeyWithoutChildren", "", "C\\D", false, "root"}),
    [](const testing::TestParamInfo<TKeyPathCase>& info) { return info.param.Description; });

// Keys made without values do not set Modified, in contrast to the value writes and deletes tested
// further down.
TEST(XMLPreferencesKeys, CreationAddsTheMissingPartAndCreateKeyKeepsTheCurrentKey) {
  TTempFolder folder;
  WriteFileText(folder.File("keys.xml"), kKeyTree);
  THalvernXMLPreferences store(folder.File("keys.xml"), false);
  ASSERT_TRUE(store.OpenKey("A", false));
  // CreateKey makes every missing key along the path, here C\D\E below C, but keeps A current.
  EXPECT_TRUE(store.CreateKey("\\C\\D\\E"));
  EXPECT_EQ(store.CurrentKey(), "A");
  EXPECT_EQ(store.ReadString("Id", ""), "A");
  EXPECT_TRUE(store.KeyExists("/C/D/E"));
  // Relative to A, "b" finds the existing B whatever its case, and only New is created below it.
  EXPECT_TRUE(store.OpenKey("b\\New", true));  // existing "B" found case-insensitively
  EXPECT_TRUE(store.OpenKey("\\A\\B", false));
  TStringList names;
  store.GetKeyNames(names);
  EXPECT_EQ(names, TStringList{"New"});
  // Neither CreateKey nor OpenKey in create mode marked the store modified.
  EXPECT_FALSE(store.Modified());
}

// Letter case is ignored only for the ASCII letters A to Z. "Äpfel" and "ÄPFEL" differ only in
// ASCII letters and match. "äpfel" differs in Ä and does not.
TEST(XMLPreferencesKeys, OnlyTheLettersAToZIgnoreCase) {
  THalvernXMLPreferences store("", true);
  ASSERT_TRUE(store.CreateKey("Äpfel"));
  EXPECT_TRUE(store.KeyExists("ÄPFEL"));
  EXPECT_FALSE(store.KeyExists("äpfel"));
  store.WriteString("Größe", "1");
  // Only the ASCII letters differ here, so the name matches. ö against Ö in the next check is not
  // folded.
  EXPECT_TRUE(store.ValueExists("GRößE"));
  EXPECT_FALSE(store.ValueExists("GRÖßE"));
}

// Value names compare without letter case. A second write replaces the first entry's value but
// leaves the spelling of its name.
TEST(XMLPreferencesKeys, ValueNamesDifferingInCaseAddressOneEntry) {
  THalvernXMLPreferences store("", true);
  store.WriteString("ServerAddress", "a");
  store.WriteString("SERVERADDRESS", "b");
  EXPECT_EQ(store.ReadString("serveraddress", ""), "b");
  TStringList names;
  store.GetValueNames(names);
  EXPECT_EQ(names, TStringList{"ServerAddress"});  // the first writer's spelling stays
  // Deleting also finds the entry in any letter case, and it removes the one entry.
  EXPECT_TRUE(store.DeleteValue("SERVERaddress"));
  EXPECT_FALSE(store.ValueExists("ServerAddress"));
}

// Child elements other than value entries are subkeys. Value entries are found even when written
// as lower-case "entry". An entry without a Name attribute is not listed.
TEST(XMLPreferencesKeys, KeyNamesListOnlySubKeysAndValueNamesOnlyNamedEntries) {
  TTempFolder folder;
  WriteFileText(folder.File("keys.xml"),
                PreferencesFile("  <K>\n    <Entry Name=\"One\" Value=\"1\"/>\n"
                                "    <Sub/>\n    <entry Name=\"Two\" Value=\"2\"/>\n"
                                "    <Entry Value=\"unnamed\"/>\n  </K>\n  <Empty/>\n"));
  THalvernXMLPreferences store(folder.File("keys.xml"), false);
  // The leftover item shows that GetKeyNames clears the list before filling it.
  TStringList names{"left over"};
  ASSERT_TRUE(store.OpenKey("K", false));
  store.GetKeyNames(names);
  EXPECT_EQ(names, TStringList{"Sub"});
  // The unnamed entry is skipped, so only the two named values are listed, in document order.
  store.GetValueNames(names);
  EXPECT_EQ(names, (TStringList{"One", "Two"}));
  EXPECT_TRUE(store.HasSubKeys());
  ASSERT_TRUE(store.OpenKey("\\Empty", false));
  EXPECT_FALSE(store.HasSubKeys());
  store.GetKeyNames(names);
  EXPECT_TRUE(names.empty());
}

// HasSubKeys reports any child element, values included. The key becomes true after one write,
// while GetKeyNames still lists nothing.
TEST(XMLPreferencesKeys, AKeyHoldingOnlyValuesHasSubKeys) {
  THalvernXMLPreferences store("", true);
  ASSERT_TRUE(store.OpenKey("K", true));
  EXPECT_FALSE(store.HasSubKeys());
  store.WriteInteger("V", 1);
  EXPECT_TRUE(store.HasSubKeys());
  TStringList names;
  store.GetKeyNames(names);
  EXPECT_TRUE(names.empty());
}

// Names that are not valid XML names are escaped as _xHHHH_ with the character's code: the space
// in the first name and the leading digit of the second. Lookups use the unescaped names and still
// ignore letter case.
TEST(XMLPreferencesKeys, KeyNamesThatAreNoXmlNamesAreEscapedAndReadBack) {
  THalvernXMLPreferences store("", true);
  ASSERT_TRUE(store.OpenKey("Quelmar Systems\\6 InfoServer", true));
  store.WriteInteger("V", 1);
  const std::string text = StreamText(*store.AsStream());
  EXPECT_NE(text.find("<Quelmar_x0020_Systems>"), std::string::npos) << text;
  EXPECT_NE(text.find("<_x0036__x0020_InfoServer>"), std::string::npos) << text;
  store.CloseKey();
  TStringList names;
  store.GetKeyNames(names);
  // GetKeyNames returns the unescaped name, not the element name written to the file.
  EXPECT_EQ(names, TStringList{"Quelmar Systems"});
  EXPECT_TRUE(store.KeyExists("quelmar systems/6 infoserver"));
}

// Deleting a key elsewhere removes its whole subtree and sets Modified, while the current key C
// stays current.
TEST(XMLPreferencesKeys, DeleteKeyRemovesTheSubtreeAndKeepsACurrentKeyElsewhere) {
  TTempFolder folder;
  WriteFileText(folder.File("keys.xml"), kKeyTree);
  THalvernXMLPreferences store(folder.File("keys.xml"), false);
  ASSERT_TRUE(store.OpenKey("C", false));
  EXPECT_TRUE(store.DeleteKey("\\a"));
  EXPECT_TRUE(store.Modified());
  EXPECT_EQ(store.CurrentKey(), "C");
  EXPECT_EQ(store.ReadString("Id", ""), "C");
  EXPECT_FALSE(store.KeyExists("\\A"));
  EXPECT_FALSE(store.KeyExists("\\A\\B"));
  // A second delete of the same path finds nothing and returns false.
  EXPECT_FALSE(store.DeleteKey("\\A"));  // gone already
}

// Both the current key itself and its parent are deleted, each in a fresh store. Either way the
// root becomes current, and the next write goes into the root.
TEST(XMLPreferencesKeys, DeletingTheCurrentKeyOrAnAncestorMakesTheRootCurrent) {
  for (const char* deleted : {"\\A\\B", "\\A"}) {
    TTempFolder folder;
    WriteFileText(folder.File("keys.xml"), kKeyTree);
    THalvernXMLPreferences store(folder.File("keys.xml"), false);
    ASSERT_TRUE(store.OpenKey("A\\B", false));
    EXPECT_TRUE(store.DeleteKey(deleted)) << deleted;
    EXPECT_EQ(store.CurrentKey(), "") << deleted;
    EXPECT_EQ(store.ReadString("Id", ""), "root") << deleted;
    store.WriteString("After", "1");  // the current element is usable
    EXPECT_TRUE(store.ValueExists("After"));
  }
}

// All three paths resolve to the root. DeleteKey refuses them, returns false and changes nothing.
TEST(XMLPreferencesKeys, TheRootElementCannotBeDeleted) {
  THalvernXMLPreferences store("", true);
  ASSERT_TRUE(store.CreateKey("K"));
  for (const char* root_path : {"", "\\", "//"}) {
    EXPECT_FALSE(store.DeleteKey(root_path)) << root_path;
  }
  EXPECT_TRUE(store.KeyExists("K"));
  EXPECT_FALSE(store.Modified());
}

// CloseKey makes the root current without deleting or changing anything below it.
TEST(XMLPreferencesKeys, CloseKeyReturnsToTheRoot) {
  THalvernXMLPreferences store("", true);
  ASSERT_TRUE(store.OpenKey("K\\L", true));
  EXPECT_EQ(store.CurrentKey(), "K\\L");
  store.CloseKey();
  EXPECT_EQ(store.CurrentKey(), "");
  TStringList names;
  store.GetKeyNames(names);
  EXPECT_EQ(names, TStringList{"K"});
}

// --- the modified flag and saving ----------------------------------------------------

TEST(XMLPreferencesSaving, EveryValueWriteAndDeleteMarksTheStoreModified) {
  using TChange = std::function<void(THalvernXMLPreferences&)>;
  // One change per public mutator. DeleteValue and DeleteKey act on the entry and key the file is
  // seeded with, so each of them really removes something.
  const std::vector<std::pair<const char*, TChange>> changes = {
      {"WriteString", [](auto& s) { s.WriteString("N", "x"); }},
      {"WriteInteger", [](auto& s) { s.WriteInteger("N", 1); }},
      {"WriteBoolean", [](auto& s) { s.WriteBoolean("N", false); }},
      {"WriteChar", [](auto& s) { s.WriteChar("N", u'x'); }},
      {"WriteFloat", [](auto& s) { s.WriteFloat("N", 0.25); }},
      {"WriteCurrency", [](auto& s) { s.WriteCurrency("N", TCurrency{1}); }},
      {"WriteDateTime", [](auto& s) { s.WriteDateTime("N", 1.0); }},
      {"WriteGuid", [](auto& s) { s.WriteGuid("N", kFileID); }},
      {"WriteBinary", [](auto& s) { s.WriteBinary("N", "x", 1); }},
      {"WriteColor", [](auto& s) { s.WriteColor("N", 5); }},
      {"WriteFont", [](auto& s) { s.WriteFont("N", TFont{}); }},
      {"DeleteValue", [](auto& s) { s.DeleteValue("Existing"); }},
      {"DeleteKey", [](auto& s) { s.DeleteKey("Sub"); }},
  };
  // Each change runs on a fresh file. A flush must clear Modified and must actually rewrite the
  // file.
  for (const auto& [name, change] : changes) {
    TTempFolder folder;
    const std::string file_name = folder.File("store.xml");
    WriteFileText(file_name,
                  PreferencesFile("  <Entry Name=\"Existing\" Value=\"1\"/>\n  <Sub/>\n"));
    THalvernXMLPreferences store(file_name, false);
    const std::string before = ReadFileText(file_name);
    change(store);
    EXPECT_TRUE(store.Modified()) << name;
    store.FlushBuffer();
    EXPECT_FALSE(store.Modified()) << name;
    EXPECT_NE(ReadFileText(file_name), before) << name;
  }
}

// Failed deletes and CreateKey return without setting Modified, so the destructor does not rewrite
// the file. The bytes compared afterwards are the unchanged ones.
TEST(XMLPreferencesSaving, LookupsAndFailedDeletesChangeNothing) {
  TTempFolder folder;
  const std::string file_name = folder.File("store.xml");
  const std::string content = PreferencesFile("  <K><Entry Name=\"V\" Value=\"1\"/></K>\n");
  WriteFileText(file_name, content);
  {
    THalvernXMLPreferences store(file_name, false);
    EXPECT_TRUE(store.OpenKey("K", false));
    EXPECT_TRUE(store.ValueExists("V"));
    EXPECT_EQ(store.ReadInteger("V", 0), 1);
    EXPECT_FALSE(store.DeleteValue("Missing"));
    EXPECT_FALSE(store.DeleteKey("Missing"));
    // CreateKey returns true for a new key, but a key without values does not count as a change.
    EXPECT_TRUE(store.CreateKey("New"));
    EXPECT_FALSE(store.Modified());
  }
  EXPECT_EQ(ReadFileText(file_name), content);  // never rewritten
}

// An empty file name gives a store that only lives in memory. A flush has nowhere to write, so
// Modified stays set.
TEST(XMLPreferencesSaving, AStoreWithoutFileNameNeverWrites) {
  THalvernXMLPreferences store("", true);
  store.WriteInteger("V", 1);
  store.FlushBuffer();
  EXPECT_TRUE(store.Modified());  // there was nowhere to save it
}

// The folder part of the path does not exist. The save fails, Modified stays set for a later
// attempt, and the missing folder is not created.
TEST(XMLPreferencesSaving, SavingIntoAMissingFolderRaisesAFileErrorNamingTheFile) {
  TTempFolder folder;
  const std::string file_name = folder.File("missing/store.xml");
  THalvernXMLPreferences store(file_name, false);
  store.WriteInteger("V", 1);
  try {
    store.FlushBuffer();
    FAIL() << "no error";
  } catch (const EHalvernPreferencesFileError& error) {
    EXPECT_EQ(error.FileName(), file_name);
    // The code is the errno value, ENOENT, which is 2 on Linux.
    EXPECT_EQ(error.ErrorCode(), 2u);  // file not found
    EXPECT_NE(std::string(error.what()).find(file_name), std::string::npos);
  }
  EXPECT_TRUE(store.Modified());
  EXPECT_FALSE(fs::exists(folder.File("missing")));  // the folder is not created
}

// Messages come from German format texts. While TInstalledLookup is in scope, its translated
// formats are filled with the same arguments. The save message carries the file, the code and the
// system's reason text after a CR LF.
TEST(XMLPreferencesMessages, FileErrorsAreBuiltFromTheirFormatTexts) {
  TTempFolder folder;
  const std::string file_name = folder.File("missing/store.xml");
  // The system's description of ENOENT, which the message appends after the line break.
  const std::string reason = SystemErrorFromErrno(ENOENT).Text;
  THalvernXMLPreferences store(file_name, false);
  store.WriteInteger("V", 1);
  try {
    store.FlushBuffer();
    FAIL() << "no error";
  } catch (const EHalvernPreferencesFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Die Datei \"" + file_name + "\" kann nicht gespeichert werden (Fehlercode: 2).\r\n" +
                  reason);
  }
  // With a translation installed, the translated format is filled in.
  TInstalledLookup lookup(
      {{"Die Datei \"%s\" kann nicht gespeichert werden (Fehlercode: %d).\r\n%s",
        "The file \"%s\" cannot be saved (error code: %d).\r\n%s"},
       {"Die Datei \"%s\" enthält kein gültiges XML (Zeile %d, Spalte %d): %s",
        "%s: no valid XML (line %d, column %d): %s"}});
  // The second flush fails the same way, because Modified stayed set, but now with the translated
  // format.
  try {
    store.FlushBuffer();
    FAIL() << "no error";
  } catch (const EHalvernPreferencesFileError& error) {
    EXPECT_EQ(std::string(error.what()),
              "The file \"" + file_name + "\" cannot be saved (error code: 2).\r\n" + reason);
  }
  // An element that is never closed fails at the end of input. The translated parse format puts
  // the file name first and a colon after it.
  WriteFileText(folder.File("broken.xml"), "<a>");
  try {
    THalvernXMLPreferences broken(folder.File("broken.xml"), false);
    FAIL() << "no error";
  } catch (const EHalvernXMLParseError& error) {
    // Only the part up to the column is compared, since the column number depends on where the
    // parser gives up.
    EXPECT_EQ(std::string(error.what())
                  .rfind(folder.File("broken.xml") + ": no valid XML (line 1, column ", 0),
              0u)
        << error.what();
  }
}

// Within the scope of TFileSizeLimit, writes beyond 1024 bytes fail, and the 4096-character value
// does not fit. The old file must survive whole, and no temporary file may remain: the folder
// holds exactly one entry.
TEST(XMLPreferencesSaving, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
  TTempFolder folder;
  const std::string file_name = folder.File("store.xml");
  const std::string old_content = PreferencesFile("  <Entry Name=\"Old\" Value=\"1\"/>\n");
  WriteFileText(file_name, old_content);
  THalvernXMLPreferences store(file_name, false);
  store.WriteString("Long", std::string(4096, 'x'));
  {
    const TFileSizeLimit limit(1024);
    EXPECT_THROW(store.FlushBuffer(), EHalvernPreferencesFileError);
  }
  EXPECT_EQ(ReadFileText(file_name), old_content);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
  // Modified stayed set after the failed save, so this flush writes the long value.
  store.FlushBuffer();  // without the limit it saves
  EXPECT_NE(ReadFileText(file_name).find(std::string(4096, 'x')), std::string::npos);
}

// The permission bits of the file, including setuid, setgid and sticky. The file type bits are
// masked off.
mode_t FileMode(const std::string& file_name) {
  struct stat status {};
  stat(file_name.c_str(), &status);
  return status.st_mode & 07777;
}

// SetNewFileMode applies only to files the store creates. A replaced existing file keeps its 0640
// even though 0600 was asked for.
TEST(XMLPreferencesSaving, AnExistingFileKeepsItsModeAndANewOneGetsTheAskedMode) {
  TTempFolder folder;
  const std::string existing = folder.File("existing.xml");
  WriteFileText(existing, PreferencesFile(""));
  ASSERT_EQ(chmod(existing.c_str(), 0640), 0);
  {
    THalvernXMLPreferences store(existing, false);
    store.SetNewFileMode(0600);  // only for files the store creates
    store.WriteInteger("V", 1);
  }
  EXPECT_EQ(FileMode(existing), 0640u);

  // A fixed umask makes the expected modes independent of the environment. 0600 has no bits that
  // 022 removes, and without SetNewFileMode the new file comes out 0644.
  const mode_t old_umask = umask(022);
  const std::string secret = folder.File("secret.xml");
  const std::string plain = folder.File("plain.xml");
  {
    THalvernXMLPreferences secret_store(secret, false);
    secret_store.SetNewFileMode(0600);
    secret_store.WriteString("Password", "x");
    THalvernXMLPreferences plain_store(plain, false);
    plain_store.WriteString("Name", "x");
  }
  umask(old_umask);
  EXPECT_EQ(FileMode(secret), 0600u);
  EXPECT_EQ(FileMode(plain), 0644u);
}

// Saving through a symbolic link replaces the file the link names and keeps the link itself.
TEST(XMLPreferencesSaving, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
  TTempFolder folder;
  const std::string target = folder.File("target.xml");
  const std::string link = folder.File("link.xml");
  WriteFileText(target, PreferencesFile(""));
  fs::create_symlink(target, link);
  {
    THalvernXMLPreferences store(link, false);
    store.WriteInteger("V", 7);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadFileText(target).find("Value=\"7\""), std::string::npos);
}

// --- value text forms -------------------------------------------------------------------

// A store whose root holds the value "V" with the given "Value" text.
std::unique_ptr<THalvernXMLPreferences> StoreWithValue(const TTempFolder& folder,
                                                       const std::string& value_text) {
  // The same file name is used on every call, so callers create a fresh folder for each case.
  const std::string file_name = folder.File("value.xml");
  WriteFileText(file_name, PreferencesFile("  <Entry Name=\"V\" Value=\"" + value_text + "\"/>\n"));
  return std::make_unique<THalvernXMLPreferences>(file_name, false);
}

// The "Value" text that a write left in the document.
std::string StoredText(THalvernXMLPreferences& store) {
  const std::string text = StreamText(*store.AsStream());
  const std::string marker = "<Entry Name=\"V\" Value=\"";
  const size_t start = text.find(marker);
  // Escaped quotes in the value would end the text early. The values used with this helper contain
  // none.
  if (start == std::string::npos) return "<none>";
  const size_t end = text.find('"', start + marker.size());
  return text.substr(start + marker.size(), end - start - marker.size());
}

// A write and the exact Value text it must leave in the document.
struct TWrittenForm {
  const char* Description;
  std::function<void(THalvernXMLPreferences&)> Write;
  const char* Text;
};

// Text forms: integers in decimal, booleans as 1 and 0. Floats and currency use a decimal comma,
// and large floats use E notation. Currency -15000 ten-thousandths gives "-1,5". Dates are ISO
// 8601 with milliseconds and Z, with the year padded to four digits. GUIDs are upper case in
// braces. Colors are decimal, for example 0x00FF8000 as 16744448. A font is written as name, size,
// $hex color and its styles in a fixed order.
TEST(XMLPreferencesValues, EachTypeIsWrittenInItsTextForm) {
  const TWrittenForm forms[] = {
      {"Integer", [](auto& s) { s.WriteInteger("V", -2147483647 - 1); }, "-2147483648"},
      {"BooleanTrue", [](auto& s) { s.WriteBoolean("V", true); }, "1"},
      {"BooleanFalse", [](auto& s) { s.WriteBoolean("V", false); }, "0"},
      {"Char", [](auto& s) { s.WriteChar("V", u'€'); }, "€"},
      {"FloatRegional", [](auto& s) { s.WriteFloat("V", -0.125); }, "-0,125"},
      {"FloatExponent", [](auto& s) { s.WriteFloat("V", 1e20); }, "1E20"},
      {"Currency", [](auto& s) { s.WriteCurrency("V", TCurrency{-15000}); }, "-1,5"},
      {"DateTime", [](auto& s) { s.WriteDateTime("V", Moment(2024, 3, 5, 14, 7, 9, 42)); },
       "2024-03-05T14:07:09.042Z"},
      {"DateOnly", [](auto& s) { s.WriteDateTime("V", Moment(987, 12, 31, 0, 0, 0, 0)); },
       "0987-12-31T00:00:00.000Z"},
      {"Guid",
       [](auto& s) { s.WriteGuid("V", *TGUID::Parse("{0a0b0c0d-1a1b-2a2b-3a3b-4a4b4c4d4e4f}")); },
       "{0A0B0C0D-1A1B-2A2B-3A3B-4A4B4C4D4E4F}"},
      {"Color", [](auto& s) { s.WriteColor("V", 0x00FF8000); }, "16744448"},
      {"FontWithoutStyle",
       [](auto& s) {
         TFont font;
         font.Name = "Courier New";
         font.Color = static_cast<TColor>(0xFF000005);
         s.WriteFont("V", font);
       },
       "Courier New, 8, $FF000005, []"},
      {"FontWithAllStyles",
       [](auto& s) {
         TFont font;
         font.Style = fsStrikeOut | fsUnderline | fsItalic | fsBold;
         s.WriteFont("V", font);
       },
       "Tahoma, 8, $0, [Bold,Italic,Underline,StrikeOut]"},
  };
  // Each form is written to a fresh in-memory store, so earlier entries cannot be matched by
  // StoredText.
  for (const TWrittenForm& form : forms) {
    THalvernXMLPreferences store("", true);
    form.Write(store);
    EXPECT_EQ(StoredText(store), form.Text) << form.Description;
  }
}

// The string form shows the milliseconds are kept, and the typed read restores the exact
// TDateTime.
TEST(XMLPreferencesValues, DateTimeOf5March2024RoundTrips) {
  THalvernXMLPreferences store("", true);
  const TDateTime moment = Moment(2024, 3, 5, 14, 7, 9, 42);
  store.WriteDateTime("V", moment);
  EXPECT_EQ(store.ReadString("V", ""), "2024-03-05T14:07:09.042Z");
  EXPECT_EQ(store.ReadDateTime("V", 0), moment);
}

// Each text is saved under its index name, "T0" to "T5", and read back by a second store from the
// file. Line breaks, CR, tabs, quotes, markup characters, leading and trailing blanks and non-BMP
// characters must all survive.
TEST(XMLPreferencesValues, StringsSurviveSaveAndLoadUnchanged) {
  const std::string texts[] = {
      "",
      "line one\nline two\r\n\ttabbed",
      "quotes \" and ' and <tags> & entities &amp;",
      "Grüße, 日本語, 😀",
      "  leading and trailing blanks  ",
      // Unpaired surrogates, as the complemented text of "€" or "–" holds them.
      "\xED\xA0\x80 and \xED\xBF\xBF",
  };
  TTempFolder folder;
  const std::string file_name = folder.File("strings.xml");
  {
    // True starts empty. The destructor at the closing brace saves the file before the second
    // store loads it.
    THalvernXMLPreferences store(file_name, true);
    for (size_t i = 0; i < std::size(texts); ++i)
      store.WriteString("T" + std::to_string(i), texts[i]);
  }
  THalvernXMLPreferences store(file_name, false);
  for (size_t i = 0; i < std::size(texts); ++i) {
    EXPECT_EQ(store.ReadString("T" + std::to_string(i), "<default>"), texts[i]) << i;
  }
}

// A typed read of an empty Value and a read of a missing attribute both return the caller's
// default, for every type except strings.
TEST(XMLPreferencesValues, MissingEntryOrValueAttributeGivesEveryDefault) {
  TTempFolder folder;
  // "V" exists but has no "Value"; "Missing" does not exist at all.
  const auto store = StoreWithValue(folder, "");
  WriteFileText(folder.File("novalue.xml"), PreferencesFile("  <Entry Name=\"V\"/>\n"));
  // The entry exists but has no Value attribute at all.
  THalvernXMLPreferences no_value(folder.File("novalue.xml"), false);
  // Both stores run the same checks: the entry without Value and the entry whose Value is empty,
  // each also with a name that does not exist.
  for (THalvernXMLPreferences* s : {&no_value, store.get()}) {
    for (const char* name : {"V", "Missing"}) {
      EXPECT_EQ(s->ReadInteger(name, 17), 17) << name;
      EXPECT_TRUE(s->ReadBoolean(name, true)) << name;
      EXPECT_FALSE(s->ReadBoolean(name, false)) << name;
      EXPECT_EQ(s->ReadChar(name, u'd'), u'd') << name;
      EXPECT_EQ(s->ReadFloat(name, 2.5), 2.5) << name;
      EXPECT_EQ(s->ReadCurrency(name, TCurrency{99}), TCurrency{99}) << name;
      EXPECT_EQ(s->ReadDateTime(name, 3.25), 3.25) << name;
      EXPECT_EQ(s->ReadGuid(name, kFileID), kFileID) << name;
      EXPECT_EQ(s->ReadColor(name, 0x123456), 0x123456) << name;
    }
  }
  // An empty "Value" is a value for strings; a missing one is not.
  EXPECT_EQ(store->ReadString("V", "d"), "");
  EXPECT_EQ(no_value.ReadString("V", "d"), "d");
  EXPECT_EQ(store->ReadString("Missing", "d"), "d");
}

struct TIntegerCase {
  const char* Text;
  int32_t Expected;  // when it converts
  bool Converts;
};

// Surrounding blanks are allowed and "$" marks hex, so "$FF" is 255. A decimal comma, trailing
// letters and 2147483648, which is one above the int32 maximum, all raise. ReadColor and
// ReadBoolean use the same conversion.
TEST(XMLPreferencesValues, IntegerTextConvertsOrRaisesAConversionError) {
  const TIntegerCase cases[] = {
      {"8100", 8100, true},
      {"-5", -5, true},
      {" 42 ", 42, true},
      {"$FF", 255, true},
      {"2147483647", 2147483647, true},
      {"abc", 0, false},
      {"1,5", 0, false},
      {"2147483648", 0, false},
      {"12abc", 0, false},
  };
  for (const TIntegerCase& c : cases) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, c.Text);
    if (c.Converts) {
      EXPECT_EQ(store->ReadInteger("V", 0), c.Expected) << c.Text;
      // The same text read as a color gives the same number.
      EXPECT_EQ(store->ReadColor("V", 0), c.Expected) << c.Text;
    } else {
      EXPECT_THROW(store->ReadInteger("V", 0), EConvertError) << c.Text;
      EXPECT_THROW(store->ReadBoolean("V", false), EConvertError) << c.Text;
    }
  }
}

// Booleans are read as integers and tested in the low byte. 256 is 0x100, whose low byte is 0, so
// false. 257 leaves 1, true. -1 leaves 0xFF, true.
TEST(XMLPreferencesValues, BooleanIsTrueWhenTheLowEightBitsAreNotZero) {
  const std::pair<const char*, bool> cases[] = {
      {"2", true}, {"0", false}, {"1", true}, {"-1", true}, {"256", false}, {"257", true},
  };
  for (const auto& [text, expected] : cases) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, text);
    EXPECT_EQ(store->ReadBoolean("V", !expected), expected) << text;
  }
}

// Currency keeps four decimals and rounds to nearest. -1,23456 is -12345.6 ten-thousandths and
// becomes -12346. 12,34567 is 123456.7 and becomes 123457. "1E3" is 1000, so 10000000.
TEST(XMLPreferencesValues, FloatAndCurrencyUseTheRegionalFormat) {
  const struct {
    const char* Text;
    double Float;
    int64_t TenThousandths;
  } cases[] = {
      {"1,5", 1.5, 15000},
      {"-1,23456", -1.23456, -12346},
      {"12,34567", 12.34567, 123457},
      {"1E3", 1000, 10000000},
  };
  for (const auto& c : cases) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, c.Text);
    EXPECT_DOUBLE_EQ(store->ReadFloat("V", 0), c.Float) << c.Text;
    EXPECT_EQ(store->ReadCurrency("V", TCurrency{}).TenThousandths, c.TenThousandths) << c.Text;
  }
  // A dot as separator, words and trailing characters raise for both readers rather than giving
  // the default.
  for (const char* bad : {"1.5.5", "zwei", "1,5x"}) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, bad);
    EXPECT_THROW(store->ReadFloat("V", 0), EConvertError) << bad;
    EXPECT_THROW(store->ReadCurrency("V", TCurrency{}), EConvertError) << bad;
  }
}

// Writing currency as float text and reading it back keeps these amounts exact, the largest being
// 99999999 ten-thousandths.
TEST(XMLPreferencesValues, CurrencyRoundTripsThroughItsFloatText) {
  THalvernXMLPreferences store("", true);
  for (const int64_t amount : {int64_t{0}, int64_t{1}, int64_t{-123456789}, int64_t{99999999}}) {
    store.WriteCurrency("V", TCurrency{amount});
    EXPECT_EQ(store.ReadCurrency("V", TCurrency{}).TenThousandths, amount);
  }
}

// Only the first character of the text counts. "ä" and "€" are multi-byte in UTF-8 but still come
// back as one char16_t.
TEST(XMLPreferencesValues, CharIsTheFirstCharacterOfTheText) {
  const std::pair<const char*, char16_t> cases[] = {{"x", u'x'}, {"xyz", u'x'}, {"ä", u'ä'}};
  for (const auto& [text, expected] : cases) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, text);
    EXPECT_EQ(store->ReadChar("V", u'?'), expected) << text;
  }
  THalvernXMLPreferences store("", true);
  store.WriteChar("V", u'€');
  EXPECT_EQ(store.ReadChar("V", u'?'), u'€');
}

// Unlike integers or floats, a GUID that does not parse gives the default and raises nothing.
// Braces are required, lower-case hex is accepted, and one non-hex digit is enough to fail.
TEST(XMLPreferencesValues, GuidTextThatDoesNotConvertGivesTheDefault) {
  const TGUID parsed = *TGUID::Parse("{0A0B0C0D-1A1B-2A2B-3A3B-4A4B4C4D4E4F}");
  const std::pair<const char*, TGUID> cases[] = {
      {"{0a0b0c0d-1a1b-2a2b-3a3b-4a4b4c4d4e4f}", parsed},
      {"{0A0B0C0D-1A1B-2A2B-3A3B-4A4B4C4D4E4F}", parsed},
      {"0A0B0C0D-1A1B-2A2B-3A3B-4A4B4C4D4E4F", kFileID},
      {"{0A0B0C0D-1A1B-2A2B-3A3B-4A4B4C4D4E4G}", kFileID},
      {"kein GUID", kFileID},
  };
  for (const auto& [text, expected] : cases) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, text);
    EXPECT_EQ(store->ReadGuid("V", kFileID), expected) << text;
  }
}

struct TDateTimeCase {
  const char* Text;
  TDateTime Expected;
};

// Date and time parts are taken from fixed character positions, and missing trailing parts default
// to zero. An offset such as +01:00 is ignored, so -05:00 still gives 14:07. ".5" yields 5 ms, not
// 500. Without a final Z or offset the milliseconds are dropped. An unreadable seconds or
// milliseconds field becomes 0. Both 0000-00-00 and 1899-12-30 give 0. Six hours into 1899-12-29
// gives -1.25.
TEST(XMLPreferencesValues, DateTimeIsReadFromFixedPlaces) {
  const TDateTimeCase cases[] = {
      {"2024-03-05T14:07:09.042Z", Moment(2024, 3, 5, 14, 7, 9, 42)},
      {"2024-03-05", Moment(2024, 3, 5, 0, 0, 0, 0)},
      {"2024", Moment(2024, 1, 1, 0, 0, 0, 0)},
      {"2024-03-05T14:07", Moment(2024, 3, 5, 14, 7, 0, 0)},
      {"2024-03-05T14:07:09", Moment(2024, 3, 5, 14, 7, 9, 0)},
      {"2024-03-05T14:07:09Z", Moment(2024, 3, 5, 14, 7, 9, 0)},
      {"2024-03-05T14:07:09.5+01:00", Moment(2024, 3, 5, 14, 7, 9, 5)},
      {"2024-03-05T14:07:09.042-05:00", Moment(2024, 3, 5, 14, 7, 9, 42)},
      {"2024-03-05T14:07:09.042", Moment(2024, 3, 5, 14, 7, 9, 0)},    // no end mark
      {"2024-03-05T14:07:xx.042Z", Moment(2024, 3, 5, 14, 7, 0, 42)},  // bad seconds
      {"2024-03-05T14:07:09.abcZ", Moment(2024, 3, 5, 14, 7, 9, 0)},   // bad milliseconds
      {"0000-00-00T00:00:00.000Z", 0},
      {"1899-12-30T00:00:00.000Z", 0},
      {"1899-12-29T06:00:00.000Z", -1.25},
  };
  for (const TDateTimeCase& c : cases) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, c.Text);
    EXPECT_EQ(store->ReadDateTime("V", 99), c.Expected) << c.Text;
  }
  // An unreadable year, month, day, hour or minute raises. So do the out-of-range month 13, the
  // non-existent 30 February and a year followed by nothing.
  for (const char* bad : {"20x4-03-05", "2024-0a-05", "2024-03-x5", "2024-03-05T1x:07",
                          "2024-03-05T14:x7", "2024-13-05", "2024-02-30", "2024-"}) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, bad);
    EXPECT_THROW(store->ReadDateTime("V", 0), EConvertError) << bad;
  }
}

// Binary values are written as Base64 element content, not as a Value attribute, which is why
// ReadString finds no string. The empty input gives an empty element and reads back zero bytes.
TEST(XMLPreferencesValues, BinaryIsBase64ContentOfTheEntry) {
  // The test vectors of RFC 4648.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xFF\xFE", 3), "AP/+"},
  };
  for (const auto& [bytes, base64] : vectors) {
    THalvernXMLPreferences store("", true);
    // The size argument is int32_t, so the size_t length is cast down.
    store.WriteBinary("B", bytes.data(), static_cast<int32_t>(bytes.size()));
    const std::string text = StreamText(*store.AsStream());
    EXPECT_NE(text.find("<Entry Name=\"B\">" + base64 + "</Entry>"), std::string::npos) << text;
    char buffer[16] = {};
    EXPECT_EQ(store.ReadBinary("B", buffer, sizeof buffer), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
    EXPECT_EQ(store.ReadString("B", "none"), "none");  // no "Value" text
  }
}

// Whitespace and line breaks inside the content are skipped when decoding. The buffer size caps
// the bytes returned. A missing entry gives 0. A character outside the Base64 alphabet or a length
// that is not a multiple of four raises.
TEST(XMLPreferencesValues, BinaryReadStopsAtTheBufferAndRejectsBadText) {
  TTempFolder folder;
  WriteFileText(folder.File("binary.xml"),
                PreferencesFile("  <Entry Name=\"Wrapped\">\n    Zm9v\n    YmFy\n  </Entry>\n"
                                "  <Entry Name=\"Bad\">Zm9v!</Entry>\n"
                                "  <Entry Name=\"Short\">Zm9vY</Entry>\n"));
  THalvernXMLPreferences store(folder.File("binary.xml"), false);
  char buffer[4] = {};
  // With a limit of 3, only the first three of the six bytes are copied and 3 is returned.
  EXPECT_EQ(store.ReadBinary("Wrapped", buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "foo");
  EXPECT_EQ(store.ReadBinary("Missing", buffer, sizeof buffer), 0);
  // "!" is not a Base64 character, so the read raises instead of returning a partial count.
  EXPECT_THROW(store.ReadBinary("Bad", buffer, sizeof buffer), EConvertError);
  // Five characters do not form whole groups of four.
  EXPECT_THROW(store.ReadBinary("Short", buffer, sizeof buffer), EConvertError);
}

struct TFontCase {
  const char* Text;
  TFont Expected;
};

TFont Font(const char* name, int32_t size, TColor color, uint8_t style) {
  TFont font;
  font.Name = name;
  font.Size = size;
  font.Color = color;
  font.Style = style;
  return font;
}

// Parts are separated by commas or semicolons and trimmed. The color is decimal or $hex. Styles
// sit in square or round brackets and are matched without letter case. Unknown style names are
// ignored. A part that is empty, missing or unreadable leaves that field of the passed font as it
// was, while empty brackets clear the style.
TEST(XMLPreferencesValues, FontTextSetsThePartsThatAreGiven) {
  // Every read starts from Font("Start", 9, 1, fsUnderline).
  const TFontCase cases[] = {
      {"Arial, 12, $FF, [Bold,Italic]", Font("Arial", 12, 0xFF, fsBold | fsItalic)},
      {"Arial;12;255;(underline; STRIKEOUT)", Font("Arial", 12, 255, fsUnderline | fsStrikeOut)},
      {"  Arial  ,  12  ", Font("Arial", 12, 1, fsUnderline)},
      {"Arial, x, y", Font("Arial", 9, 1, fsUnderline)},
      {", , , ", Font("Start", 9, 1, fsUnderline)},
      {"Arial, 12, $FF000005, []", Font("Arial", 12, static_cast<TColor>(0xFF000005), 0)},
      {"Arial, 12, 0, [Bold, Fancy]", Font("Arial", 12, 0, fsBold)},
      {"", Font("Start", 9, 1, fsUnderline)},
  };
  // Each case starts from the same font, so the expected values show which fields the text
  // replaced.
  for (const TFontCase& c : cases) {
    TTempFolder folder;
    const auto store = StoreWithValue(folder, c.Text);
    TFont font = Font("Start", 9, 1, fsUnderline);
    store->ReadFont("V", font);
    EXPECT_EQ(font, c.Expected) << c.Text;
  }
  THalvernXMLPreferences store("", true);
  TFont font = Font("Start", 9, 1, fsUnderline);
  // A missing entry leaves the font unchanged, because ReadFont has no default argument.
  store.ReadFont("Missing", font);
  EXPECT_EQ(font, Font("Start", 9, 1, fsUnderline));
}

// Writing and reading back keep name, size, a color with the high byte set and two style flags.
TEST(XMLPreferencesValues, FontRoundTrips) {
  THalvernXMLPreferences store("", true);
  const TFont written =
      Font("Segoe UI", 11, static_cast<TColor>(0x80000008), fsItalic | fsStrikeOut);
  store.WriteFont("F", written);
  TFont read;
  store.ReadFont("F", read);
  EXPECT_EQ(read, written);
}

}  // namespace
