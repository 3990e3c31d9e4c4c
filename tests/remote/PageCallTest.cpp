// The page call's codec: the bytes of an index, a content and a home call,
// written down by hand from the layout of the value list (a count, then per
// value a type tag and the value, strings as UTF-16 code units), in both
// directions; round trips through the wire form; and the lists the decoder
// refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernStreamWriter.h"
#include "remote/FRLPageCall.h"
#include "remote/HalvernClasses.h"
#include "support/ByteHelpers.h"

// A call in failure messages: its values in list order.
void PrintTo(const TFRLPageCall& c, std::ostream* out) {
  *out << "{type " << int{c.RequestType} << ", format " << int{c.Format} << ", kinds "
       << int{c.ContentType} << "/" << int{c.DetailType} << ", items " << c.Items << ", \""
       << c.Identifier << "\", dates " << c.StartDate << ".." << c.EndDate << ", day " << c.StartDay
       << ", days " << c.Days << ", week " << c.Week << ", \"" << c.FileText << "\", \""
       << c.Category << "\", \"" << c.App << "\", \"" << c.ETag << "\", \"" << c.User1 << "\", \""
       << c.Password1 << "\", \"" << c.Key1 << "\", \"" << c.User2 << "\", \"" << c.Password2
       << "\", \"" << c.Key2 << "\", \"" << c.Team << "\", \"" << c.Debug << "\"}";
}

namespace {

// The queue's fields as they go over the wire inside a request.
TBytes BytesOf(THalvernRemoteParamsQueue& queue) {
  // The writer puts the queue's count of values first and then each value with its tag, so the
  // result can be compared byte for byte with the hand-written lists below, which all open with
  // that count.
  return WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&queue); });
}

// Does the reverse of BytesOf by filling the given queue from the bytes. Besides decoding the
// golden lists, it builds the list that is cut short in the refusal cases, so a queue can be
// filled from a count that does not match the call.
void ReadQueue(const TBytes& bytes, THalvernRemoteParamsQueue& queue) {
  auto stream = StreamOf(bytes);
  THalvernStreamReader reader(*stream);
  reader.ReadObjectProperties(queue);
}

// Starts from a fresh, empty queue, so the leading count and the bytes hold only this call's
// values.
TBytes Encoded(const TFRLPageCall& call) {
  THalvernRemoteParamsQueue queue;
  FRLEncodePageCall(call, queue);
  return BytesOf(queue);
}

// --- the bytes, written down by hand --------------------------------------------------
//
// Tags: 0A Byte, 0B Word, 08 LongInt, 11 DateTime, 12 String. A String is
// its count of UTF-16 code units (4 bytes) and the units, little-endian.
// 46356.5 is 0x40E6A29000000000 as a binary64, 46363.0 0x40E6A36000000000.

TFRLPageCall IndexCall() {
  // Sets only what an index call carries. DetailType, Items, Identifier and Category keep their
  // defaults, because an index leaves them off the wire.
  TFRLPageCall call;
  call.RequestType = rtIndex;
  call.Format = ctHTML;
  call.ContentType = ctClass;
  // Has a fraction, so a date codec that dropped the time of day would change the bytes.
  call.StartDate = 46356.5;
  call.EndDate = 46363.0;
  // Goes out as the LongInt -999 (08 19 FC FF FF), as kIndexBytes records.
  call.StartDay = kFRLNoStartDay;
  call.Days = 1;
  call.Week = 65535;  // week -1
  call.FileText = "{F}";
  call.App = "a";
  call.User1 = "u";
  call.Password1 = "p";
  // Two UTF-8 bytes become one UTF-16 unit (E4 00) with the count 1, which shows that a string's
  // count is in code units, not in source bytes.
  call.Team = "\xC3\xA4";  // "ä"
  return call;
}

