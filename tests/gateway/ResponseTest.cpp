// Writing a call's answer through the fake control block: status markers,
// the three header blocks, the deflate compression of JSON answers, the
// pages of the web-site folder with their fallback, and the diagnostic page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernFileStream.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernText.h"
#include "gateway/FRLInfoServerRequest.h"
#include "gateway/FRLInfoServerResponse.h"
#include "options/FRLInfoServerOptions.h"
#include "options/FRLLoadTimeValues.h"
#include "support/Environment.h"
#include "support/FakeControlBlock.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// --- the expected header blocks --------------------------------------------------

std::string PlainHeader(const std::string& status, const std::string& content_type) {
  // Checks TFRLInfoServerResponse, which writes the answer held by a TFRLInfoServerRequest through
  // the call's control block. WriteResponse chooses the status from markers in the content or from
  // the preset code, then makes one synchronous header write and, except for a 304, one body
  // write. Large enough JSON answers are deflated when the client accepts it. LoadPage fills the
  // request's code and content from a page in the configured folder, or from a fallback page
  // naming the path it tried. DiagnosticPage builds a page from the call parameters. The helpers
  // here rebuild each header block byte for byte and inflate deflated bodies with zlib on the test
  // side. The fixture creates the request on first use of Request(), so call variables set before
  // then are in its block.
  return "HTTP/1.1 " + status + "\r\nServer: Ferulan/" + FRLProductVersion() +
         "\r\nCache-Control: no-cache\r\nContent-Type: " + content_type +
         "; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n\r\n";
}

std::string JSONHeader(const std::string& status, size_t length) {
  // Besides the plain block, the JSON header carries a Content-Length in bytes and three security
  // headers.
  return "HTTP/1.1 " + status + "\r\nServer: Ferulan/" + FRLProductVersion() +
         "\r\nCache-Control: no-cache\r\nContent-Type: application/json; charset=utf-8\r\n"
         "Content-Length: " +
         std::to_string(length) +
         "\r\nAccess-Control-Allow-Origin: *\r\nX-XSS-Protection: 1; mode=block\r\n"
         "X-Content-Type-Options: nosniff\r\nX-Frame-Options: SAMEORIGIN\r\n\r\n";
}

std::string CompressedJSONHeader(const std::string& status, size_t length) {
  // Identical to JSONHeader except for Content-Encoding: deflate before the length, which is then
  // the length of the compressed body.
  return "HTTP/1.1 " + status + "\r\nServer: Ferulan/" + FRLProductVersion() +
         "\r\nCache-Control: no-cache\r\nContent-Type: application/json; charset=utf-8\r\n"
         "Content-Encoding: deflate\r\nContent-Length: " +
         std::to_string(length) +
         "\r\nAccess-Control-Allow-Origin: *\r\nX-XSS-Protection: 1; mode=block\r\n"
         "X-Content-Type-Options: nosniff\r\nX-Frame-Options: SAMEORIGIN\r\n\r\n";
}

std::string FallbackPage(const std::string& shown_path) {
  // shown_path is inserted exactly as given; MissingPageTest escapes its expected path itself
  // before comparing.
  return "<!DOCTYPE html><!-- Ferulan INFOSERVER messages - https://www.ferulan.de --><html><head>"
         "<title>Ferulan INFOSERVER Fehler</title><link rel=\"stylesheet\" "
         "href=\"https://cdn.ferulan.de/ferulan/v6/cdn/css/ferulan.messages.css\"></head><body>"
         "<div class=\"message\"><h1>Ferulan INFOSERVER - Fehler</h1> Page \"" +
         shown_path + "\" not found! </div></body></html>";
}

// --- zlib on the test's side -----------------------------------------------------

struct TRawInflated {
  std::string Text;
  std::string Rest;  // the bytes after the end of the deflate data
  bool Complete = false;
};

// Inflates raw deflate data (no zlib header) as a client that announced
// "deflate" may.
TRawInflated RawInflate(const std::string& bytes) {
  TRawInflated result;
  z_stream stream{};
  // A window of -15 selects raw deflate data, with no zlib header or trailer expected.
  if (inflateInit2(&stream, -15) != Z_OK) return result;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  char out[4096];
  int status = Z_OK;
  // The loop ends at Z_STREAM_END, or at any error or Z_BUF_ERROR when the input runs out before
  // the end of the data.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(out);
    stream.avail_out = sizeof out;
    status = inflate(&stream, Z_NO_FLUSH);
    // Each round appends only the bytes inflate produced in this round.
    result.Text.append(out, sizeof out - stream.avail_out);
  }
  result.Complete = status == Z_STREAM_END;
  // avail_in counts the input inflate did not use, so Rest is whatever follows the end of the
  // deflate data.
  result.Rest = bytes.substr(bytes.size() - stream.avail_in);
  inflateEnd(&stream);
  return result;
}

