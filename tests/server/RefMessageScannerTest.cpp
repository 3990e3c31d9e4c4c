// Where the reference server finds the end of a client's message: for every
// command and for requests with values of every kind, cut anywhere, with
// the caps checked as soon as a count is there.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <span>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"
#include "foundation/HalvernTypes.h"
#include "remote/HalvernClasses.h"
#include "server/RefMessageScanner.h"
#include "server/RefProtocol.h"
#include "support/ByteHelpers.h"

namespace {

// Value tags written by hand in front of values, so that some cases can build requests the params
// queue would not produce itself.
constexpr uint8_t kTagObject = 0;
constexpr uint8_t kTagBinary = 1;
constexpr uint8_t kTagBitmap = 2;
constexpr uint8_t kTagString = 18;
constexpr uint8_t kTagUtf8String = 19;

// One message whose end the scanner must find; Write produces its bytes, and Request chooses
// ForRequest over ForCommand.
struct TMessageCase {
  const char* Name;
  // A call's request rather than a command.
  bool Request;
  std::function<void(THalvernWriter&)> Write;
};

// Writes the head of a request for the storage's custom call with `count` values.
void WriteRequestHead(THalvernWriter& w, int32_t count) {
  w.WriteWord(kRefStorageService);
  w.WriteWord(kRefCustomCall);
  w.WriteLongInt(count);
}

// Goes through a real THalvernRemoteRequest and WriteObjectProperties, so the bytes are exactly
// what a client sends and not a hand-made imitation.
void WriteRequest(THalvernWriter& w, const std::function<void(THalvernRemoteParamsQueue&)>& push) {
  THalvernRemoteRequest request(kRefStorageService);
  request.SetID(kRefCustomCall);
  push(request.ParamsQueue());
  w.WriteObjectProperties(&request);
}

const TMessageCase kMessages[] = {
    {"Login", false,
     [](THalvernWriter& w) {
       w.WriteByte(kRefCommandLogin);
       w.WriteString("6.0.173");
       w.WriteString("lehrer");
       // Non-ASCII text, so the scanner must size the string by its encoded units rather than by
       // its character count.
       w.WriteString("Grüße");
     }},
    {"LoginWithEmptyAndNegativeCounts", false,
     [](THalvernWriter& w) {
       w.WriteByte(kRefCommandLogin);
       // A negative length for the first text must count as an empty string; otherwise the scanner
       // would wait for bytes that never come and the end would not be found.
       w.WriteLongInt(-3);
       w.WriteString("");
       w.WriteString("x");
     }},
    {"Logoff", false,
     [](THalvernWriter& w) {
       w.WriteByte(kRefCommandLogoff);
       w.WriteGuid(TGUID::Create());
     }},
    {"Call", false,
     [](THalvernWriter& w) {
       w.WriteByte(kRefCommandCall);
       w.WriteGuid(TGUID::Create());
     }},
    {"KeepAlive", false,
     [](THalvernWriter& w) {
       w.WriteByte(kRefCommandKeepAlive);
       w.WriteGuid(TGUID::Create());
     }},
    {"Ping", false, [](THalvernWriter& w) { w.WriteByte(kRefCommandPing); }},
    {"End", false, [](THalvernWriter& w) { w.WriteByte(kRefCommandEnd); }},
    {"EmptyRequest", true, [](THalvernWriter& w) { WriteRequest(w, [](auto&) {}); }},
    {"PageCall", true,
     [](THalvernWriter& w) {
       WriteRequest(w, [](THalvernRemoteParamsQueue& q) {
         q.PushGuid(TGUID::Create());
         q.PushString("GetContentPage");
         q.PushString("");
         q.PushDateTime(45000.5);
         q.PushLongInt(-1);
         q.PushWord(7);
         q.PushByte(2);
       });
     }},
    {"ValuesOfEveryKind", true,
     [](THalvernWriter& w) {
       WriteRequest(w, [](THalvernRemoteParamsQueue& q) {
         auto binary = std::make_unique<THalvernMemoryStream>();
         binary->WriteBuffer("abc", 3);
         q.PushBinary(binary.release(), true);
         auto bitmap = std::make_unique<TBitmap>();
         bitmap->SetData({1, 2, 3, 4, 5});
         q.PushBitmap(std::move(bitmap));
         // A null icon and a null object are still values with a defined end, written between real
         // ones.
         q.PushIcon(nullptr);
         q.PushBoolean(true);
         q.PushChar(u'ß');
         q.PushSmallInt(-2);
         q.PushShortInt(-3);
         q.PushLongInt(4);
         q.PushInt64(-5);
         q.PushByte(6);
         q.PushWord(7);
         q.PushLongWord(8);
         q.PushSingle(9.5f);
         q.PushDouble(10.25);
         q.PushExtended(11.125L);
         q.PushCurrency(TCurrency{120000});
         q.PushDateTime(13.0);
         q.PushString("Vierzehn");
         q.PushGuid(TGUID::Create());
         q.PushObject(nullptr, false);
       });
     }},
    {"HandWrittenCountsAndUtf8", true,
     [](THalvernWriter& w) {
       // The count of 5 matches the five values that follow: one UTF-8 string, then string and
       // binary with negative sizes and bitmap and object with size 0, each of which must count as
       // empty.
       WriteRequestHead(w, 5);
       w.WriteByte(kTagUtf8String);
       w.WriteUtf8String("abc");
       w.WriteByte(kTagString);
       w.WriteLongInt(-2);
       w.WriteByte(kTagBinary);
       w.WriteLongInt(-7);
       w.WriteByte(kTagBitmap);
       w.WriteLongInt(0);
       w.WriteByte(kTagObject);
       w.WriteLongInt(0);
     }},
    {"NegativeCountOfValues", true, [](THalvernWriter& w) { WriteRequestHead(w, -1); }},
};

void PrintTo(const TMessageCase& c, std::ostream* out) {
  *out << c.Name;
}

TRefMessageScanner ScannerFor(const TMessageCase& c, const TBytes& message) {
  // Requests share the overall request cap; a command's scanner is chosen by its first byte, so
  // the message must not be empty.
  return c.Request ? TRefMessageScanner::ForRequest(kRefMaxRequestBytes)
                   : TRefMessageScanner::ForCommand(message.front());
}

class RefMessageEnd : public testing::TestWithParam<TMessageCase> {};

TEST_P(RefMessageEnd, IsFoundWhereverTheMessageIsCut) {
  const TMessageCase& c = GetParam();
  const TBytes message = WrittenBytes(c.Write);
  // A command's byte chose its scanner, so it is there from the start.
  const size_t first = c.Request ? 0 : 1;
  // One scanner that sees the message grow a byte at a time.
  TRefMessageScanner growing = ScannerFor(c, message);
  // Every proper prefix must give nullopt ("not yet whole"); the full size is only offered after
  // the loop, together with the next message's bytes.
  for (size_t size = first; size < message.size(); ++size) {
    // The same scanner is offered a prefix one byte longer on each turn, so whatever it keeps
    // between calls must agree with a scan from scratch.
    EXPECT_EQ(growing.Scan(std::span(message).first(size)), std::nullopt) << size;
    // A scanner that sees the same bytes at once agrees.
    TRefMessageScanner fresh = ScannerFor(c, message);
    EXPECT_EQ(fresh.Scan(std::span(message).first(size)), std::nullopt) << size;
  }
  // The next message's first bytes, already there, are not part of this one.
  TBytes with_next = message;
  // Two command bytes of a following message: the result must be exactly message.size(), so
  // nothing of the next message is taken.
  with_next.insert(with_next.end(), {kRefCommandPing, kRefCommandLogin});
  EXPECT_EQ(growing.Scan(with_next), message.size());
  EXPECT_EQ(ScannerFor(c, message).Scan(with_next), message.size());
}

INSTANTIATE_TEST_SUITE_P(Messages, RefMessageEnd, testing::ValuesIn(kMessages),
                         [](const testing::TestParamInfo<TMessageCase>& info) {
                           return std::string(info.param.Name);
                         });

// Ties the scanner to the real reader: the position where ReadObjectProperties stops must equal
// the end the scanner reports.
TEST(RefRequestEnd, IsWhereTheRequestReaderStops) {
  for (const TMessageCase& c : kMessages) {
    if (!c.Request) continue;
    SCOPED_TRACE(c.Name);
    TBytes message = WrittenBytes(c.Write);
    const size_t size = message.size();
    // Filler after the request, so a reader or scanner that went too far would land past `size`
    // instead of stopping at the buffer's end.
    message.insert(message.end(), 32, 0xEE);
    THalvernBufferStream stream(message.data(), static_cast<int64_t>(message.size()));
    THalvernStreamReader reader(stream);
    THalvernRemoteRequest request;
    reader.ReadObjectProperties(request);
    EXPECT_EQ(stream.Position(), static_cast<int64_t>(size));
    EXPECT_EQ(TRefMessageScanner::ForRequest(kRefMaxRequestBytes).Scan(message), size);
  }
}

// --- caps and refusals ------------------------------------------------------------------

struct TRefusalCase {
  const char* Name;
  // A call's request with this cap, or a command when 0.
  int64_t RequestCap;
  std::function<void(THalvernWriter&)> Write;
  // Welcome: the bytes begin a message that is still taken in.
  enum { Welcome, TooLarge, Unreadable } Expected;
};

const TRefusalCase kRefusals[] = {
    {"LoginTextAtTheCapIsWelcome", 0,
     [](THalvernWriter& w) {
       w.WriteByte(kRefCommandLogin);
       // A length exactly at kRefMaxLoginTextUnits is accepted; the text itself is missing, so the
       // scan only waits for more.
       w.WriteLongInt(kRefMaxLoginTextUnits);
     },
     TRefusalCase::Welcome},
    {"LoginTextAboveTheCapIsRefusedAtItsCount", 0,
     [](THalvernWriter& w) {
       w.WriteByte(kRefCommandLogin);
       // One unit over the cap is refused as soon as the count is read, before any text arrives.
       w.WriteLongInt(kRefMaxLoginTextUnits + 1);
     },
     TRefusalCase::TooLarge},
    {"ThirdLoginTextAboveTheCap", 0,
     [](THalvernWriter& w) {
       w.WriteByte(kRefCommandLogin);
       w.WriteString("6.0.173");
       w.WriteString("lehrer");
       // The first two texts are ordinary; the cap still applies to the third count.
       w.WriteLongInt(std::numeric_limits<int32_t>::max());
     },
     TRefusalCase::TooLarge},
    {"RequestUpToItsCapIsWelcome", 8 + 5 + 100,
     [](THalvernWriter& w) {
       WriteRequestHead(w, 1);
       w.WriteByte(kTagBinary);
       w.WriteLongInt(100);
     },
     TRefusalCase::Welcome},
    {"RequestBinaryPastTheCapIsRefusedAtItsSize", 8 + 5 + 99,
     [](THalvernWriter& w) {
       WriteRequestHead(w, 1);
       w.WriteByte(kTagBinary);
       w.WriteLongInt(100);
     },
     TRefusalCase::TooLarge},
    {"RequestStringPastTheCap", 8 + 5 + 199,
     [](THalvernWriter& w) {
       WriteRequestHead(w, 1);
       w.WriteByte(kTagString);
       w.WriteLongInt(100);
     },
     TRefusalCase::TooLarge},
    {"ManySmallValuesPastTheCap", 20,
     [](THalvernWriter& w) {
       // The count promises 1000 values, but seven booleans of 2 bytes each already give 8 + 14 =
       // 22 bytes, over the cap of 20, so the running size refuses before the count is reached.
       WriteRequestHead(w, 1000);
       for (int i = 0; i < 7; ++i) {
         w.WriteByte(vtypeBoolean);
         w.WriteBoolean(true);
       }
     },
     TRefusalCase::TooLarge},
    {"ObjectValue", kRefMaxRequestBytes,
     [](THalvernWriter& w) {
       // A non-empty object value cannot be scanned over, so it is refused as unreadable and not
       // as too large.
       WriteRequestHead(w, 1);
       w.WriteByte(kTagObject);
       w.WriteLongInt(1);
     },
     TRefusalCase::Unreadable},
    {"CustomTag", kRefMaxRequestBytes,
     [](THalvernWriter& w) {
       WriteRequestHead(w, 1);
       w.WriteByte(21);
     },
     TRefusalCase::Unreadable},
    {"TagNoWriterKnows", kRefMaxRequestBytes,
     [](THalvernWriter& w) {
       // The first value is a byte; the second begins with tag 250, which Scan must refuse.
       WriteRequestHead(w, 2);
       w.WriteByte(vtypeByte);
       w.WriteByte(1);
       w.WriteByte(250);
     },
     TRefusalCase::Unreadable},
};

void PrintTo(const TRefusalCase& c, std::ostream* out) {
  *out << c.Name;
}

class RefMessageRefusal : public testing::TestWithParam<TRefusalCase> {};

TEST_P(RefMessageRefusal, ComesAsSoonAsTheBytesShowIt) {
  const TRefusalCase& c = GetParam();
  const TBytes bytes = WrittenBytes(c.Write);
  // A RequestCap of 0 marks a command, whose scanner is chosen by its first byte.
  TRefMessageScanner scanner = c.RequestCap > 0 ? TRefMessageScanner::ForRequest(c.RequestCap)
                                                : TRefMessageScanner::ForCommand(bytes.front());
  switch (c.Expected) {
    case TRefusalCase::Welcome:
      EXPECT_EQ(scanner.Scan(bytes), std::nullopt);
      break;
    case TRefusalCase::TooLarge:
      EXPECT_THROW(scanner.Scan(bytes), EHalvernReadLimitError);
      break;
    case TRefusalCase::Unreadable:
      EXPECT_THROW(scanner.Scan(bytes), EHalvernPersistentError);
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RefMessageRefusal, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<TRefusalCase>& info) {
                           return std::string(info.param.Name);
                         });

TEST(RefMessageCommands, AreTheBytesZeroToFive) {
  for (int byte = 0; byte < 256; ++byte) {
    // Every byte up to kRefCommandPing counts as a command, and no byte above it does.
    EXPECT_EQ(RefIsCommand(static_cast<uint8_t>(byte)), byte <= kRefCommandPing) << byte;
  }
}

}  // namespace