// 19 values: the command, whose count 0C is 12 code units, and 18 fields. It has no Category
// between the file text and App, so the index list differs from the content list in more than its
// head.
const TBytes kIndexBytes = Concat({
    Hex("13 00 00 00"),  // 19 values
    Hex("12 0C 00 00 00 47 00 65 00 74 00 49 00 6E 00 64 00 65 00 78 00 50 00 61 00 67 00 65 00"),
    Hex("0A 01"),                             // Format ctHTML
    Hex("0A 04"),                             // ContentType ctClass
    Hex("11 00 00 00 00 90 A2 E6 40"),        // StartDate 46356.5
    Hex("11 00 00 00 00 60 A3 E6 40"),        // EndDate 46363.0
    Hex("08 19 FC FF FF"),                    // StartDay -999
    Hex("0B 01 00"),                          // Days 1
    Hex("0B FF FF"),                          // Week 65535
    Hex("12 03 00 00 00 7B 00 46 00 7D 00"),  // "{F}"
    Hex("12 01 00 00 00 61 00"),              // App "a"
    Hex("12 00 00 00 00"),                    // ETag
    Hex("12 01 00 00 00 75 00"),              // User1 "u"
    Hex("12 01 00 00 00 70 00"),              // Password1 "p"
    Hex("12 00 00 00 00"),                    // Key1
    Hex("12 00 00 00 00"),                    // User2
    Hex("12 00 00 00 00"),                    // Password2
    Hex("12 00 00 00 00"),                    // Key2
    Hex("12 01 00 00 00 E4 00"),              // Team "ä"
    Hex("12 00 00 00 00"),                    // Debug
});

// Every field gets its own non-empty value, so a field written at the wrong place in the order
// shows up as a byte mismatch. EndDate is left at 0 to show that an unset date is still written.
TFRLPageCall ContentCall() {
  TFRLPageCall call;
  call.RequestType = rtContent;
  call.Format = ctXML;
  call.ContentType = ctClass;
  call.DetailType = ctTeacher;
  // 4464 is 0x1170, which the Word writes little-endian as 70 11.
  call.Items = 4464;
  // Two code units, 35 00 and E4 00, so the count is 2, not the 3 bytes of the UTF-8 text.
  call.Identifier = "5\xC3\xA4";  // "5ä"
  call.StartDate = 46356.5;
  call.StartDay = 3;
  call.Days = 7;
  call.Week = 2;
  call.FileText = "{F}";
  call.Category = "c";
  call.ETag = "e1";
  call.User1 = "u1";
  call.Password1 = "p1";
  call.Key1 = "k1";
  call.User2 = "u2";
  call.Password2 = "p2";
  call.Key2 = "k2";
  // Becomes the surrogate pair D834 DD1E, which is written as 34 D8 1E DD with the count 2.
  call.Team = "\xF0\x9D\x84\x9E";  // U+1D11E, two UTF-16 code units
  call.Debug = "d";
  return call;
}

// 23 values: the index's 19 plus DetailType, Items, Identifier and Category, each at its own place
// in the order.
const TBytes kContentBytes = Concat({
    Hex("17 00 00 00"),  // 23 values
    Hex("12 0E 00 00 00 47 00 65 00 74 00 43 00 6F 00 6E 00 74 00 65 00 6E 00 74 00 "
        "50 00 61 00 67 00 65 00"),           // "GetContentPage"
    Hex("0A 02"),                             // Format ctXML
    Hex("0A 04"),                             // ContentType ctClass
    Hex("0A 05"),                             // DetailType ctTeacher
    Hex("0B 70 11"),                          // Items 4464
    Hex("12 02 00 00 00 35 00 E4 00"),        // Identifier "5ä"
    Hex("11 00 00 00 00 90 A2 E6 40"),        // StartDate 46356.5
    Hex("11 00 00 00 00 00 00 00 00"),        // EndDate 0
    Hex("08 03 00 00 00"),                    // StartDay 3
    Hex("0B 07 00"),                          // Days 7
    Hex("0B 02 00"),                          // Week 2
    Hex("12 03 00 00 00 7B 00 46 00 7D 00"),  // "{F}"
    Hex("12 01 00 00 00 63 00"),              // Category "c"
    Hex("12 00 00 00 00"),                    // App
    Hex("12 02 00 00 00 65 00 31 00"),        // ETag "e1"
    Hex("12 02 00 00 00 75 00 31 00"),        // User1 "u1"
    Hex("12 02 00 00 00 70 00 31 00"),        // Password1 "p1"
    Hex("12 02 00 00 00 6B 00 31 00"),        // Key1 "k1"
    Hex("12 02 00 00 00 75 00 32 00"),        // User2 "u2"
    Hex("12 02 00 00 00 70 00 32 00"),        // Password2 "p2"
    Hex("12 02 00 00 00 6B 00 32 00"),        // Key2 "k2"
    Hex("12 02 00 00 00 34 D8 1E DD"),        // Team U+1D11E
    Hex("12 01 00 00 00 64 00"),              // Debug "d"
});

// A home call carries only strings, so nothing in it depends on a format, a kind or a period.
TFRLPageCall HomeCall() {
  TFRLPageCall call;
  call.RequestType = rtHome;
  call.App = "a";
  call.ETag = "e";
  call.User1 = "u";
  call.Password1 = "p";
  call.Key1 = "k";
  call.Debug = "d";
  return call;
}