std::string BigEndianAdler32(const std::string& bytes) {
  // Starting from adler32(0, nullptr, 0) gives zlib's initial checksum value.
  const uLong sum = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                            static_cast<uInt>(bytes.size()));
  // Most significant byte first, the order a zlib trailer stores the checksum in.
  return {static_cast<char>(sum >> 24 & 0xFF), static_cast<char>(sum >> 16 & 0xFF),
          static_cast<char>(sum >> 8 & 0xFF), static_cast<char>(sum & 0xFF)};
}

std::string ZlibLevel9(const std::string& bytes) {
  // compress2 produces a complete zlib stream: a two-byte header, the deflate data and a four-byte
  // Adler-32 trailer.
  uLongf size = compressBound(bytes.size());
  std::string stream(size, '\0');
  compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(), 9);
  stream.resize(size);
  return stream;
}

// A JSON answer of exactly `units` UTF-16 code units, made of timetable words
// in a fixed pseudo-random order, so that the compression level shows in the
// deflate data. With `non_ascii` it holds two-byte letters and a four-byte
// character (two code units), so that its length in bytes is well above its
// length in code units.
std::string TextOfUnits(size_t units, bool non_ascii) {
  static const char16_t* const kWords[] = {u"Mathe",  u"Deutsch", u"Raum",       u"Klasse",
                                           u"Lehrer", u"Stunde",  u"Vertretung", u"5a",
                                           u"7b",     u"Sport",   u"Aula",       u"entfallen"};
  // The extra character lies outside the basic plane, so it takes two code units and four bytes in
  // UTF-8.
  std::u16string text = non_ascii ? u"[\U0001F600" : u"[";
  uint32_t seed = 12345;
  // A fixed seed makes every run produce the same text, so compressed sizes and bytes are
  // repeatable.
  auto next = [&seed](uint32_t range) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % range;
  };
  // The loop may overshoot, and the resize below cuts the text to exactly `units` code units.
  while (text.size() < units) {
    text += u"{\"";
    text += kWords[next(12)];
    text += u"\":\"";
    text += kWords[next(12)];
    text += u" " + std::u16string(1, static_cast<char16_t>(u'0' + next(10))) + u"\"},";
  }
  text.resize(units);
  // The replacement starts at index 3, after '[' and the two code units of the extra character.
  // Each 'a' becomes a two-byte letter in UTF-8 but stays one code unit, so the code-unit length
  // is unchanged.
  if (non_ascii) std::replace(text.begin() + 3, text.end(), u'a', u'\u00E4');
  return Utf16ToUtf8(text);
}

// --- the fixture --------------------------------------------------------------------

// One call with the fake control block, a configuration whose web-site folder
// is a temporary folder, and the application-data and registry stand-ins in
// another.
class ResponseTest : public testing::Test {
 protected:
  ResponseTest() : FOptions(std::make_shared<TFRLInfoServerOptions>(false)) {
    FOptions->SetSitesPath(FSites.Path().string());
  }

  TFRLInfoServerRequest& Request() {
    if (!FRequest) {
      // The block is taken from the call only at this point, which is why the tests set call
      // variables before their first Request().
      FBlock = FCall.Block();
      FRequest = std::make_unique<TFRLInfoServerRequest>(FBlock, FOptions);
    }
    return *FRequest;
  }

  // The writer of the call's answer.
  TFRLInfoServerResponse Response() { return TFRLInfoServerResponse(Request()); }

  void WritePage(const std::string& name, const std::string& bytes) const {
    WriteFileText(FSites.File(name), bytes);
  }

  TGatewayFolders FFolders;
  TTempFolder FSites;
  std::shared_ptr<TFRLInfoServerOptions> FOptions;
  TFakeCall FCall;
  EXTENSION_CONTROL_BLOCK FBlock{};
  std::unique_ptr<TFRLInfoServerRequest> FRequest;
};

// --- WriteResponse: which status, header block and body -------------------------

enum THeaderKind { hkPlain, hkJSON };

