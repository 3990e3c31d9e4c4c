// The fixture of the tests that run ferulan-infoserver with the test
// extension (TestExtension.cpp), and the helpers they share for its answers.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/HostProcess.h"
#include "support/Eventually.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

// The echo answer of the test extension as name -> value; "body" holds the rest.
inline std::map<std::string, std::string> EchoFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  size_t position = 0;
  while (position < text.size()) {
    if (text.compare(position, 5, "body=") == 0) {
      fields["body"] = text.substr(position + 5);
      break;
    }
    const size_t end = text.find('\n', position);
    const std::string line = text.substr(position, end - position);
    const size_t equals = line.find('=');
    const size_t unknown = line.find(" unknown");
    if (equals != std::string::npos) {
      fields[line.substr(0, equals)] = line.substr(equals + 1);
    } else if (unknown != std::string::npos) {
      fields[line.substr(0, unknown)] = "(unknown)";
    }
    if (end == std::string::npos) break;
    position = end + 1;
  }
  return fields;
}

inline std::string PatternText(size_t length) {
  std::string text(length, '\0');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(' ' + (i * 31) % 95);
  return text;
}

inline std::string Chunked(const std::vector<std::string>& chunks) {
  std::ostringstream body;
  for (const std::string& chunk : chunks)
    body << std::hex << chunk.size() << "\r\n" << chunk << "\r\n";
  body << "0\r\n\r\n";
  return body.str();
}

// Reads the host's answer to what `client` sent and checks that the host
// refused it with `status`, said it closes the connection and closed it.
inline THttpAnswer ExpectRefusedAndClosed(THttpClient& client, int status) {
  const THttpAnswer answer = client.ReadAnswer();
  EXPECT_EQ(answer.Status, status);
  EXPECT_EQ(answer.Header("Connection"), "close");
  EXPECT_TRUE(client.ServerCloses());
  return answer;
}

// One host with the test extension, its record file and release file in a temporary folder.
class HostProgram : public testing::Test {
 protected:
  void StartHost(std::vector<std::string> arguments = {}) {
    arguments.insert(arguments.begin(), {"--extension", HOST_TEST_EXTENSION});
    FHost = std::make_unique<THostProcess>(
        THostProcessOptions{FERULAN_INFOSERVER_PROGRAM,
                            arguments,
                            {{"FERULAN_TEST_EXTENSION_RECORD", RecordPath()},
                             {"FERULAN_TEST_EXTENSION_RELEASE", FFolder.File("release")}}});
  }

  std::unique_ptr<THttpClient> Connect() {
    return std::make_unique<THttpClient>(FHost->Address(), FHost->Port());
  }

  // A request on a connection of its own.
  THttpAnswer Call(const std::string& request) {
    auto client = Connect();
    client->Send(request);
    return client->ReadAnswer();
  }

  std::string RecordPath() const { return FFolder.File("record.txt"); }
  std::vector<std::string> Record() const { return Lines(ReadFileText(RecordPath())); }
  bool Recorded(const std::string& line) const {
    for (const std::string& recorded : Record()) {
      if (recorded == line) return true;
    }
    return false;
  }
  // Waits (bounded) until the extension has recorded the line.
  bool WaitForRecord(const std::string& line) const {
    return Eventually([&] { return Recorded(line); }, kGuardTime);
  }
  void Release() const { WriteFileText(FFolder.File("release"), "go"); }

  TTempFolder FFolder;
  std::unique_ptr<THostProcess> FHost;
};
