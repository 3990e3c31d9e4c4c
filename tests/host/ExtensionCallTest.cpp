// The control block of one call and its four callbacks, driven in-process
// as an extension would drive them.
#include <gtest/gtest.h>

#include <cstring>

#include "host/ExtensionCall.h"
#include "host/HostRequestParsing.h"

namespace {

// An output that records each successful Send as its own string, so tests can see which bytes left
// during the call and in what pieces; with Fails set, every Send returns false and records
// nothing.
class TRecordingOutput : public TCallOutput {
 public:
  std::vector<std::string> Sends;
  bool Fails = false;
  bool Send(std::string_view bytes) override {
    if (Fails) return false;
    Sends.emplace_back(bytes);
    return true;
  }
};

// A POST to /app/page with the query "a=1&b=%20" and a Content-Length equal to the body's size;
// for example, "hello" gives "Content-Length: 5".
std::string PostWithBody(const std::string& body) {
  return "POST /app/page?a=1&b=%20 HTTP/1.1\r\nHost: x\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Characters from 'A' upward with offsets (i*7)%51, so neighbouring chunks differ and a lost or
// reordered chunk changes the text; i=0 gives 'A', i=1 gives 'H', and i=8 gives 56%51=5, which is
// 'F'.
std::string PatternText(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + (i * 7) % 51);
  return text;
}

// Hands the bytes to the block's WriteClient with the block's own ConnID and flags 0, and returns
// whether the callback reported success (a nonzero result).
bool Write(EXTENSION_CONTROL_BLOCK& block, const std::string& bytes) {
  uint32_t size = static_cast<uint32_t>(bytes.size());
  return block.WriteClient(block.ConnID, bytes.data(), &size, 0) != 0;
}

TEST(HostCall, ControlBlockCarriesTheRequest) {
  TRecordingOutput output;
  TExtensionCall call(CallRequestOf(PostWithBody("hello")), output);
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  EXPECT_EQ(block.cbSize, sizeof(EXTENSION_CONTROL_BLOCK));
  EXPECT_EQ(block.dwVersion, 0x00020000u);
  EXPECT_STREQ(block.lpszMethod, "POST");
  EXPECT_STREQ(block.lpszQueryString, "a=1&b=%20");
  // The whole five-byte body fits in the block, so the total and the available counts are equal.
  EXPECT_EQ(block.cbTotalBytes, 5u);
  EXPECT_EQ(block.cbAvailable, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.lpbData), 5), "hello");
  // ConnID is the call object's own address; this is how the callbacks, which only get ConnID,
  // find their call.
  EXPECT_EQ(static_cast<TExtensionCall*>(block.ConnID), &call);
}

// Without a '?', the query is an empty string rather than null, and a request without
// Content-Length has no body at all.
TEST(HostCall, QueryIsEmptyWithoutQuestionMark) {
  TRecordingOutput output;
  TExtensionCall call(CallRequestOf("GET /page HTTP/1.1\r\nHost: x\r\n\r\n"), output);
  EXPECT_STREQ(call.ControlBlock().lpszQueryString, "");
  EXPECT_EQ(call.ControlBlock().cbTotalBytes, 0u);
  EXPECT_EQ(call.ControlBlock().cbAvailable, 0u);
}

// A body size and the buffer size handed to each ReadClient.
struct TBodyCase {
  size_t BodySize;
  uint32_t ReadSize;
};

class HostCallBody : public testing::TestWithParam<TBodyCase> {};