struct TWriteCase {
  const char* Name;
  std::string Content;
  TFRLInfoServerInterfaceErrorType ErrorType;
  std::string PresetCode;  // HTTPCode before writing
  // The format passed to WriteResponse.
  TFRLRemoteInfoServerContent Format;
  // Expected:
  std::string Status;
  // Whether a plain or a JSON header block is expected; with hkJSON the content type below is
  // unused.
  THeaderKind Header;
  std::string ContentType;          // of a plain header block
  std::optional<std::string> Body;  // nothing: a header-only answer
};

// Makes gtest print the case's name instead of its bytes.
void PrintTo(const TWriteCase& c, std::ostream* os) {
  *os << c.Name;
}

// The rows show how the status is chosen. A 304 marker wins over every other marker and gives a
// header-only text/html answer whatever the format. Markers are found in any case but removed only
// in their exact case, and wherever they occur: "902 Not foundxyz902 Not found" leaves "xyz".
// Markers are tried in a fixed order, not by position, so 900 wins over an earlier 903. Once
// ErrorType is not ieNoError, the preset code is used, markers are ignored and the body is sent
// unchanged as text/html.
const TWriteCase kWriteCases[] = {
    {"NotModifiedWhateverTheFormat", "{\"a\":1} 304 Not Modified", ieNoError, "", ctJSON,
     "304 Not Modified", hkPlain, "text/html", std::nullopt},
    {"NotModifiedFoundInAnyCase", "<a>304 NOT MODIFIED</a>", ieNoError, "", ctXML,
     "304 Not Modified", hkPlain, "text/html", std::nullopt},
    {"NotModifiedBeforeTheOtherMarkers", "901 Forbidden 304 Not Modified", ieNoError, "", ctHTML,
     "304 Not Modified", hkPlain, "text/html", std::nullopt},
    {"Unauthorized", "xyz 900 Unauthorized", ieNoError, "", ctHTML, "900 Unauthorized", hkPlain,
     "text/html", "xyz "},
    {"ForbiddenInAJSONAnswer", "xyz 901 Forbidden", ieNoError, "", ctJSON, "901 Forbidden", hkPlain,
     "text/html", "xyz "},
    {"NotFoundEveryOccurrenceRemoved", "902 Not foundxyz902 Not found", ieNoError, "", ctXML,
     "902 Not found", hkPlain, "text/html", "xyz"},
    {"WrongParameter", "xyz 903 Wrong parameter", ieNoError, "", ctHTML, "903 Wrong parameter",
     hkPlain, "text/html", "xyz "},
    {"MarkerFoundInAnyCaseButRemovedOnlyExactly", "a 901 FORBIDDEN b 901 Forbidden", ieNoError, "",
     ctHTML, "901 Forbidden", hkPlain, "text/html", "a 901 FORBIDDEN b "},
    {"FirstMarkerInTestOrderWins", "903 Wrong parameter|900 Unauthorized", ieNoError, "", ctHTML,
     "900 Unauthorized", hkPlain, "text/html", "903 Wrong parameter|"},
    {"HtmlInCapitalsInAJSONAnswer", "<HTML><body>x</body></HTML>", ieNoError, "", ctJSON, "200 OK",
     hkPlain, "text/html", "<HTML><body>x</body></HTML>"},
    {"ErrorAnswerForAJSONCall", "{\"x\":1}", ieNotReachable, "503 Service unavailable", ctJSON,
     "503 Service unavailable", hkPlain, "text/html", "{\"x\":1}"},
    {"ErrorAnswerIgnoresMarkers", "304 Not Modified 901 Forbidden", ieOther,
     "910 FerulanIS Wrong Username/password", ctXML, "910 FerulanIS Wrong Username/password",
     hkPlain, "text/html", "304 Not Modified 901 Forbidden"},
    {"XML", "<a/>", ieNoError, "", ctXML, "200 OK", hkPlain, "text/xml", "<a/>"},
    {"NativeIsHtml", "plain", ieNoError, "", ctNative, "200 OK", hkPlain, "text/html", "plain"},
    {"HtmlKeepsItsStatus", "<p>x</p>", ieNoError, "920 FerulanIS Wrong parameters", ctHTML,
     "920 FerulanIS Wrong parameters", hkPlain, "text/html", "<p>x</p>"},
    {"JSONCountsBytes",
     "{\"n\":\"Gr\xC3\xB6\xC3\x9F"
     "e\"}",
     ieNoError, "", ctJSON, "200 OK", hkJSON, "",
     "{\"n\":\"Gr\xC3\xB6\xC3\x9F"
     "e\"}"},
    {"EmptyJSON", "", ieNoError, "", ctJSON, "200 OK", hkJSON, "", ""},
    {"EmptyHtmlStillWritesItsBody", "", ieNoError, "", ctHTML, "200 OK", hkPlain, "text/html", ""},
};

