/*
 * Starts the host program as a child process and talks HTTP to it over plain sockets, for tests
 * that drive it from outside. THostProcess forks and execs the host, adding a loopback `--listen`
 * with port 0 unless one is given. Before the constructor returns, it reads the stdout lines that
 * tell where the host listens, and where its admin listener is, when one is asked for. Later it
 * signals, waits for or kills that child. RunProgram runs a program to its end and captures its
 * stdout and stderr. THttpClient sends raw bytes and parses answers with Beast, keeping any bytes
 * past one answer for the next read. Every wait is bounded by kGuardTime.
 */
#include "host/HostProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

// The test process's own environment, which TExecArguments copies for the child.
extern char** environ;

namespace http = boost::beast::http;

namespace {

using TClock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what);
}

[[noreturn]] void FailWithErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// argv and envp are built before fork: the child may only call async-signal-safe functions.
struct TExecArguments {
  // Argv and Envp point into Strings and EnvStrings, so these vectors must not change once the
  // pointers are taken.
  std::vector<std::string> Strings;
  std::vector<char*> Argv;
  std::vector<std::string> EnvStrings;
  std::vector<char*> Envp;

  TExecArguments(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::pair<std::string, std::string>>& environment) {
    Strings.push_back(program);
    Strings.insert(Strings.end(), arguments.begin(), arguments.end());
    for (std::string& text : Strings) Argv.push_back(text.data());
    Argv.push_back(nullptr);
    // Inherited variables are kept unless `environment` names them; the given values are appended
    // afterwards. With "A=1" inherited and {A, 2} given, the child sees only "A=2".
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string text = *entry;
      bool replaced = false;
      for (const auto& [name, value] : environment) {
        replaced = replaced || text.starts_with(name + "=");
      }
      if (!replaced) EnvStrings.push_back(text);
    }
    for (const auto& [name, value] : environment) EnvStrings.push_back(name + "=" + value);
    for (std::string& text : EnvStrings) Envp.push_back(text.data());
    Envp.push_back(nullptr);
  }
};

// Starts the program with its stdout (and, when `errors` is given, its
// stderr) on pipes whose read ends are returned.
pid_t Spawn(TExecArguments& exec, int& output, int* errors) {
  int output_pipe[2];
  int error_pipe[2] = {-1, -1};
  // With O_CLOEXEC, the pipe ends close at exec; dup2 clears that flag on the copies, so only
  // stdout and stderr stay open in the host.
  if (pipe2(output_pipe, O_CLOEXEC) != 0) FailWithErrno("pipe");
  if (errors != nullptr && pipe2(error_pipe, O_CLOEXEC) != 0) FailWithErrno("pipe");
  // Taken before fork so the child can tell whether its parent died before prctl took effect.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) FailWithErrno("fork");
  if (pid == 0) {
    // The host must not outlive a test that crashes.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent was already gone, the death signal would never come, so the child exits at
    // once.
    if (getppid() != parent) _exit(127);
    dup2(output_pipe[1], STDOUT_FILENO);
    if (errors != nullptr) dup2(error_pipe[1], STDERR_FILENO);
    // execve takes the program as a path and does no PATH search; 127 means the exec failed.
    execve(exec.Argv[0], exec.Argv.data(), exec.Envp.data());
    _exit(127);
  }
  // The parent closes its write ends so that a read returns end-of-file once the child has exited.
  close(output_pipe[1]);
  output = output_pipe[0];
  if (errors != nullptr) {
    close(error_pipe[1]);
    *errors = error_pipe[0];
  }
  return pid;
}

// A death by signal is reported as 128 plus the signal, so SIGKILL (9) gives 137; -1 covers any
// other status.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for the process, killing it after the guard time.
int Reap(pid_t pid) {
  // Polls every 5 ms until the guard time runs out, then kills the process and waits for it
  // without a limit; a waitpid error gives -1.
  const auto give_up = TClock::now() + kGuardTime;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitCodeOf(status);
    if (done < 0) return -1;
    if (TClock::now() >= give_up) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return ExitCodeOf(status);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Never negative, because poll treats a negative timeout as waiting forever.
int MillisecondsLeft(TClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now());
  return static_cast<int>(std::max<int64_t>(0, left.count()));
}