// The block holds the first 48 KiB; ReadClient hands out the rest in order
// and reports the end with 0 bytes.
TEST_P(HostCallBody, BlockAndReadClientTogetherGiveTheBody) {
  const TBodyCase& c = GetParam();
  const std::string body = PatternText(c.BodySize);
  TRecordingOutput output;
  TExtensionCall call(CallRequestOf(PostWithBody(body)), output);
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  EXPECT_EQ(block.cbTotalBytes, c.BodySize);
  // For a 100 KiB body the block holds 49152 bytes and ReadClient must deliver the other 53248.
  EXPECT_EQ(block.cbAvailable, std::min<size_t>(c.BodySize, 48 * 1024));

  std::string received(reinterpret_cast<const char*>(block.lpbData), block.cbAvailable);
  std::vector<char> buffer(c.ReadSize);
  // The bound only stops a ReadClient that never reports the end; reading 53248 bytes one at a
  // time takes 53249 calls, which is well within it.
  for (int reads = 0; reads < 100000; ++reads) {
    uint32_t size = c.ReadSize;
    ASSERT_NE(block.ReadClient(block.ConnID, buffer.data(), &size), 0);
    // ReadClient may return fewer bytes than were asked for, but never more.
    ASSERT_LE(size, c.ReadSize);
    if (size == 0) break;
    received.append(buffer.data(), size);
  }
  EXPECT_EQ(received, body);
  // Once the body is used up, ReadClient keeps succeeding with 0 bytes instead of failing.
  uint32_t size = c.ReadSize;
  EXPECT_NE(block.ReadClient(block.ConnID, buffer.data(), &size), 0);
  EXPECT_EQ(size, 0u);
}

// Sizes sit on both sides of the 48 KiB block boundary, and read sizes range from 1 byte to 1 MiB,
// which is more than the rest of the body.
INSTANTIATE_TEST_SUITE_P(Sizes, HostCallBody,
                         testing::Values(TBodyCase{0, 4096}, TBodyCase{10, 4096},
                                         TBodyCase{48 * 1024 - 1, 4096}, TBodyCase{48 * 1024, 4096},
                                         TBodyCase{48 * 1024 + 1, 4096},
                                         TBodyCase{100 * 1024, 4096}, TBodyCase{100 * 1024, 1},
                                         TBodyCase{100 * 1024, 1000},
                                         TBodyCase{100 * 1024, 1 << 20}),
                         [](const testing::TestParamInfo<TBodyCase>& info) {
                           // Test names such as "Body49152ReadBy4096".
                           return "Body" + std::to_string(info.param.BodySize) + "ReadBy" +
                                  std::to_string(info.param.ReadSize);
                         });

// An empty Value means GetServerVariable must report the name as unknown (a zero result).
struct TVariableCase {
  std::string Name;
  std::optional<std::string> Value;
};

class HostCallVariables : public testing::TestWithParam<TVariableCase> {};

TEST_P(HostCallVariables, AnswersThroughTheCallback) {
  const TVariableCase& c = GetParam();
  TRecordingOutput output;
  // The header set covers a name in lower case, a name that is repeated, and a Host with a port,
  // so that each mapping rule has a case in the table.
  TExtensionCall call(CallRequestOf("POST /ferulan/info.dll?school=demo&x=%C3%A4 HTTP/1.1\r\n"
                                    "Host: plans.example:8443\r\n"
                                    "User-Agent: TestAgent/1.0\r\n"
                                    "Accept-Language: de-DE,de;q=0.9\r\n"
                                    "x-lower-case: small\r\n"
                                    "X-Twice: one\r\n"
                                    "X-Twice: two\r\n"
                                    "Content-Type: application/x-www-form-urlencoded\r\n"
                                    "Content-Length: 7\r\n\r\nu=a&p=b"),
                      output);
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  char buffer[4096];
  uint32_t size = sizeof(buffer);
  const bool found = block.GetServerVariable(block.ConnID, c.Name.c_str(), buffer, &size) != 0;
  ASSERT_EQ(found, c.Value.has_value());
  if (!found) return;
  // The size returned counts the trailing NUL, so "POST" reports 5.
  EXPECT_EQ(size, c.Value->size() + 1);
  EXPECT_EQ(buffer[size - 1], '\0');
  EXPECT_EQ(std::string(buffer, size - 1), *c.Value);
}