class WriteResponseTest : public ResponseTest, public testing::WithParamInterface<TWriteCase> {};

TEST_P(WriteResponseTest, WritesStatusHeaderBlockAndBody) {
  const TWriteCase& c = GetParam();
  TFRLInfoServerRequest& request = Request();
  request.SetHTTPContent(c.Content);
  request.SetHTTPCode(c.PresetCode);
  request.SetErrorType(c.ErrorType);

  // Only the format varies; content, preset code and error type were set on the request above.
  Response().WriteResponse(c.Format);

  // The chosen status is written back into the request's HTTPCode as well as into the header.
  EXPECT_EQ(request.HTTPCode(), c.Status);
  // A header-only answer makes exactly one write; every other answer makes two, even when the body
  // is empty.
  ASSERT_EQ(FCall.Writes.size(), c.Body ? 2u : 1u);
  const std::string expected_header = c.Header == hkPlain ? PlainHeader(c.Status, c.ContentType)
                                                          : JSONHeader(c.Status, c.Body->size());
  EXPECT_EQ(FCall.Writes[0].Bytes, expected_header);
  EXPECT_EQ(FCall.Writes[0].Flags, HSE_IO_SYNC);
  if (c.Body) {
    EXPECT_EQ(FCall.Writes[1].Bytes, *c.Body);
    // The body write is made with flags 0, unlike the synchronous header write.
    EXPECT_EQ(FCall.Writes[1].Flags, 0u);
  }
}