// No Byte, Word, LongInt or DateTime tag appears here: the command and six strings make 7 values.
const TBytes kHomeBytes = Concat({
    Hex("07 00 00 00"),  // 7 values
    Hex("12 0B 00 00 00 47 00 65 00 74 00 48 00 6F 00 6D 00 65 00 50 00 61 00 67 00 65 00"),
    Hex("12 01 00 00 00 61 00"),  // App "a"
    Hex("12 01 00 00 00 65 00"),  // ETag "e"
    Hex("12 01 00 00 00 75 00"),  // User1 "u"
    Hex("12 01 00 00 00 70 00"),  // Password1 "p"
    Hex("12 01 00 00 00 6B 00"),  // Key1 "k"
    Hex("12 01 00 00 00 64 00"),  // Debug "d"
});

// Call is a function rather than a value, so each test builds its own fresh call. Bytes points at
// the namespace constants, which outlive the suite.
struct TGoldenCase {
  const char* Name;
  TFRLPageCall (*Call)();
  const TBytes* Bytes;
};
// Names the case in gtest output instead of printing the whole struct.
void PrintTo(const TGoldenCase& c, std::ostream* out) {
  *out << c.Name;
}

class PageCallGolden : public testing::TestWithParam<TGoldenCase> {};

TEST_P(PageCallGolden, EncodesToTheBytesWrittenDownByHand) {
  // Compares against the bytes the writer produces from the encoded queue, not against the queue
  // itself.
  EXPECT_EQ(Encoded(GetParam().Call()), *GetParam().Bytes);
}

TEST_P(PageCallGolden, DecodesTheBytesWrittenDownByHand) {
  THalvernRemoteParamsQueue queue;
  ReadQueue(*GetParam().Bytes, queue);
  // Decodes from a queue read off the golden bytes, so the reader and the decoder are checked
  // together.
  EXPECT_EQ(FRLDecodePageCall(queue), GetParam().Call());
  // A decoder that left a value behind could still return an equal call. Only the empty queue
  // shows that it took exactly its own values.
  EXPECT_EQ(queue.Size(), 0) << "the call took every value of its list";
}

// The name generator gives the tests the names Index, Content and Home in place of numbers.
INSTANTIATE_TEST_SUITE_P(Calls, PageCallGolden,
                         testing::Values(TGoldenCase{"Index", IndexCall, &kIndexBytes},
                                         TGoldenCase{"Content", ContentCall, &kContentBytes},
                                         TGoldenCase{"Home", HomeCall, &kHomeBytes}),
                         [](const auto& info) { return std::string(info.param.Name); });

// An index page has no detail type, items, identifier or category, and a
// home page carries neither period nor format: what a command does not
// carry does not reach the wire.
TEST(PageCall, ValuesACommandDoesNotCarryAreLeftOut) {
  // Fields that an index does not carry are set to non-default values; the bytes must still equal
  // kIndexBytes.
  TFRLPageCall index = IndexCall();
  index.DetailType = ctRoom;
  index.Items = 9;
  index.Identifier = "x";
  index.Category = "y";
  EXPECT_EQ(Encoded(index), kIndexBytes);

  // The same for home, with a format, a kind, a date, a number and strings it does not carry.
  TFRLPageCall home = HomeCall();
  home.Format = ctJSON;
  home.ContentType = ctRoom;
  home.StartDate = 46356.5;
  home.StartDay = 1;
  home.FileText = "{F}";
  home.User2 = "u2";
  home.Team = "t";
  EXPECT_EQ(Encoded(home), kHomeBytes);
}

TEST(PageCall, ALoginIsNoPageCallAndAddsNothing) {
  TFRLPageCall call = IndexCall();
  call.RequestType = rtLogin;
  THalvernRemoteParamsQueue queue;
  // rtLogin is a request type but no page call, so the encoder refuses it.
  EXPECT_THROW(FRLEncodePageCall(call, queue), EFRLPageCallError);
  // The refusal comes before any value is pushed, so the caller's queue is not left half filled.
  EXPECT_EQ(queue.Size(), 0);
}

// --- round trips -----------------------------------------------------------------------

struct TRoundTripCase {
  const char* Name;
  TFRLPageCall Call;
};
void PrintTo(const TRoundTripCase& c, std::ostream* out) {
  *out << c.Name;
}

// Takes the call by value, applies the edit and returns the copy, so a case can be built from a
// base call inside the Values list without changing the base.
TFRLPageCall Edited(TFRLPageCall call, void (*edit)(TFRLPageCall&)) {
  edit(call);
  return call;
}