bool HasOption(const std::vector<std::string>& arguments, const std::string& option) {
  for (const std::string& argument : arguments) {
    if (argument == option || argument.starts_with(option + "=")) return true;
  }
  return false;
}

// Only numeric IPv4 is tried, then IPv6, so "localhost" throws; `length` is set to the size of
// whichever structure was filled.
sockaddr_storage SocketAddress(const std::string& address, uint16_t port, socklen_t& length) {
  sockaddr_storage storage{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
  } else {
    throw std::runtime_error("not an IP address: " + address);
  }
  return storage;
}

}  // namespace

// --- THostProcess -------------------------------------------------------------

THostProcess::THostProcess(const THostProcessOptions& options) {
  std::vector<std::string> arguments;
  // Port 0 lets the system pick a free port, which the host then announces on stdout.
  if (!HasOption(options.Arguments, "--listen")) arguments = {"--listen", "127.0.0.1:0"};
  arguments.insert(arguments.end(), options.Arguments.begin(), options.Arguments.end());
  TExecArguments exec(options.Program, arguments, options.Environment);
  // stderr is not captured, so the host writes its errors to the test's stderr.
  FPid = Spawn(exec, FOutput, nullptr);

  // The first line tells where the host listens; with an admin listener,
  // the second where that one listens.
  const auto deadline = TClock::now() + kGuardTime;
  // One deadline covers both lines, and the admin line is expected second.
  ParseListening(ReadLine(deadline), "listening on ", FAddress, FPort);
  if (HasOption(options.Arguments, "--admin-listen")) {
    ParseListening(ReadLine(deadline), "admin listening on ", FAdminAddress, FAdminPort);
  }
}

std::string THostProcess::ReadLine(std::chrono::steady_clock::time_point deadline) {
  // A read can bring more than one line, so the rest stays in FOutputPending for the next call.
  while (FOutputPending.find('\n') == std::string::npos) {
    pollfd ready{FOutput, POLLIN, 0};
    // On a timeout or a poll error the host is killed and reaped; FPid -1 keeps the destructor
    // from killing it again.
    if (poll(&ready, 1, MillisecondsLeft(deadline)) <= 0) {
      kill(FPid, SIGKILL);
      Reap(FPid);
      FPid = -1;
      throw std::runtime_error("the host did not say where it listens");
    }
    char buffer[256];
    const ssize_t count = read(FOutput, buffer, sizeof(buffer));
    // End-of-file before a full line means the host exited at start-up; its exit code is kept for
    // Wait.
    if (count <= 0) {
      FExitCode = Reap(FPid);
      FPid = -1;
      throw std::runtime_error("the host ended at start-up with " + std::to_string(FExitCode));
    }
    FOutputPending.append(buffer, static_cast<size_t>(count));
  }
  const size_t end = FOutputPending.find('\n');
  std::string line = FOutputPending.substr(0, end);
  FOutputPending.erase(0, end + 1);
  return line;
}

void THostProcess::ParseListening(const std::string& line, const std::string& prefix,
                                  std::string& address, uint16_t& port) {
  // rfind keeps an IPv6 address's colons in the address: "listening on [::1]:8081" gives "[::1]",
  // then "::1", and port 8081.
  const size_t colon = line.rfind(':');
  if (!line.starts_with(prefix) || colon == std::string::npos) {
    kill(FPid, SIGKILL);
    Reap(FPid);
    FPid = -1;
    throw std::runtime_error("unexpected line of the host: " + line);
  }
  address = line.substr(prefix.size(), colon - prefix.size());
  // A leading '[' strips the first and the last character.
  if (address.starts_with("[")) address = address.substr(1, address.size() - 2);
  port = static_cast<uint16_t>(std::stoul(line.substr(colon + 1)));
}

// Kills and reaps only a child that has not been reaped already.
THostProcess::~THostProcess() {
  if (FPid > 0) {
    kill(FPid, SIGKILL);
    Reap(FPid);
  }
  if (FOutput >= 0) close(FOutput);
}

// Does nothing once the child has been reaped.
void THostProcess::Signal(int signal_number) {
  if (FPid > 0) kill(FPid, signal_number);
}