// The test names come from Name, which is why every Name is a single identifier.
INSTANTIATE_TEST_SUITE_P(Answers, WriteResponseTest, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- WriteJSON: when and how the answer is deflated -----------------------------

struct TCompressionCase {
  const char* Name;
  size_t Units;  // length of the answer in UTF-16 code units
  bool NonAscii;
  // Smallest answer, in UTF-16 code units, that may be deflated.
  int32_t MinFileSizeForComp;
  bool Enabled;
  std::optional<std::string> AcceptEncoding;
  // Whether a deflated body is expected.
  bool Compressed;
};

void PrintTo(const TCompressionCase& c, std::ostream* os) {
  *os << c.Name;
}

// The threshold is inclusive and counts UTF-16 code units: 8191 units stay plain and 8192 are
// deflated, with or without multi-byte text. Accept-Encoding must name deflate in lower case; a
// quality value after it is fine, "DEFLATE" or gzip alone is not, and no header at all means no
// compression. A minimum of 0 deflates even a two-unit answer.
const TCompressionCase kCompressionCases[] = {
    {"OneBelowTheMinimum", 8191, false, 8192, true, "gzip, deflate", false},
    {"AtTheMinimum", 8192, false, 8192, true, "gzip, deflate", true},
    {"CodeUnitsNotBytesCountBelow", 8191, true, 8192, true, "gzip, deflate", false},
    {"CodeUnitsNotBytesCountAt", 8192, true, 8192, true, "gzip, deflate", true},
    {"DeflateAlone", 20000, false, 8192, true, "deflate", true},
    {"DeflateWithQuality", 20000, false, 8192, true, "br;q=1.0, deflate;q=0.5", true},
    {"DeflateInCapitals", 20000, false, 8192, true, "gzip, DEFLATE", false},
    {"GzipOnly", 20000, false, 8192, true, "gzip", false},
    {"NoAcceptEncoding", 20000, false, 8192, true, std::nullopt, false},
    {"CompressionDisabled", 20000, false, 8192, false, "gzip, deflate", false},
    {"MinimumZeroCompressesASmallAnswer", 2, false, 0, true, "deflate", true},
};

class WriteJSONTest : public ResponseTest, public testing::WithParamInterface<TCompressionCase> {};

TEST_P(WriteJSONTest, DeflatesOnlyWhenAllowedLargeEnoughAndAccepted) {
  const TCompressionCase& c = GetParam();
  FOptions->SetCompressionEnabled(c.Enabled);
  FOptions->SetMinFileSizeForComp(c.MinFileSizeForComp);
  // Without a value the header is left out, not sent empty.
  if (c.AcceptEncoding) FCall.Variables["HTTP_ACCEPT_ENCODING"] = *c.AcceptEncoding;
  const std::string content = TextOfUnits(c.Units, c.NonAscii);
  // Guards the generated text, so a failure here points at TextOfUnits rather than at the
  // response.
  ASSERT_EQ(Utf16Length(content), c.Units);
  TFRLInfoServerRequest& request = Request();
  request.SetHTTPContent(content);

  Response().WriteResponse(ctJSON);

  ASSERT_EQ(FCall.Writes.size(), 2u);
  const std::string& body = FCall.Writes[1].Bytes;
  EXPECT_EQ(FCall.Writes[0].Flags, HSE_IO_SYNC);
  EXPECT_EQ(FCall.Writes[1].Flags, 0u);
  if (!c.Compressed) {
    // An uncompressed answer keeps the plain JSON header, and its length is content.size() in
    // bytes.
    EXPECT_EQ(FCall.Writes[0].Bytes, JSONHeader("200 OK", content.size()));
    EXPECT_EQ(body, content);
    return;
  }
  EXPECT_EQ(FCall.Writes[0].Bytes, CompressedJSONHeader("200 OK", body.size()));
  const TRawInflated inflated = RawInflate(body);
  EXPECT_TRUE(inflated.Complete);
  EXPECT_EQ(inflated.Text, content);
  // The four bytes after the deflate data are the big-endian Adler-32 of the uncompressed answer.
  EXPECT_EQ(inflated.Rest, BigEndianAdler32(content)) << "the zlib trailer follows the data";
  // With both checks, the body is exactly the level-9 zlib stream minus its two-byte header.
  EXPECT_EQ(body, ZlibLevel9(content).substr(2)) << "the level-9 zlib stream without its header";
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteJSONTest, testing::ValuesIn(kCompressionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// A minimum of 1 lets the 13-byte answer be deflated, and the preset 203 status is kept in the
// compressed header. WriteJSON is called directly, not through WriteResponse.
TEST_F(ResponseTest, CompressedAnswerKeepsItsStatus) {
  FOptions->SetCompressionEnabled(true);
  FOptions->SetMinFileSizeForComp(1);
  FCall.Variables["HTTP_ACCEPT_ENCODING"] = "deflate";
  TFRLInfoServerRequest& request = Request();
  request.SetHTTPContent("{\"a\":[1,2,3]}");
  request.SetHTTPCode("203 Non-Authoritative Information");

  Response().WriteJSON();

  ASSERT_EQ(FCall.Writes.size(), 2u);
  EXPECT_EQ(FCall.Writes[0].Bytes, CompressedJSONHeader("203 Non-Authoritative Information",
                                                        FCall.Writes[1].Bytes.size()));
}

// --- a client that has gone away --------------------------------------------------

struct TGoneClientCase {
  const char* Name;
  std::string Content;
  TFRLRemoteInfoServerContent Format;
};

void PrintTo(const TGoneClientCase& c, std::ostream* os) {
  *os << c.Name;
}

// Covers the 304, marker, HTML, deflated-JSON and XML paths; the 5000-byte JSON is over the
// minimum of 10 set below, so it goes through compression.
const TGoneClientCase kGoneClientCases[] = {
    {"NotModified", "304 Not Modified", ctJSON},
    {"Marker", "x 902 Not found", ctHTML},
    {"Html", "<html></html>", ctXML},
    {"CompressedJSON", std::string(5000, 'j'), ctJSON},
    {"XML", "<a/>", ctXML},
};

class GoneClientTest : public ResponseTest, public testing::WithParamInterface<TGoneClientCase> {};

TEST_P(GoneClientTest, FailingWritesDoNotRaise) {
  // Every write through the call fails.
  FCall.WriteFails = true;
  FOptions->SetCompressionEnabled(true);
  FOptions->SetMinFileSizeForComp(10);
  FCall.Variables["HTTP_ACCEPT_ENCODING"] = "deflate";
  TFRLInfoServerRequest& request = Request();
  request.SetHTTPContent(GetParam().Content);

  // No path may let a failed write escape as an exception.
  EXPECT_NO_THROW(Response().WriteResponse(GetParam().Format));
  // Failed writes are not recorded, so the list stays empty.
  EXPECT_TRUE(FCall.Writes.empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, GoneClientTest, testing::ValuesIn(kGoneClientCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// --- LoadPage -----------------------------------------------------------------------

struct TPageCase {
  const char* Name;
  std::string File;  // bytes of the page file
  std::string Message;
  // Expected HTTPContent after LoadPage.
  std::string Content;  // expected HTTPContent
};

void PrintTo(const TPageCase& c, std::ostream* os) {
  *os << c.Name;
}

// The rows show that %MESSAGE% is matched in any letter case, and that an empty message leaves it
// in place. The message is HTML-escaped, quotes and apostrophes included. The inserted text is not
// searched again: a message containing %MESSAGE% appears literally in both places. A UTF-8 byte
// order mark is dropped, and an invalid byte becomes a replacement sequence.
const TPageCase kPageCases[] = {
    {"PlaceholderInAnyLetterCase", "<html>[%MESSAGE%][%message%][%MeSsAgE%]</html>", "Hallo",
     "<html>[Hallo][Hallo][Hallo]</html>"},
    {"EmptyMessageKeepsThePlaceholder", "<html><p>%MESSAGE%</p></html>", "",
     "<html><p>%MESSAGE%</p></html>"},
    {"PageWithoutPlaceholderUnchanged", "<html><p>Text</p></html>", "Hallo",
     "<html><p>Text</p></html>"},
    {"MessageIsEscaped", "<html><p title=\"%MESSAGE%\">%MESSAGE%</p></html>",
     "<script>alert('x & \"y\"')</script>",
     "<html><p title=\"&lt;script&gt;alert(&#39;x &amp; &quot;y&quot;&#39;)&lt;/script&gt;\">"
     "&lt;script&gt;alert(&#39;x &amp; &quot;y&quot;&#39;)&lt;/script&gt;</p></html>"},
    {"MessageIsNotSearchedAgain", "%MESSAGE%|%MESSAGE%", "x%MESSAGE%", "x%MESSAGE%|x%MESSAGE%"},
    {"Utf8Text",
     "<html>Gr\xC3\xB6\xC3\x9F"
     "e %MESSAGE%</html>",
     "Sch\xC3\xBCler",
     "<html>Gr\xC3\xB6\xC3\x9F"
     "e Sch\xC3\xBCler</html>"},
    {"Utf8ByteOrderMarkDropped", "\xEF\xBB\xBF<html>%MESSAGE%</html>", "a", "<html>a</html>"},
    {"InvalidUtf8BecomesReplacementCharacter", "<html>\xFF</html>", "",
     "<html>\xEF\xBF\xBD</html>"},
};

class LoadPageTest : public ResponseTest, public testing::WithParamInterface<TPageCase> {};

TEST_P(LoadPageTest, FillsStatusAndText) {
  WritePage("AuthentificationError.html", GetParam().File);
  TFRLInfoServerRequest& request = Request();

  // LoadPage stores the given status and the filled page in the request; nothing is written to the
  // call.
  Response().LoadPage("AuthentificationError.html", "401 Unauthorized", GetParam().Message);

  EXPECT_EQ(request.HTTPCode(), "401 Unauthorized");
  EXPECT_EQ(request.HTTPContent(), GetParam().Content);
}

INSTANTIATE_TEST_SUITE_P(Pages, LoadPageTest, testing::ValuesIn(kPageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

std::string Utf16Bytes(const std::string& utf8, bool big_endian) {
  // The byte order mark comes first and tells the reader the byte order.
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    // Each code unit is split into its high and low byte; a surrogate pair is two units and so
    // four bytes.
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// The same text is read from both byte orders and comes back as UTF-8, including the four-byte
// character rebuilt from its surrogate pair.
TEST_F(ResponseTest, LoadPageDecodesUtf16PagesWithByteOrderMark) {
  const std::string page =
      "<html>Pr\xC3\xBC"
      "fung \xE2\x80\x93 %MESSAGE% \xF0\x9F\x98\x80</html>";
  for (const bool big_endian : {false, true}) {
    SCOPED_TRACE(big_endian ? "UTF-16BE" : "UTF-16LE");
    WritePage("ISAPIError.html", Utf16Bytes(page, big_endian));
    // Both rounds use the same request, whose content is overwritten by the second LoadPage.
    TFRLInfoServerRequest& request = Request();

    Response().LoadPage("ISAPIError.html", "910 FerulanIS Wrong Username/password", "Fehler");

    EXPECT_EQ(request.HTTPContent(),
              "<html>Pr\xC3\xBC"
              "fung \xE2\x80\x93 Fehler \xF0\x9F\x98\x80</html>");
  }
}

TEST_F(ResponseTest, LoadPageFindsThePageBehindAFolderEndingInASeparator) {
  // A trailing separator on the configured folder still finds the page.
  FOptions->SetSitesPath(FSites.Path().string() + "/");
  WritePage("login.html", "<html>Anmeldung</html>");
  TFRLInfoServerRequest& request = Request();

  Response().LoadPage("login.html", "200 OK", "");

  EXPECT_EQ(request.HTTPCode(), "200 OK");
  EXPECT_EQ(request.HTTPContent(), "<html>Anmeldung</html>");
}

// A page that cannot be loaded: where the configured folder is, which file
// is asked for, and the path the fallback page shows.
struct TMissingPageCase {
  const char* Name;
  // Created below the temporary folder when not empty, and used as the configured folder.
  std::string SubFolder;  // below the temporary web-site folder
  bool FolderEndsWithSeparator;
  bool DirectoryInsteadOfFile;
};

void PrintTo(const TMissingPageCase& c, std::ostream* os) {
  *os << c.Name;
}

// PathIsEscaped puts HTML-special characters into the folder name, to show that the fallback page
// escapes the path.
const TMissingPageCase kMissingPageCases[] = {
    {"MissingFile", "", false, false},
    {"SeparatorAddedEvenAfterOne", "", true, false},
    {"DirectoryIsNoPage", "", false, true},
    {"PathIsEscaped", "a&b<c>\"d\"", false, false},
};

class MissingPageTest : public ResponseTest,
                        public testing::WithParamInterface<TMissingPageCase> {};

TEST_P(MissingPageTest, GivesNotFoundAndTheFallbackPage) {
  const TMissingPageCase& c = GetParam();
  fs::path folder = FSites.Path();
  if (!c.SubFolder.empty()) {
    folder /= c.SubFolder;
    fs::create_directories(folder);
  }
  const std::string configured = folder.string() + (c.FolderEndsWithSeparator ? "/" : "");
  FOptions->SetSitesPath(configured);
  // A directory carrying the page's name exists but is no page, so it is treated like a missing
  // file.
  if (c.DirectoryInsteadOfFile) fs::create_directory(folder / "NoConnectionError.html");
  TFRLInfoServerRequest& request = Request();

  Response().LoadPage("NoConnectionError.html", "503 Service unavailable", "kaputt");

  // One separator is always added, so a folder ending in "/" shows "//" in the path.
  std::string shown = configured + "/NoConnectionError.html";
  // Only the subfolder part is swapped for its escaped form; with an empty subfolder, find returns
  // 0 and nothing is replaced.
  shown.replace(shown.find(c.SubFolder), c.SubFolder.size(),
                c.SubFolder.empty() ? "" : "a&amp;b&lt;c&gt;&quot;d&quot;");
  // The status given to LoadPage is replaced by "404 NotFound".
  EXPECT_EQ(request.HTTPCode(), "404 NotFound");
  EXPECT_EQ(request.HTTPContent(), FallbackPage(shown));
}

INSTANTIATE_TEST_SUITE_P(Pages, MissingPageTest, testing::ValuesIn(kMissingPageCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ResponseTest, LoadPageWithoutSitesPathLooksInTheDefaultFolder) {
  FOptions->SetSitesPath("");
  const std::string expected_path = FRLDefaultSitesPath() + "/CallParameterError.html";
  // The default folder must not hold this page, or the fallback answer expected below would not
  // come.
  ASSERT_FALSE(fs::exists(expected_path));
  TFRLInfoServerRequest& request = Request();

  Response().LoadPage("CallParameterError.html", "920 FerulanIS Wrong parameters", "x");

  EXPECT_EQ(request.HTTPCode(), "404 NotFound");
  EXPECT_EQ(request.HTTPContent(), FallbackPage(expected_path));
}

TEST_F(ResponseTest, LoadPageThatCannotBeOpenedRaises) {
  // The superuser could still open the file, and the test would then not raise.
  if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  WritePage("login.html", "<html></html>");
  // Mode 0 takes away every permission, so the file exists but cannot be opened.
  ASSERT_EQ(chmod(FSites.File("login.html").c_str(), 0), 0);

  // A page that exists but cannot be opened raises, unlike a missing one, which gives the fallback
  // page.
  EXPECT_THROW(Response().LoadPage("login.html", "200 OK", ""), EHalvernException);
}

TEST_F(ResponseTest, LoadPageOfAFileHeldExclusivelyRaises) {
  WritePage("ISAPIError.html", "<html></html>");
  // The handle stays open for the whole test, so LoadPage meets the file while it is held
  // exclusively.
  const THalvernFileHandle writer(FSites.File("ISAPIError.html"), fomOpenReadWrite,
                                  famShareExclusive);

  EXPECT_THROW(Response().LoadPage("ISAPIError.html", "910 FerulanIS Wrong Username/password", ""),
               EHalvernFileHandleError);
}

TEST_F(ResponseTest, LoadedPageIsSentAsHtmlEvenForAJSONCall) {
  WritePage("AuthentificationError.html", "<html><p>%MESSAGE%</p></html>");
  TFRLInfoServerRequest& request = Request();
  // SetError sets both the type and the message passed to the page.
  request.SetError(ieLoginError, "Zugriff verweigert");
  Response().LoadPage("AuthentificationError.html", "401 Unauthorized", request.ErrorMsg());

  // Because the error type is ieLoginError, the status set by LoadPage is kept and the page goes
  // out as text/html, even though JSON was asked for.
  Response().WriteResponse(ctJSON);

  // Written() joins all writes, so the header block and the page follow each other with nothing in
  // between.
  EXPECT_EQ(FCall.Written(), PlainHeader("401 Unauthorized", "text/html") +
                                 "<html><p>Zugriff verweigert</p></html>");
}

// --- DiagnosticPage ---------------------------------------------------------------

TFRLInfoServerCallParameters FixedParameters() {
  TFRLInfoServerCallParameters params;
  params.Format = ctJSON;
  params.IndexType = ctIndex;
  params.ContentType = ctClass;
  params.Identifier = "5a";
  params.StartDay = 3;
  // The time of day makes StartDate show a time, while EndDate, at midnight, shows only a date.
  params.StartDate = EncodeDate(2026, 3, 9) + EncodeTime(7, 30, 5, 0);
  params.EndDate = EncodeDate(2026, 3, 16);
  // Parsed in lower case, but the page shows the GUID in upper case.
  params.FileID = *TGUID::Parse("{00112233-4455-6677-8899-aabbccddeeff}");
  return params;
}

TEST_F(ResponseTest, DiagnosticPageShowsTheCallParameters) {
  const std::string page = TFRLInfoServerResponse::DiagnosticPage(
      "Ferulan INFOSERVER", FixedParameters(), rtContent, "schulz");

  EXPECT_EQ(page,
            "<html><head><title>Ferulan INFOSERVER</title><link rel=\"stylesheet\" "
            "type=\"text/css\"  href=\"https://cdn.ferulan.de/ferulan/v6/cdn/css/"
            "ferulan.messages.css\"></head><body><div class=\"message\"><h1>Ferulan INFOSERVER"
            "</h1>Version:  <br>Content: ctJSON <br>Request-Typ: rtContent <br>Index-Typ: ctIndex "
            "<br>Content-Typ: ctClass <br>Identifier: 5a <br>StartDay: 3 <br>StartDate: "
            "09.03.2026 07:30:05 <br>EndDate: 16.03.2026 <br>Username: schulz <br>GUID: "
            "{00112233-4455-6677-8899-AABBCCDDEEFF} <br></div></body></html>");
}

TEST_F(ResponseTest, DiagnosticPageEscapesWhatTheCallBrings) {
  TFRLInfoServerCallParameters params = FixedParameters();
  // Both the identifier and the user name carry markup, and StartDay a negative value.
  params.Identifier = "<script>alert(1)</script>";
  params.StartDay = -999;

  const std::string page = TFRLInfoServerResponse::DiagnosticPage(
      "Ferulan SERVER", params, rtIndex, "\"><img src=x onerror='alert(2)'>");

  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("<img"), std::string::npos);
  // The identifier is escaped, and so is the user name below, quotes and apostrophes included.
  EXPECT_NE(page.find("Identifier: &lt;script&gt;alert(1)&lt;/script&gt; <br>"), std::string::npos);
  EXPECT_NE(page.find("Username: &quot;&gt;&lt;img src=x onerror=&#39;alert(2)&#39;&gt; <br>"),
            std::string::npos);
  // A negative StartDay is shown as it is, neither clamped nor rejected.
  EXPECT_NE(page.find("StartDay: -999 <br>"), std::string::npos);
  EXPECT_NE(page.find("Request-Typ: rtIndex <br>"), std::string::npos);
}

TEST_F(ResponseTest, DiagnosticPageShowsADateBeyondTheCalendarAsNumber) {
  TFRLInfoServerCallParameters params = FixedParameters();
  // Far beyond the calendar, so it cannot be formatted as a date.
  params.StartDate = 2e9;  // a STARTDATE of two thousand million days

  std::string page;
  ASSERT_NO_THROW(
      page = TFRLInfoServerResponse::DiagnosticPage("Ferulan INFOSERVER", params, rtContent, ""));
  // The page is still built, showing the raw number, while EndDate is formatted as usual.
  EXPECT_NE(page.find("StartDate: 2000000000"), std::string::npos);
  EXPECT_NE(page.find("EndDate: 16.03.2026 <br>"), std::string::npos);
}

}  // namespace
