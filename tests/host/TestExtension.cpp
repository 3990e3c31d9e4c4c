// A small extension library for the host's tests. What it does for a call
// is chosen by the query string's first word:
//
//   echo         answers (with Content-Length) the method, query, body sizes,
//                a fixed list of server variables and the whole body
//   noclose      answers without Content-Length
//   short        announces 10 bytes and writes 5
//   big=N        answers N pattern bytes in many small writes
//   error        returns HSE_STATUS_ERROR without writing
//   errorafter   writes part of an answer, then returns HSE_STATUS_ERROR
//   silent       returns success without writing
//   log=T&log=U  appends each T, U to the host's log entry, then answers
//   hold         waits until the release file exists, then answers "released"
//
// Environment: FERULAN_TEST_EXTENSION_RECORD names a file that gets one
// line per entry-point call ("GetExtensionVersion", "call GET echo",
// "end hold", "TerminateExtension 2"); FERULAN_TEST_EXTENSION_RELEASE names
// the release file; FERULAN_TEST_EXTENSION_REFUSE makes GetExtensionVersion
// answer false: "1" without a reason, any other text with that text as the
// reason in the description (as much of it as fits, without a NUL when it
// fills the field). Built with
// TEST_EXTENSION_WITHOUT_TERMINATE it lacks the TerminateExtension export.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Isapi.h"

#define TEST_EXTENSION_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex GRecordLock;

void Record(const std::string& line) {
  const char* path = std::getenv("FERULAN_TEST_EXTENSION_RECORD");
  if (path == nullptr) return;
  std::lock_guard<std::mutex> guard(GRecordLock);
  std::ofstream file(path, std::ios::app);
  file << line << "\n";
}

std::vector<std::pair<std::string, std::string>> QueryPairs(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> pairs;
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    const size_t equals = item.find('=');
    pairs.emplace_back(
        std::string(item.substr(0, equals)),
        equals == std::string_view::npos ? "" : std::string(item.substr(equals + 1)));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return pairs;
}

bool Write(EXTENSION_CONTROL_BLOCK* ecb, std::string_view bytes, uint32_t flags = 0) {
  uint32_t size = static_cast<uint32_t>(bytes.size());
  return ecb->WriteClient(ecb->ConnID, bytes.data(), &size, flags) != 0;
}

uint32_t Answer(EXTENSION_CONTROL_BLOCK* ecb, const std::string& body) {
  Write(ecb,
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n",
        HSE_IO_SYNC);
  Write(ecb, body);
  return HSE_STATUS_SUCCESS;
}

std::string Variable(EXTENSION_CONTROL_BLOCK* ecb, const char* name) {
  char buffer[4096];
  uint32_t size = sizeof(buffer);
  if (!ecb->GetServerVariable(ecb->ConnID, name, buffer, &size))
    return std::string(name) + " unknown";
  return std::string(name) + "=" + std::string(buffer, size - 1);
}

std::string WholeBody(EXTENSION_CONTROL_BLOCK* ecb) {
  std::string body(reinterpret_cast<const char*>(ecb->lpbData), ecb->cbAvailable);
  char buffer[4096];
  for (;;) {
    uint32_t size = sizeof(buffer);
    if (!ecb->ReadClient(ecb->ConnID, buffer, &size) || size == 0) break;
    body.append(buffer, size);
  }
  return body;
}

uint32_t Echo(EXTENSION_CONTROL_BLOCK* ecb) {
  static const char* const kVariables[] = {
      "SCRIPT_NAME",     "REQUEST_METHOD",  "QUERY_STRING",       "REMOTE_ADDR",
      "REMOTE_PORT",     "SERVER_NAME",     "SERVER_PORT",        "CONTENT_TYPE",
      "CONTENT_LENGTH",  "HTTP_USER_AGENT", "HTTP_X_TEST_HEADER", "HTTP_ACCEPT_LANGUAGE",
      "NO_SUCH_VARIABLE"};
  std::string text = "method=" + std::string(ecb->lpszMethod) + "\n";
  text += "query=" + std::string(ecb->lpszQueryString) + "\n";
  text += "total=" + std::to_string(ecb->cbTotalBytes) + "\n";
  text += "available=" + std::to_string(ecb->cbAvailable) + "\n";
  for (const char* name : kVariables) text += Variable(ecb, name) + "\n";
  text += "body=" + WholeBody(ecb);
  return Answer(ecb, text);
}