class PageCallRoundTrip : public testing::TestWithParam<TRoundTripCase> {};

// Encoded, written as a request writes its queue, read back and decoded:
// the same call.
TEST_P(PageCallRoundTrip, ComesBackThroughTheWireUnchanged) {
  THalvernRemoteParamsQueue sent;
  // Encodes, writes the queue to bytes, reads them into a second queue and decodes that, so every
  // codec and stream step lies on the path.
  FRLEncodePageCall(GetParam().Call, sent);
  THalvernRemoteParamsQueue received;
  ReadQueue(BytesOf(sent), received);
  EXPECT_EQ(FRLDecodePageCall(received), GetParam().Call);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, PageCallRoundTrip,
    testing::Values(
        TRoundTripCase{"DefaultContent", TFRLPageCall{}}, TRoundTripCase{"Index", IndexCall()},
        TRoundTripCase{"Content", ContentCall()}, TRoundTripCase{"Home", HomeCall()},
        TRoundTripCase{"WidestNumbers", Edited(ContentCall(),
                                               [](TFRLPageCall& c) {
                                                 // Items and Days at the Word's top, kFRLAllWeeks,
                                                 // and the lowest LongInt check that no number is
                                                 // narrowed or loses its sign on the way.
                                                 c.Items = 65535;
                                                 c.Days = 65535;
                                                 c.Week = kFRLAllWeeks;
                                                 c.StartDay = std::numeric_limits<int32_t>::min();
                                                 // Dates with fractions and far from the present
                                                 // check that the binary64 comes back bit for bit.
                                                 c.StartDate = -693593.75;  // year 1
                                                 c.EndDate = 2958465.999988426;
                                               })},
        TRoundTripCase{"LastFormatAndKinds", Edited(ContentCall(),
                                                    [](TFRLPageCall& c) {
                                                      // Values that the decoder's range checks must still
                                                      // accept, together with the highest LongInt for
                                                      // StartDay.
                                                      c.Format = ctJSON;
                                                      c.ContentType = cxmlChanges;
                                                      c.DetailType = cxmlChanges;
                                                      c.StartDay =
                                                          std::numeric_limits<int32_t>::max();
                                                    })},
        TRoundTripCase{"NativeIndex", Edited(IndexCall(),
                                             [](TFRLPageCall& c) {
                                               // A native format and kind on an index call, which
                                               // carries ContentType but no DetailType.
                                               c.Format = ctNative;
                                               c.ContentType = ctNativeContent;
                                             })},
        TRoundTripCase{"TextsThatLookLikeSyntax", Edited(ContentCall(),
                                                         [](TFRLPageCall& c) {
                                                           // Characters that would mean something in a text
                                                           // syntax come back as they are, because each string
                                                           // travels with its count.
                                                           c.Identifier = "a&b=c \"d\" %41+";
                                                           // 3000 units (0x0BB8) need more than the low byte of
                                                           // the 4-byte count.
                                                           c.Password1 = std::string(3000, 'x');
                                                           c.Category =
                                                               "Gr\xC3\xBC\xC3\x9F"
                                                               "e";  // "Grüße"
                                                           // A command name inside the Debug value is read as a
                                                           // string only, never as a command.
                                                           c.Debug = "GetIndexPage";
                                                         })}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- lists that are no page call ---------------------------------------------------------

struct TRefusalCase {
  const char* Name;
  // Pushes values straight into the queue, so lists that the encoder would never produce can be
  // built.
  void (*Fill)(THalvernRemoteParamsQueue& queue);
  // The exact text of the error, compared with what().
  const char* Message;
};
void PrintTo(const TRefusalCase& c, std::ostream* out) {
  *out << c.Name;
}

class PageCallRefusals : public testing::TestWithParam<TRefusalCase> {};

TEST_P(PageCallRefusals, RaiseWithTheReason) {
  THalvernRemoteParamsQueue queue;
  GetParam().Fill(queue);
  try {
    // Only EFRLPageCallError is caught; any other exception fails the test as thrown.
    FRLDecodePageCall(queue);
    FAIL() << "decoded";
  } catch (const EFRLPageCallError& error) {
    EXPECT_STREQ(error.what(), GetParam().Message);
  }
}

// Shared by every case where a value is missing or has the wrong tag.
constexpr const char* kIncomplete = "Die Werteliste der Anfrage ist unvollständig oder falsch.";

INSTANTIATE_TEST_SUITE_P(
    Lists, PageCallRefusals,
    testing::Values(TRefusalCase{"Empty", [](THalvernRemoteParamsQueue&) {}, kIncomplete},
                    TRefusalCase{"CommandNotAString",
                                 [](THalvernRemoteParamsQueue& q) { q.PushByte(1); }, kIncomplete},
                    TRefusalCase{
                        "UnknownCommand",
                        [](THalvernRemoteParamsQueue& q) { q.PushString("GetEverything"); },
                        "Der Befehl \"GetEverything\" ist nicht bekannt."},
                    TRefusalCase{"CommandInOtherCase",
                                 [](THalvernRemoteParamsQueue& q) { q.PushString("getindexpage"); },
                                 "Der Befehl \"getindexpage\" ist nicht bekannt."},
                    TRefusalCase{"ContentCutAfterFormat",
                                 [](THalvernRemoteParamsQueue& q) {
                                   // The list ends after Format.
                                   q.PushString("GetContentPage");
                                   q.PushByte(1);
                                 },
                                 kIncomplete},
                    TRefusalCase{"ContentWithoutItsLastValue",
                                 [](THalvernRemoteParamsQueue& q) {
                                   // 22 values: the content bytes without the count and Debug.
                                   const TBytes values(kContentBytes.begin() + 4,
                                                       kContentBytes.end() - 7);
                                   // The count 16 is 22. The 7 bytes dropped are Debug "d": a tag,
                                   // a 4-byte count and one unit. Skipping 4 bytes drops the
                                   // original count 17.
                                   ReadQueue(Concat({Hex("16 00 00 00"), values}), q);
                                 },
                                 kIncomplete},
                    TRefusalCase{"LongIntWhereTheIdentifierBelongs",
                                 [](THalvernRemoteParamsQueue& q) {
                                   // Format 1, ContentType 4, DetailType 0 and Items 0 are
                                   // correct. The LongInt then stands where the Identifier string
                                   // belongs, and a wrong tag reads as incomplete.
                                   q.PushString("GetContentPage");
                                   q.PushByte(1);
                                   q.PushByte(4);
                                   q.PushByte(0);
                                   q.PushWord(0);
                                   q.PushLongInt(5);
                                 },
                                 kIncomplete},
                    TRefusalCase{"WordWhereTheFormatBelongs",
                                 [](THalvernRemoteParamsQueue& q) {
                                   q.PushString("GetIndexPage");
                                   // A Word where a Byte belongs is refused even though the value
                                   // would fit.
                                   q.PushWord(1);
                                 },
                                 kIncomplete},
                    TRefusalCase{"FormatOutOfRange",
                                 [](THalvernRemoteParamsQueue& q) {
                                   q.PushString("GetIndexPage");
                                   // The tag is right but the value is not a known format, and the
                                   // message names the number.
                                   q.PushByte(4);
                                 },
                                 "Das Format 4 ist nicht bekannt."},
                    TRefusalCase{"ContentTypeOutOfRange",
                                 [](THalvernRemoteParamsQueue& q) {
                                   q.PushString("GetIndexPage");
                                   q.PushByte(1);
                                   // A ContentType outside the known kinds, with the right tag.
                                   q.PushByte(22);
                                 },
                                 "Die Seitenart 22 ist nicht bekannt."},
                    TRefusalCase{"DetailTypeOutOfRange",
                                 [](THalvernRemoteParamsQueue& q) {
                                   q.PushString("GetContentPage");
                                   q.PushByte(1);
                                   q.PushByte(4);
                                   // DetailType is checked too, and its message has the same
                                   // wording as ContentType's.
                                   q.PushByte(255);
                                 },
                                 "Die Seitenart 255 ist nicht bekannt."},
                    TRefusalCase{"HomeCutShort",
                                 [](THalvernRemoteParamsQueue& q) {
                                   q.PushString("GetHomePage");
                                   // Five strings where home needs six.
                                   for (int i = 0; i < 5; ++i) q.PushString("x");
                                 },
                                 kIncomplete}),
    [](const auto& info) { return std::string(info.param.Name); });

// A list may go on after the call: the decoder takes the call's values and
// leaves the rest for whoever reads on.
TEST(PageCall, ValuesAfterTheCallStayInTheQueue) {
  THalvernRemoteParamsQueue queue;
  FRLEncodePageCall(HomeCall(), queue);
  // A value that is not part of the call.
  queue.PushLongInt(42);
  EXPECT_EQ(FRLDecodePageCall(queue), HomeCall());
  // The decoder stops after Debug, so the LongInt is still in the queue.
  ASSERT_EQ(queue.Size(), 1);
  EXPECT_EQ(queue.PopLongInt(), 42);
}

}  // namespace