// Header variables are "HTTP_" plus the header name in upper case with '-' as '_'. A repeated
// header joins its values with ", ". SERVER_NAME is Host without its port, yet SERVER_PORT is
// "8080", not Host's 8443. REMOTE_ADDR and REMOTE_PORT are not in the request text at all. Names
// are case-sensitive, and "HTTP_" alone is unknown.
INSTANTIATE_TEST_SUITE_P(
    Names, HostCallVariables,
    testing::Values(
        TVariableCase{"SCRIPT_NAME", "/ferulan/info.dll"},
        TVariableCase{"QUERY_STRING", "school=demo&x=%C3%A4"},
        TVariableCase{"REQUEST_METHOD", "POST"}, TVariableCase{"REMOTE_ADDR", "192.0.2.10"},
        TVariableCase{"REMOTE_PORT", "40000"}, TVariableCase{"SERVER_NAME", "plans.example"},
        TVariableCase{"SERVER_PORT", "8080"}, TVariableCase{"SERVER_PROTOCOL", "HTTP/1.1"},
        TVariableCase{"CONTENT_TYPE", "application/x-www-form-urlencoded"},
        TVariableCase{"CONTENT_LENGTH", "7"}, TVariableCase{"HTTP_USER_AGENT", "TestAgent/1.0"},
        TVariableCase{"HTTP_ACCEPT_LANGUAGE", "de-DE,de;q=0.9"},
        TVariableCase{"HTTP_X_LOWER_CASE", "small"}, TVariableCase{"HTTP_X_TWICE", "one, two"},
        TVariableCase{"HTTP_HOST", "plans.example:8443"},
        TVariableCase{"HTTP_ACCEPT_ENCODING", std::nullopt}, TVariableCase{"HTTP_", std::nullopt},
        TVariableCase{"http_user_agent", std::nullopt},
        TVariableCase{"NO_SUCH_VARIABLE", std::nullopt}),
    [](const testing::TestParamInfo<TVariableCase>& info) {
      // The index keeps names unique; "HTTP_" becomes "HTTP___15".
      return info.param.Name + "_" + std::to_string(info.index);
    });

TEST(HostCall, VariableNeedsRoomForItsNul) {
  TRecordingOutput output;
  TExtensionCall call(CallRequestOf("GET /abc HTTP/1.1\r\nHost: x\r\n\r\n"), output);
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  char buffer[8];
  std::memset(buffer, '#', sizeof(buffer));
  uint32_t size = 5;  // exactly "/abc" and its NUL
  ASSERT_NE(block.GetServerVariable(block.ConnID, "SCRIPT_NAME", buffer, &size), 0);
  EXPECT_EQ(size, 5u);
  EXPECT_STREQ(buffer, "/abc");

  // One byte too few: the call fails, reports the size it needs, and writes nothing.
  size = 4;
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(block.GetServerVariable(block.ConnID, "SCRIPT_NAME", buffer, &size), 0);
  EXPECT_EQ(size, 5u) << "the size the value needs";
  EXPECT_EQ(buffer[0], '#') << "nothing written into a small buffer";

  // A null size pointer fails instead of writing.
  EXPECT_EQ(block.GetServerVariable(block.ConnID, "SCRIPT_NAME", buffer, nullptr), 0);
}