uint32_t Big(EXTENSION_CONTROL_BLOCK* ecb, size_t length) {
  Write(ecb, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
  std::string piece;
  for (size_t position = 0; position < length; position += piece.size()) {
    piece.clear();
    for (size_t i = position; i < length && piece.size() < 1000; ++i) {
      piece += static_cast<char>('a' + i % 26);
    }
    if (!Write(ecb, piece)) return HSE_STATUS_ERROR;
  }
  return HSE_STATUS_SUCCESS;
}

uint32_t Hold(EXTENSION_CONTROL_BLOCK* ecb) {
  const char* release = std::getenv("FERULAN_TEST_EXTENSION_RELEASE");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool released = false;
  while (release != nullptr && !released && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    released = std::filesystem::exists(release);
  }
  Record("end hold");
  return Answer(ecb, released ? "released" : "gave up");
}

}  // namespace

TEST_EXTENSION_EXPORT HSE_BOOL GetExtensionVersion(HSE_VERSION_INFO* version) {
  Record("GetExtensionVersion");
  const char* refuse = std::getenv("FERULAN_TEST_EXTENSION_REFUSE");
  if (refuse != nullptr) {
    const std::string reason = refuse;
    if (reason != "1") {
      std::memcpy(version->lpszExtensionDesc, reason.c_str(),
                  std::min<size_t>(reason.size() + 1, HSE_MAX_EXT_DLL_NAME_LEN));
    }
    return 0;
  }
  version->dwExtensionVersion = HSE_VERSION_MAJOR << 16 | HSE_VERSION_MINOR;
  std::strncpy(version->lpszExtensionDesc, "host test extension", HSE_MAX_EXT_DLL_NAME_LEN);
  return 1;
}

TEST_EXTENSION_EXPORT uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK* ecb) {
  const std::string query = ecb->lpszQueryString;
  const auto pairs = QueryPairs(query);
  const std::string command = pairs.empty() ? std::string() : pairs.front().first;
  Record("call " + std::string(ecb->lpszMethod) + " " + query);
  if (command == "echo") return Echo(ecb);
  if (command == "noclose") {
    Write(ecb, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n", HSE_IO_SYNC);
    Write(ecb, "written until the close\n");
    return HSE_STATUS_SUCCESS;
  }
  if (command == "short") {
    Write(ecb, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345");
    return HSE_STATUS_SUCCESS;
  }
  if (command == "big") return Big(ecb, std::strtoul(pairs.front().second.c_str(), nullptr, 10));
  if (command == "error") return HSE_STATUS_ERROR;
  if (command == "errorafter") {
    Write(ecb, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
    return HSE_STATUS_ERROR;
  }
  if (command == "silent") return HSE_STATUS_SUCCESS;
  if (command == "log") {
    for (const auto& [name, value] : pairs) {
      if (name != "log") continue;
      std::string text = value;
      uint32_t size = static_cast<uint32_t>(text.size() + 1);
      ecb->ServerSupportFunction(ecb->ConnID, HSE_APPEND_LOG_PARAMETER, text.data(), &size,
                                 nullptr);
    }
    return Answer(ecb, "logged");
  }
  if (command == "hold") return Hold(ecb);
  return Answer(ecb, "unknown command");
}

#ifndef TEST_EXTENSION_WITHOUT_TERMINATE
TEST_EXTENSION_EXPORT HSE_BOOL TerminateExtension(uint32_t flags) {
  Record("TerminateExtension " + std::to_string(flags));
  return 1;
}
#endif