// Reaps only once; later calls return the stored exit code.
int THostProcess::Wait() {
  if (FPid > 0) {
    FExitCode = Reap(FPid);
    FPid = -1;
  }
  return FExitCode;
}

// After SIGTERM the host has until the guard time to exit, and then Reap kills it.
int THostProcess::Stop() {
  Signal(SIGTERM);
  return Wait();
}

// Both pipes are polled together, so a child that fills one pipe is not blocked while the other
// one is being read.
TProgramResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                          const std::vector<std::pair<std::string, std::string>>& environment) {
  TExecArguments exec(program, arguments, environment);
  int output = -1;
  int errors = -1;
  const pid_t pid = Spawn(exec, output, &errors);
  TProgramResult result;
  const auto deadline = TClock::now() + kGuardTime;
  pollfd streams[2] = {{output, POLLIN, 0}, {errors, POLLIN, 0}};
  std::string* texts[2] = {&result.Output, &result.Errors};
  // The loop ends when both streams have closed, or when poll times out or fails; the ends still
  // open are then closed, and Reap starts its own guard time.
  while ((streams[0].fd >= 0 || streams[1].fd >= 0) &&
         poll(streams, 2, MillisecondsLeft(deadline)) > 0) {
    for (int i = 0; i < 2; ++i) {
      // A hang-up also sets revents; the read then returns 0 and that stream is closed.
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t count = read(streams[i].fd, buffer, sizeof(buffer));
      if (count <= 0) {
        close(streams[i].fd);
        streams[i].fd = -1;
      } else {
        texts[i]->append(buffer, static_cast<size_t>(count));
      }
    }
  }
  for (const pollfd& stream : streams) {
    if (stream.fd >= 0) close(stream.fd);
  }
  result.ExitCode = Reap(pid);
  return result;
}

// --- HTTP ---------------------------------------------------------------------

std::string THttpAnswer::Header(std::string_view name) const {
  // Case-insensitive, first match wins; a missing header gives an empty string, just as an empty
  // value does, which is why HasHeader exists.
  for (const auto& [header, value] : Headers) {
    if (boost::beast::iequals(header, boost::beast::string_view(name.data(), name.size()))) {
      return value;
    }
  }
  return {};
}

bool THttpAnswer::HasHeader(std::string_view name) const {
  for (const auto& header : Headers) {
    if (boost::beast::iequals(header.first, boost::beast::string_view(name.data(), name.size()))) {
      return true;
    }
  }
  return false;
}

std::string HttpRequest(const std::string& method, const std::string& target,
                        const std::vector<std::string>& headers, const std::string& body) {
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  bool framed = false;
  for (const std::string& header : headers) {
    request += header + "\r\n";
    // The name is the text before the first colon.
    const std::string name = header.substr(0, header.find(':'));
    framed = framed || boost::beast::iequals(name, "Content-Length") ||
             boost::beast::iequals(name, "Transfer-Encoding");
  }
  // Content-Length is added only when no header frames the body: a GET with no body gets none, and
  // a POST always gets one, "Content-Length: 0" when its body is empty.
  if (!framed && (!body.empty() || method == "POST")) {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  return request + "\r\n" + body;
}

THttpClient::THttpClient(const std::string& address, uint16_t port) {
  socklen_t length = 0;
  const sockaddr_storage where = SocketAddress(address, port, length);
  FSocket = socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FSocket < 0) FailWithErrno("socket");
  // With these timeouts, a silent host makes recv fail with EAGAIN, which Receive turns into an
  // exception.
  const timeval guard{static_cast<time_t>(kGuardTime.count()), 0};
  setsockopt(FSocket, SOL_SOCKET, SO_RCVTIMEO, &guard, sizeof(guard));
  setsockopt(FSocket, SOL_SOCKET, SO_SNDTIMEO, &guard, sizeof(guard));
  if (connect(FSocket, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
    // errno is saved around close so that the message reports connect's error.
    const int error = errno;
    close(FSocket);
    errno = error;
    FailWithErrno("connect to " + address + ":" + std::to_string(port));
  }
}

THttpClient::~THttpClient() {
  if (FSocket >= 0) close(FSocket);
}

void THttpClient::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a closed peer give an EPIPE error instead of a SIGPIPE that would end the
    // test.
    const ssize_t count = send(FSocket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    // A send of 0 bytes is also treated as a failure, so the loop always makes progress.
    if (count <= 0) FailWithErrno("send");
    bytes.remove_prefix(static_cast<size_t>(count));
  }
}