// Small writes stay in the call's buffer: Send is never called, an empty write succeeds without
// adding anything, and TakeUnsent empties the buffer. The response head is read from the written
// bytes, so 201 with a Content-Length permits keep-alive.
TEST(HostCall, SmallWritesWaitForTheEndOfTheCall) {
  TRecordingOutput output;
  TExtensionCall call(CallRequestOf("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), output);
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  const std::string head = "HTTP/1.1 201 Created\r\nContent-Length: 3\r\n\r\n";
  EXPECT_TRUE(Write(block, head));
  EXPECT_TRUE(Write(block, "a"));
  EXPECT_TRUE(Write(block, ""));
  EXPECT_TRUE(Write(block, "bc"));
  EXPECT_TRUE(output.Sends.empty());
  EXPECT_EQ(call.TakeUnsent(), head + "abc");
  EXPECT_EQ(call.TakeUnsent(), "");
  EXPECT_EQ(call.BytesWritten(), head.size() + 3);
  EXPECT_EQ(call.ResponseHead().Status(), 201);
  EXPECT_TRUE(call.ResponseHead().AllowsKeepAlive());
}

// About 300 KB are written in roughly 1 KB pieces, far more than kSendThreshold, so Sends happen
// while the call runs. Each Send carries at least the threshold, and what was sent followed by
// what is left equals everything written, in order.
TEST(HostCall, LargeAnswersLeaveWhileTheCallRunsInOrder) {
  TRecordingOutput output;
  TExtensionCall call(CallRequestOf("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), output);
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  std::string everything;
  for (int piece = 0; piece < 300; ++piece) {
    const std::string bytes = std::to_string(piece) + ":" + PatternText(997 + piece % 13) + "\n";
    ASSERT_TRUE(Write(block, bytes));
    everything += bytes;
  }
  ASSERT_FALSE(output.Sends.empty());
  std::string sent;
  for (const std::string& send : output.Sends) {
    EXPECT_GE(send.size(), TExtensionCall::kSendThreshold);
    sent += send;
  }
  EXPECT_EQ(sent + call.TakeUnsent(), everything);
  EXPECT_EQ(call.BytesWritten(), everything.size());
}

// The small write only fills the buffer and never reaches the failing output, so it succeeds. A
// write of kSendThreshold bytes forces a Send whose failure fails that write and sets
// OutputFailed, and from then on even a small write fails.
TEST(HostCall, FailedOutputFailsThisAndEveryLaterWrite) {
  TRecordingOutput output;
  output.Fails = true;
  TExtensionCall call(CallRequestOf("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), output);
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  EXPECT_TRUE(Write(block, "small"));
  EXPECT_FALSE(call.OutputFailed());
  EXPECT_FALSE(Write(block, std::string(TExtensionCall::kSendThreshold, 'x')));
  EXPECT_TRUE(call.OutputFailed());
  EXPECT_FALSE(Write(block, "more"));
}

// Copies the text because the callback takes a writable buffer; an empty size passes a null size
// pointer, which lets the length come from the text.
HSE_BOOL AppendLog(EXTENSION_CONTROL_BLOCK& block, uint32_t request, const char* text,
                   std::optional<uint32_t> size) {
  std::string copy = text;
  uint32_t size_value = size.value_or(0);
  return block.ServerSupportFunction(block.ConnID, request, copy.data(),
                                     size ? &size_value : nullptr, nullptr);
}

TEST(HostCall, AppendedLogTextJoinsInOrder) {
  TRecordingOutput output;
  TExtensionCall call(CallRequestOf("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), output);
  EXTENSION_CONTROL_BLOCK& block = call.ControlBlock();
  EXPECT_NE(AppendLog(block, HSE_APPEND_LOG_PARAMETER, "first", std::nullopt), 0);
  // " second" is 7 characters, so a size of 8 includes its NUL, and the NUL does not end up in the
  // joined text.
  EXPECT_NE(AppendLog(block, HSE_APPEND_LOG_PARAMETER, " second", 8), 0);
  // A size of 3 takes only "abc" from "abcdef".
  EXPECT_NE(AppendLog(block, HSE_APPEND_LOG_PARAMETER, "abcdef", 3), 0);
  // Any request code other than HSE_APPEND_LOG_PARAMETER fails, and so does a null buffer.
  EXPECT_EQ(AppendLog(block, 1001, "other request", std::nullopt), 0);
  EXPECT_EQ(block.ServerSupportFunction(block.ConnID, HSE_APPEND_LOG_PARAMETER, nullptr, nullptr,
                                        nullptr),
            0);
  EXPECT_EQ(call.AppendedText(), "first secondabc");
}

// Three appends of 3000 characters each stop at kMaxAppendedText characters in total.
TEST(HostCall, AppendedLogTextIsBounded) {
  TRecordingOutput output;
  TExtensionCall call(CallRequestOf("GET / HTTP/1.1\r\nHost: x\r\n\r\n"), output);
  const std::string long_text(3000, 'y');
  for (int i = 0; i < 3; ++i) {
    AppendLog(call.ControlBlock(), HSE_APPEND_LOG_PARAMETER, long_text.c_str(), std::nullopt);
  }
  EXPECT_EQ(call.AppendedText(), std::string(TExtensionCall::kMaxAppendedText, 'y'));
}

}  // namespace
