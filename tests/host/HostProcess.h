// Helpers for tests that run ferulan-infoserver as a real process and talk
// HTTP to it over loopback. No test framework is needed to use them; every
// failure is a std::runtime_error.
//
//   THostProcess host({.Program = path, .Arguments = {"--extension", so}});
//   THttpClient client(host.Address(), host.Port());
//   client.Send(HttpRequest("GET", "/page?echo"));
//   THttpAnswer answer = client.ReadAnswer();
//   EXPECT_EQ(host.Stop(), 0);
//
// Every wait is bounded (kGuardTime), so a test that goes wrong fails
// instead of hanging.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The longest any helper waits for the host.
inline constexpr std::chrono::seconds kGuardTime{20};

struct THostProcessOptions {
  std::string Program;  // the ferulan-infoserver binary
  // Passed as given; "--listen 127.0.0.1:0" goes first unless they hold a --listen.
  std::vector<std::string> Arguments;
  // Added to (or replacing in) the test's own environment.
  std::vector<std::pair<std::string, std::string>> Environment;
};

// A running host. The constructor starts it and waits for its first line,
// "listening on ADDR:PORT", and when the arguments hold --admin-listen for
// the next, "admin listening on ADDR:PORT"; the destructor kills it if it
// still runs.
class THostProcess {
 public:
  explicit THostProcess(const THostProcessOptions& options);
  ~THostProcess();
  THostProcess(const THostProcess&) = delete;
  THostProcess& operator=(const THostProcess&) = delete;

  const std::string& Address() const { return FAddress; }  // without brackets
  uint16_t Port() const { return FPort; }
  // Where the admin listener listens; 0 without --admin-listen.
  const std::string& AdminAddress() const { return FAdminAddress; }
  uint16_t AdminPort() const { return FAdminPort; }
  pid_t Pid() const { return FPid; }

  // Sends the signal without waiting.
  void Signal(int signal_number);
  // Waits for the end (killing the process after kGuardTime); the exit code,
  // or 128 + the signal that ended it.
  int Wait();
  // SIGTERM, then Wait().
  int Stop();

 private:
  // The next line on the process's stdout, without its line end.
  std::string ReadLine(std::chrono::steady_clock::time_point deadline);
  void ParseListening(const std::string& line, const std::string& prefix, std::string& address,
                      uint16_t& port);

  pid_t FPid = -1;
  int FOutput = -1;            // read end of the process's stdout
  std::string FOutputPending;  // read from it, not yet taken as a line
  std::string FAddress;
  uint16_t FPort = 0;
  std::string FAdminAddress;
  uint16_t FAdminPort = 0;
  int FExitCode = -1;
};

// A program run to its end, for the host's start-up failures.
struct TProgramResult {
  int ExitCode = -1;  // or 128 + signal
  std::string Output;
  std::string Errors;
};
TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& environment = {});

// One answer as the client received it.
struct THttpAnswer {
  int Status = 0;
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  std::string Raw;            // every byte of the answer, head and body
  bool EndedByClose = false;  // the body had no length and ended with the connection
  // The first header of that name (any case); "" when there is none.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

// A request in HTTP/1.1 with Host, the given header lines ("Name: value")
// and, for a non-empty body, Content-Length.
std::string HttpRequest(const std::string& method, const std::string& target,
                        const std::vector<std::string>& headers = {}, const std::string& body = {});

// One client connection. Answers are parsed with Beast; bytes after an
// answer stay for the next ReadAnswer.
class THttpClient {
 public:
  THttpClient(const std::string& address, uint16_t port);
  ~THttpClient();
  THttpClient(const THttpClient&) = delete;
  THttpClient& operator=(const THttpClient&) = delete;

  void Send(std::string_view bytes);
  // Half-closes: the host sees the end of the request stream.
  void ShutdownSending();
  // Aborts the connection: the host sees a reset, not an orderly end.
  // Nothing can be sent or read afterwards.
  void Reset();
  // The next complete answer; throws when the connection ends first or none comes in time.
  // `to_head` for an answer to HEAD, which has no body whatever its Content-Length says.
  THttpAnswer ReadAnswer(bool to_head = false);
  // Every byte until the host closes the connection; throws when it stays open past kGuardTime.
  std::string ReadUntilClose();
  // True when the host closes the connection without sending another byte;
  // false when bytes arrive or it is still open after kGuardTime.
  bool ServerCloses();

 private:
  // Appends what arrives to FPending; 0 at the end of the stream; throws on time-out.
  size_t Receive();

  int FSocket = -1;
  std::string FPending;
};

// Whether a TCP connection to the address is refused (nobody listens).
bool ConnectionRefused(const std::string& address, uint16_t port);