void THttpClient::ShutdownSending() {
  shutdown(FSocket, SHUT_WR);
}

// FSocket becomes -1 so the destructor does not close the socket again.
void THttpClient::Reset() {
  // Closing with a zero linger time sends a reset instead of a FIN.
  const linger abort{1, 0};
  setsockopt(FSocket, SOL_SOCKET, SO_LINGER, &abort, sizeof(abort));
  close(FSocket);
  FSocket = -1;
}

// Appends to FPending and returns the count; 0 means an orderly close or a reset, and a timeout
// throws.
size_t THttpClient::Receive() {
  char buffer[16384];
  for (;;) {
    const ssize_t count = recv(FSocket, buffer, sizeof(buffer), 0);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      Fail("no answer from the host in time");
    }
    if (count < 0 && errno == ECONNRESET) return 0;
    if (count < 0) FailWithErrno("recv");
    FPending.append(buffer, static_cast<size_t>(count));
    return static_cast<size_t>(count);
  }
}

THttpAnswer THttpClient::ReadAnswer(bool to_head) {
  // Eager parsing takes the body as soon as its bytes are there. skip(true) is for answers to
  // HEAD, whose Content-Length must not make the parser wait for a body.
  http::response_parser<http::string_body> parser;
  parser.eager(true);
  parser.header_limit(1024 * 1024);
  parser.body_limit(256 * 1024 * 1024);
  if (to_head) parser.skip(true);
  THttpAnswer answer;
  while (!parser.is_done()) {
    if (!FPending.empty()) {
      boost::system::error_code error;
      // put may take only part of FPending; only what it took goes into Raw, and the rest stays
      // for further parsing or for the next answer.
      const size_t used = parser.put(boost::asio::buffer(FPending), error);
      answer.Raw.append(FPending, 0, used);
      FPending.erase(0, used);
      if (error && error != http::error::need_more) {
        Fail("malformed answer: " + error.message());
      }
      if (parser.is_done()) break;
      // If bytes were taken and some remain, they are fed again before reading the socket; if none
      // were taken, the parser needs more data.
      if (used > 0 && !FPending.empty()) continue;
    }
    // When the connection ends, put_eof completes a body that is framed by the close, and
    // EndedByClose records that it was.
    if (Receive() == 0) {
      boost::system::error_code error;
      parser.put_eof(error);
      if (error || !parser.is_done()) {
        Fail("the connection ended before a complete answer");
      }
      answer.EndedByClose = true;
    }
  }
  const auto& message = parser.get();
  answer.Status = static_cast<int>(message.result_int());
  // Headers keep the order and the letter case in which they arrived.
  for (const auto& field : message) {
    answer.Headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  }
  answer.Body = message.body();
  return answer;
}

// Returns the pending bytes together with everything received until the close, and leaves FPending
// empty.
std::string THttpClient::ReadUntilClose() {
  while (Receive() > 0) {
  }
  std::string received;
  received.swap(FPending);
  return received;
}

// Already pending bytes mean the server spoke, so false. Otherwise it reads one byte, waiting up
// to the receive timeout. A received byte is kept in FPending, and a timeout or any other error
// also gives false.
bool THttpClient::ServerCloses() {
  if (!FPending.empty()) return false;
  char byte;
  for (;;) {
    const ssize_t count = recv(FSocket, &byte, 1, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count == 0 || (count < 0 && errno == ECONNRESET)) return true;
    if (count > 0) FPending.push_back(byte);
    return false;
  }
}

// True only for ECONNREFUSED; a successful connect or any other error gives false.
bool ConnectionRefused(const std::string& address, uint16_t port) {
  socklen_t length = 0;
  const sockaddr_storage where = SocketAddress(address, port, length);
  const int probe = socket(where.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) FailWithErrno("socket");
  const bool refused = connect(probe, reinterpret_cast<const sockaddr*>(&where), length) != 0 &&
                       errno == ECONNREFUSED;
  close(probe);
  return refused;
}
