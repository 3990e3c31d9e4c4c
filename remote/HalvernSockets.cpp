/*
 * Wraps the POSIX socket calls for IPv4 TCP sockets so that most failing calls raise
 * EHalvernSocketError with a code in the 10000/11000 numbering, which two lookup tables translate
 * from errno or from a resolver result. THalvernSocket owns one non-blocking descriptor: it
 * creates, binds, polls, drains and closes it, and logs each step. THalvernTCPSocket builds
 * connect, accept, receive and send on that descriptor. When the system answers "would block",
 * these calls poll for at most the socket's SO_RCVTIMEO or SO_SNDTIMEO, so callers see blocking
 * behaviour. THalvernSocketUtils offers stateless name and address lookups, and
 * THalvernSocketLibrary is a guarded single instance that records process limits.
 */
#include "remote/HalvernSockets.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/HalvernLogs.h"

// --- error codes and texts -----------------------------------------------------

namespace {

// One row of the text table: a socket error code and its fixed English text.
struct TSocketErrorEntry {
  uint32_t Code;
  const char* Text;
};

// Searched linearly by SocketErrorText; codes missing here get the generic "Other WinSock error"
// text.
constexpr TSocketErrorEntry kSocketErrorTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on nonsocket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for Socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket not supported"},
    {10045, "Operation not supported on Socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No Buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after Socket shutdown"},
    {10059, "Too many references: can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name is too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10066, "Directory is not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disk quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unusable"},
    {10092, "WinSock DLL cannot support this application"},
    {10093, "WinSock not initialized"},
    {10101, "Disconnect"},
    {11001, "Host not found"},
    {11002, "Non authoritative - host not found"},
    {11003, "Non recoverable error"},
    {11004, "Valid name, no data record of requested type"},
};

// One errno-to-code pair; several errno values may share one code, as EPERM and EACCES both do.
struct TErrnoEntry {
  int Errno;
  uint32_t Code;
};

// The codes follow the Berkeley numbering of the errors plus 10000; Linux
// numbers most of them differently, hence the explicit table.
constexpr TErrnoEntry kErrnoCodes[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EAGAIN, kSocketErrorWouldBlock},
    {EINPROGRESS, kSocketErrorInProgress},
    {EALREADY, 10037},
    {ENOTSOCK, kSocketErrorNotSocket},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, kSocketErrorAddressInUse},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, kSocketErrorNetworkUnreachable},
    {ENETRESET, 10052},
    {ECONNABORTED, kSocketErrorConnectionAborted},
    {ECONNRESET, kSocketErrorConnectionReset},
    {EPIPE, kSocketErrorConnectionReset},
    {ENOBUFS, kSocketErrorNoBufferSpace},
    {ENOMEM, kSocketErrorNoBufferSpace},
    {EISCONN, 10056},
    {ENOTCONN, kSocketErrorNotConnected},
    {ESHUTDOWN, kSocketErrorShutdown},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, kSocketErrorTimedOut},
    {ECONNREFUSED, kSocketErrorConnectionRefused},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, kSocketErrorHostUnreachable},
    {ENOTEMPTY, 10066},
    {EUSERS, 10068},
    {EDQUOT, 10069},
    {ESTALE, 10070},
    {EREMOTE, 10071},
};

}  // namespace

// Code 0 means success and has no text, so callers can append the result unconditionally.
std::string SocketErrorText(uint32_t error_code) {
  if (error_code == 0) return "";
  for (const auto& entry : kSocketErrorTexts) {
    if (entry.Code == error_code) return entry.Text;
  }
  // Unknown codes keep their number in the text, e.g. 12345 gives "Other WinSock error (12345)".
  return "Other WinSock error (" + std::to_string(error_code) + ")";
}

// Linear search of kErrnoCodes; the first matching row wins.
uint32_t SocketErrorFromErrno(int errno_value) {
  // EWOULDBLOCK equals EAGAIN on Linux, so the table holds one of them.
  if (errno_value == EWOULDBLOCK) errno_value = EAGAIN;
  for (const auto& entry : kErrnoCodes) {
    if (entry.Errno == errno_value) return entry.Code;
  }
  // Without a table row the raw errno value becomes the code, so it can be told apart from the
  // mapped 10000-range codes.
  return static_cast<uint32_t>(errno_value);
}

// Translates getaddrinfo/getnameinfo status values, which are not errno values, into the
// 11000-range codes.
uint32_t SocketErrorFromResolver(int resolver_error) {
  switch (resolver_error) {
    case 0:
      return 0;
    case EAI_NONAME:
      return kSocketErrorHostNotFound;
    case EAI_AGAIN:
      return kSocketErrorTryAgain;
    case EAI_FAIL:
      return kSocketErrorNoRecovery;
#ifdef EAI_NODATA
    // These two constants exist only on some platforms, so each case is compiled only where its
    // macro is defined; both fall through to "no data".
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      return kSocketErrorNoData;
    case EAI_MEMORY:
      return kSocketErrorNoBufferSpace;
    // EAI_SYSTEM means the real cause is in errno, so this must run before any other call can
    // overwrite errno.
    case EAI_SYSTEM:
      return SocketErrorFromErrno(errno);
    // Any resolver status not handled above is reported as non-recoverable.
    default:
      return kSocketErrorNoRecovery;
  }
}

// Reads errno at construction, so it must be thrown right after the failing call.
EHalvernSocketError::EHalvernSocketError() : EHalvernSocketError(SocketErrorFromErrno(errno)) {}

// Looks up the text twice: once for the exception message and once for ErrorMsg.
EHalvernSocketError::EHalvernSocketError(uint32_t error_code)
    : EHalvernException("Socketfehler (Fehlercode: " + std::to_string(error_code) + ").\r\n" +
                        SocketErrorText(error_code)),
      FErrorCode(error_code),
      FErrorMsg(SocketErrorText(error_code)) {}

// --- helpers -----------------------------------------------------------------------

namespace {

// Raises the error of the call that just failed; errno is taken before
// anything else can change it.
[[noreturn]] void RaiseLastSocketError() {
  // errno is copied before the exception is built, because building the message allocates strings
  // and may change errno.
  const int errno_value = errno;
  throw EHalvernSocketError(SocketErrorFromErrno(errno_value));
}

// The buffer starts zeroed, so if inet_ntop fails the result is "" rather than garbage.
std::string DottedAddress(const in_addr& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// `address` must already be in network byte order and is stored as it is; only the port is
// converted, e.g. 80 is stored via htons.
sockaddr_in SocketAddress(uint32_t address, uint16_t port) {
  sockaddr_in result{};
  result.sin_family = AF_INET;
  result.sin_addr.s_addr = address;
  result.sin_port = htons(port);
  return result;
}

// The first IPv4 address of the name, or the resolver's error code.
struct TResolved {
  uint32_t Address = kHalvernNoAddress;
  uint32_t ErrorCode = 0;
};

// A name written as a dotted address is parsed directly, with no resolver query; any other name
// goes to getaddrinfo.
TResolved ResolveAddress(const std::string& name) {
  TResolved result;
  in_addr dotted{};
  // inet_pton returns 1 only for a well-formed dotted IPv4 address; 0 and -1 both fall through to
  // the resolver.
  if (inet_pton(AF_INET, name.c_str(), &dotted) == 1) {
    result.Address = dotted.s_addr;
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // The hints restrict results to IPv4 stream entries, which is what makes the sockaddr_in cast
  // below valid.
  const int status = getaddrinfo(name.c_str(), nullptr, &hints, &found);
  if (status != 0) {
    result.ErrorCode = SocketErrorFromResolver(status);
    return result;
  }
  // A success status with an empty list is still reported as "no data".
  if (found == nullptr) {
    result.ErrorCode = kSocketErrorNoData;
    return result;
  }
  // Only the first entry's address is used; the whole list is freed right after.
  result.Address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return result;
}

// Any getsockopt failure yields 0, so 0 cannot be told apart from an error.
int32_t GetIntOption(int descriptor, int level, int option) {
  int value = 0;
  socklen_t length = sizeof value;
  if (getsockopt(descriptor, level, option, &value, &length) != 0) return 0;
  return value;
}

void SetIntOption(int descriptor, int level, int option, int value) {
  setsockopt(descriptor, level, option, &value, sizeof value);
}

// Converts the timeval to milliseconds, e.g. tv_sec 2 and tv_usec 500000 give 2500; failure gives
// 0, read as "no time-out".
int32_t GetTimeOption(int descriptor, int option) {
  timeval value{};
  socklen_t length = sizeof value;
  if (getsockopt(descriptor, SOL_SOCKET, option, &value, &length) != 0) return 0;
  // Integer division drops sub-millisecond microseconds, e.g. 999 µs count as 0 ms.
  return static_cast<int32_t>(value.tv_sec * 1000 + value.tv_usec / 1000);
}

void SetTimeOption(int descriptor, int option, int32_t timeout_ms) {
  timeval value{};
  // Zero or negative values leave the timeval zeroed, which the system treats as no time-out; 2500
  // ms becomes 2 s plus 500000 µs.
  if (timeout_ms > 0) {
    value.tv_sec = timeout_ms / 1000;
    value.tv_usec = (timeout_ms % 1000) * 1000;
  }
  setsockopt(descriptor, SOL_SOCKET, option, &value, sizeof value);
}

// Waits for `events` on the descriptor; EINTR restarts the wait with what is
// left of the time. Returns the revents, 0 after the time-out.
short PollDescriptor(int descriptor, short events, int32_t timeout_ms) {
  using clock = std::chrono::steady_clock;
  // The deadline is fixed once, before the loop, so repeated EINTR restarts cannot stretch the
  // total wait; a negative time-out clamps to 0 here but is never used to recompute the wait.
  const auto until = clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
  int32_t wait_ms = timeout_ms;
  for (;;) {
    pollfd entry{descriptor, events, 0};
    // A negative wait is passed to poll as -1, meaning wait without limit.
    const int ready = poll(&entry, 1, wait_ms < 0 ? -1 : wait_ms);
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) RaiseLastSocketError();
    // The remaining time is recomputed only for finite waits; when the deadline has passed it
    // becomes 0, so poll just checks once and returns.
    if (timeout_ms >= 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(until - clock::now()).count();
      wait_ms = static_cast<int32_t>(std::max<int64_t>(left, 0));
    }
  }
}

// Waits as a blocking call on the descriptor would: until it is ready for
// `events`, at most the time of the socket's time-out option
// `timeout_option` (SO_RCVTIMEO or SO_SNDTIMEO), without limit when none is
// set. False when that time passed first.
bool WaitAsBlocking(int descriptor, short events, int timeout_option) {
  // An option value of 0 means no time-out was set, so the poll waits without limit, matching a
  // blocking call.
  const int32_t timeout_ms = GetTimeOption(descriptor, timeout_option);
  return PollDescriptor(descriptor, events, timeout_ms > 0 ? timeout_ms : -1) != 0;
}

}  // namespace

// --- THalvernSocket ------------------------------------------------------------------

THalvernSocket::~THalvernSocket() {
  // Closes only the descriptor, with no shutdown and no log entry; CloseSocket is not called,
  // because a virtual call from a base destructor would not reach a derived override.
  if (Active()) close(Descriptor());
}

bool THalvernSocket::EventsLogged() {
  return HalvernLogManager().IsTypeLogged(letDebugInfo);
}

// EventsLogged is checked before the text is concatenated, so this costs almost nothing when debug
// logging is off.
void THalvernSocket::LogEvent(std::string_view text, const char* name_space) const {
  if (!EventsLogged()) return;
  HalvernLogManager().AddEntry(
      letDebugInfo, "(" + std::to_string(FHandle) + ") " + std::string(text), name_space);
}

// Safe to call twice; the second call finds the socket inactive and returns.
void THalvernSocket::CloseSocket() {
  if (!Active()) return;
  close(Descriptor());
  // Logged with the handle that was closed.
  LogEvent("Socket closed");
  // The handle is reset only after logging, so the log entry still shows the handle number that
  // was closed.
  FHandle = kHalvernInvalidSocket;
}

void THalvernSocket::CreateSocket() {
  // Keeps an existing descriptor; Connect relies on this to reuse a socket that was already
  // created and bound.
  if (Active()) return;
  // Close-on-exec, so that a program started by the process does not keep
  // the connection alive. Non-blocking for its whole life, so that a connect
  // can wait with a time-out without switching the mode there and back.
  const int descriptor =
      socket(AF_INET, GetSocketType() | SOCK_CLOEXEC | SOCK_NONBLOCK, GetProtocol());
  if (descriptor < 0) RaiseLastSocketError();
  // Reached only when socket() succeeded; on failure RaiseLastSocketError has already thrown and
  // FHandle stays invalid.
  FHandle = descriptor;
  LogEvent("Socket created");
}

void THalvernSocket::ReadLocalAddress() {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(Descriptor(), reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    RaiseLastSocketError();
  }
  FLocalHost = DottedAddress(local.sin_addr);
  FLocalPort = ntohs(local.sin_port);
}

void THalvernSocket::Bind() {
  const sockaddr_in local = SocketAddress(THalvernSocketUtils::GetAddress(FLocalHost), FLocalPort);
  if (bind(Descriptor(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    RaiseLastSocketError();
  }
  // Port 0 lets the system choose a port; reading the address back stores the chosen port, so the
  // log entry and LocalPort show the real value.
  if (FLocalPort == 0) ReadLocalAddress();
  LogEvent("Socket on " + FLocalHost + ":" + std::to_string(FLocalPort) + " binded");
}

int32_t THalvernSocket::Available() {
  int count = 0;
  // FIONREAD gives the number of bytes queued for reading; a failed ioctl raises instead of
  // returning 0.
  if (ioctl(Descriptor(), FIONREAD, &count) != 0) RaiseLastSocketError();
  return count;
}

bool THalvernSocket::Poll(int32_t timeout_ms, THalvernSocketSelectMode mode) {
  // The system would skip a negative descriptor and simply time out.
  if (!Active()) throw EHalvernSocketError(kSocketErrorNotSocket);
  // Only read or write readiness is requested; POLLHUP, POLLERR and POLLNVAL are reported by poll
  // without being asked for.
  const short events = mode == ssmRead ? POLLIN : POLLOUT;
  const short revents = PollDescriptor(Descriptor(), events, timeout_ms);
  if (revents & POLLNVAL) {
    errno = EBADF;
    RaiseLastSocketError();
  }
  // A closed or failed connection is "ready": the next receive or send
  // reports what happened.
  return (revents & (events | POLLHUP | POLLERR)) != 0;
}

// Calls the virtual Recv, so a derived class's receive does the reads; it never blocks because it
// reads at most what Available reported.
void THalvernSocket::Purge() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  char discard[4096];
  // Available is asked again after each read, so data that arrives while draining is discarded
  // too.
  for (int32_t count = Available(); count > 0; count = Available()) {
    // A read of 0 means the peer closed the connection; stopping there avoids looping on a socket
    // that keeps reporting readable.
    if (Recv(discard, std::min<int32_t>(count, sizeof discard)) <= 0) return;
  }
}

int32_t THalvernSocket::GetRecvBufferSize() {
  return GetIntOption(Descriptor(), SOL_SOCKET, SO_RCVBUF);
}
void THalvernSocket::SetRecvBufferSize(int32_t size) {
  SetIntOption(Descriptor(), SOL_SOCKET, SO_RCVBUF, size);
}
int32_t THalvernSocket::GetSendBufferSize() {
  return GetIntOption(Descriptor(), SOL_SOCKET, SO_SNDBUF);
}
void THalvernSocket::SetSendBufferSize(int32_t size) {
  SetIntOption(Descriptor(), SOL_SOCKET, SO_SNDBUF, size);
}
int32_t THalvernSocket::GetRecvTimeOut() {
  return GetTimeOption(Descriptor(), SO_RCVTIMEO);
}
void THalvernSocket::SetRecvTimeOut(int32_t timeout_ms) {
  SetTimeOption(Descriptor(), SO_RCVTIMEO, timeout_ms);
}
int32_t THalvernSocket::GetSendTimeOut() {
  return GetTimeOption(Descriptor(), SO_SNDTIMEO);
}
void THalvernSocket::SetSendTimeOut(int32_t timeout_ms) {
  SetTimeOption(Descriptor(), SO_SNDTIMEO, timeout_ms);
}

uint32_t THalvernSocket::GetIPAddress() {
  return THalvernSocketUtils::GetAddress(FLocalHost);
}

// --- THalvernTCPSocket ---------------------------------------------------------------

THalvernTCPSocket::~THalvernTCPSocket() {
  // Shuts down sending before closing, so the peer gets an orderly end of the stream instead of
  // only a closed descriptor.
  CloseSocket(tssdSend);
}

int THalvernTCPSocket::GetProtocol() const {
  return IPPROTO_TCP;
}
int THalvernTCPSocket::GetSocketType() const {
  return SOCK_STREAM;
}

void THalvernTCPSocket::CloseSocket() {
  CloseSocket(tssdSend);
}

// Both overloads share the name, so CloseSocket() without an argument in this class means the
// override, which sends tssdSend here.
void THalvernTCPSocket::CloseSocket(THalvernTCPSocketShutDown how) {
  if (!Active()) return;
  // Maps tssdReceive to SHUT_RD and tssdSend to SHUT_WR; tssdBoth and any other value map to
  // SHUT_RDWR.
  const int direction = how == tssdReceive ? SHUT_RD : how == tssdSend ? SHUT_WR : SHUT_RDWR;
  shutdown(Descriptor(), direction);
  THalvernSocket::CloseSocket();
}

// Because the descriptor is non-blocking, connect usually returns EINPROGRESS at once, and the
// wait happens in the poll below.
void THalvernTCPSocket::ConnectWithTimeOut(const void* address, uint32_t address_len) {
  const int descriptor = Descriptor();
  if (connect(descriptor, static_cast<const sockaddr*>(address), address_len) != 0) {
    // An immediate success skips the wait entirely; any error other than "in progress" is raised
    // at once.
    if (errno != EINPROGRESS) RaiseLastSocketError();
    // A time-out of 0 or less becomes -1, an unlimited poll, so only the system's own connect
    // time-out applies.
    const int32_t wait_ms = FConnectTimeOut > 0 ? FConnectTimeOut : -1;
    if (PollDescriptor(descriptor, POLLOUT, wait_ms) == 0) {
      throw EHalvernSocketError(kSocketErrorTimedOut);
    }
    // Becoming writable only means the attempt finished; SO_ERROR reports whether it succeeded,
    // e.g. ECONNREFUSED becomes 10061.
    const int connect_error = GetIntOption(descriptor, SOL_SOCKET, SO_ERROR);
    if (connect_error != 0) throw EHalvernSocketError(SocketErrorFromErrno(connect_error));
  }
}

void THalvernTCPSocket::Connect() {
  // The name is resolved before CreateSocket, so a name that does not resolve fails without
  // creating a descriptor.
  const TResolved remote = ResolveAddress(RemoteHost());
  if (remote.ErrorCode != 0) throw EHalvernSocketError(remote.ErrorCode);
  CreateSocket();
  const sockaddr_in address = SocketAddress(remote.Address, RemotePort());
  ConnectWithTimeOut(&address, sizeof address);
  // The system assigns a port and address on connect, so they are read back unless both were
  // already set explicitly.
  if (LocalHost() == "0.0.0.0" || LocalPort() == 0) ReadLocalAddress();
  LogEvent("Socket connected");
}

void THalvernTCPSocket::Listen() {
  // Expects a bound socket; the backlog of 5 limits how many pending connections are queued before
  // accept takes them.
  if (listen(Descriptor(), 5) != 0) RaiseLastSocketError();
  LogEvent("Socket is listening...");
}

std::unique_ptr<THalvernTCPSocket> THalvernTCPSocket::Accept() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int descriptor;
  for (;;) {
    // The accepted descriptor gets the same close-on-exec and non-blocking flags as one made by
    // CreateSocket, so every handle follows the same rules.
    descriptor = accept4(Descriptor(), reinterpret_cast<sockaddr*>(&peer), &length,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (descriptor >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) RaiseLastSocketError();
    // Past its receive time-out, a blocking accept reports "would block".
    if (!WaitAsBlocking(Descriptor(), POLLIN, SO_RCVTIMEO)) {
      throw EHalvernSocketError(kSocketErrorWouldBlock);
    }
  }
  // The new socket owns the descriptor from here on; its destructor shuts down and closes it.
  auto accepted = std::make_unique<THalvernTCPSocket>();
  accepted->SetHandle(descriptor);
  accepted->SetLocalHost(LocalHost());
  accepted->SetLocalPort(LocalPort());
  accepted->SetRemoteHost(DottedAddress(peer.sin_addr));
  accepted->SetRemotePort(ntohs(peer.sin_port));
  // Overwrites the listener's LocalHost and LocalPort set just above with the accepted
  // connection's real local address.
  accepted->ReadLocalAddress();
  LogEvent("New Socket (" + std::to_string(descriptor) + ") on " + accepted->RemoteHost() + ":" +
           std::to_string(accepted->RemotePort()) + " accepted");
  return accepted;
}

// Returns 0 at end of stream; a negative buffer_len is clamped to a zero-length read.
int32_t THalvernTCPSocket::Recv(void* buffer, int32_t buffer_len) {
  ssize_t count;
  for (;;) {
    // Retried after EINTR and after each successful wait, so the call returns only with data, end
    // of stream, or an exception.
    count = recv(Descriptor(), buffer, static_cast<size_t>(std::max(buffer_len, 0)), 0);
    if (count >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN) RaiseLastSocketError();
    // Times out with 10060, unlike Accept, which reports 10035 in the same situation.
    if (!WaitAsBlocking(Descriptor(), POLLIN, SO_RCVTIMEO)) {
      throw EHalvernSocketError(kSocketErrorTimedOut);
    }
  }
  if (EventsLogged()) {
    LogEvent(std::to_string(count) + " Bytes data recieved", kSocketRecvLogNamespace);
  }
  return static_cast<int32_t>(count);
}

// A buffer_len of 0 or less still makes one zero-length send and returns 0, since the do-while
// body runs once.
int32_t THalvernTCPSocket::Send(const void* buffer, int32_t buffer_len) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  const size_t length = static_cast<size_t>(std::max(buffer_len, 0));
  size_t count = 0;
  // As a blocking send: it returns once every byte is handed to the system,
  // or with the bytes handed over so far when the send time-out passes or an
  // error follows them.
  do {
    // MSG_NOSIGNAL: a peer that has gone is an error of this call, not a
    // signal that ends the process.
    const ssize_t sent = send(Descriptor(), bytes + count, length - count, MSG_NOSIGNAL);
    if (sent >= 0) {
      count += static_cast<size_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    // An error after some bytes went ends the call with their count; the
    // next call reports it.
    if (count > 0 && errno != EAGAIN) break;
    // Reached with count 0 for a real error, or for EAGAIN at any count, which falls through to
    // the wait.
    if (errno != EAGAIN) RaiseLastSocketError();
    if (!WaitAsBlocking(Descriptor(), POLLOUT, SO_SNDTIMEO)) {
      // A time-out after partial progress returns the partial count instead of raising, so the
      // caller knows how many bytes went out.
      if (count > 0) break;
      throw EHalvernSocketError(kSocketErrorTimedOut);
    }
  } while (count < length);
  if (EventsLogged()) LogEvent(std::to_string(count) + " Bytes data send", kSocketSendLogNamespace);
  return static_cast<int32_t>(count);
}

// Unlike Send, this makes a single attempt that may hand over only part of the buffer; EINTR is
// retried only when nothing was sent.
int32_t THalvernTCPSocket::SendWithoutWaiting(const void* buffer, int32_t buffer_len) {
  const size_t length = static_cast<size_t>(std::max(buffer_len, 0));
  ssize_t sent;
  do {
    sent = send(Descriptor(), buffer, length, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    // A full send buffer is a normal result here, not an exception, so a caller can poll for
    // writing and try again.
    if (errno == EAGAIN) return kSendWouldBlock;
    RaiseLastSocketError();
  }
  if (EventsLogged()) LogEvent(std::to_string(sent) + " Bytes data send", kSocketSendLogNamespace);
  return static_cast<int32_t>(sent);
}

// Turns Nagle's algorithm off (true) or on (false); failures raise, unlike the buffer and time-out
// setters.
void THalvernTCPSocket::EnableNoDelay(bool value) {
  const int flag = value ? 1 : 0;
  if (setsockopt(Descriptor(), IPPROTO_TCP, TCP_NODELAY, &flag, sizeof flag) != 0) {
    RaiseLastSocketError();
  }
}

bool THalvernTCPSocket::IsNoDelay() {
  int flag = 0;
  socklen_t length = sizeof flag;
  if (getsockopt(Descriptor(), IPPROTO_TCP, TCP_NODELAY, &flag, &length) != 0) {
    RaiseLastSocketError();
  }
  return flag != 0;
}

// --- THalvernSocketUtils ---------------------------------------------------------------

uint32_t THalvernSocketUtils::GetAddress(const std::string& name) {
  return ResolveAddress(name).Address;
}

bool THalvernSocketUtils::IsValidAdress(const std::string& name) {
  return GetAddress(name) != kHalvernNoAddress;
}

// Asks the system for this machine's name, using a 256-byte zeroed buffer.
std::string THalvernSocketUtils::GetHostName() {
  char name[256] = {};
  // Passes one byte less than the buffer size, so the zeroed last byte still ends the string if
  // the name is truncated.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string THalvernSocketUtils::GetHostName(const std::string& host_address) {
  in_addr address{};
  if (inet_pton(AF_INET, host_address.c_str(), &address) != 1) return "";
  const sockaddr_in socket_address = SocketAddress(address.s_addr, 0);
  char name[NI_MAXHOST] = {};
  // NI_NAMEREQD makes the lookup fail when no name is found, so the result is empty instead of the
  // dotted address echoed back.
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&socket_address), sizeof socket_address, name,
                  sizeof name, nullptr, 0, NI_NAMEREQD) != 0) {
    return "";
  }
  return name;
}

std::string THalvernSocketUtils::GetHostAddress() {
  return GetHostAddress(GetHostName());
}

std::string THalvernSocketUtils::GetHostAddress(const std::string& host_name) {
  const TStringList addresses = GetHostAddressList(host_name);
  return addresses.empty() ? "" : addresses.front();
}

TStringList THalvernSocketUtils::GetHostAddressList() {
  return GetHostAddressList(GetHostName());
}

TStringList THalvernSocketUtils::GetHostAddressList(const std::string& host_name) {
  TStringList addresses;
  // An empty name returns an empty list before any resolver call.
  if (host_name.empty()) return addresses;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host_name.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    const std::string dotted =
        DottedAddress(reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr);
    // Repeated addresses are dropped; the rest keep the resolver's order, so front() is the first
    // address it returned.
    if (std::find(addresses.begin(), addresses.end(), dotted) == addresses.end()) {
      addresses.push_back(dotted);
    }
  }
  freeaddrinfo(found);
  return addresses;
}

// Uses this machine's first resolved address with the given mask.
uint32_t THalvernSocketUtils::GetLocalBroadcastAddress(uint32_t subnet_mask) {
  return GetLocalBroadcastAddress(subnet_mask, GetAddress(GetHostAddress()));
}

uint32_t THalvernSocketUtils::GetLocalBroadcastAddress(uint32_t subnet_mask, uint32_t ip_address) {
  return ip_address | ~subnet_mask;
}

// Example: bytes 01 02 03 give the word 0x0201 plus the odd byte 0x03, a sum of 0x0204, and the
// result 0xFDFB.
uint16_t THalvernSocketUtils::CheckSum(const void* buffer, int32_t buffer_len) {
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  uint64_t sum = 0;
  int32_t index = 0;
  // Pairs bytes as low byte first; the 64-bit sum cannot overflow for any int32_t length before
  // the carries are folded.
  for (; index + 1 < buffer_len; index += 2) {
    sum += static_cast<uint32_t>(bytes[index]) | (static_cast<uint32_t>(bytes[index + 1]) << 8);
  }
  if (index < buffer_len) sum += bytes[index];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  // The carry-folding loop above leaves a 16-bit sum, whose ones' complement is the checksum; an
  // empty or negative-length buffer gives 0xFFFF.
  return static_cast<uint16_t>(~sum);
}

// --- THalvernSocketLibrary ---------------------------------------------------------------

namespace {

// Set while an instance exists; atomic so that two threads constructing at once cannot both pass
// the check.
std::atomic<bool> g_socket_library_exists{false};

uint32_t DescriptorLimit() {
  rlimit limit{};
  // If the limit cannot be read or is unlimited, 0xFFFF is reported; otherwise the soft limit is
  // capped to fit 32 bits.
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0xFFFF;
  return static_cast<uint32_t>(std::min<rlim_t>(limit.rlim_cur, 0xFFFFFFFF));
}

}  // namespace

THalvernSocketLibrary::THalvernSocketLibrary()
    : FDescription("Berkeley Sockets 2.2"),
      FHighestVersion(0x0202),
      FMaxSockets(DescriptorLimit()),
      // The largest UDP payload over IPv4: 65535 minus the IP and UDP headers.
      FMaxUDPDatagram(65507) {
  // exchange returns the previous value, so only the first construction sees false; a later one
  // throws, and because the constructor did not finish, its destructor does not run and the flag
  // stays set.
  if (g_socket_library_exists.exchange(true)) {
    throw EHalvernSingletonError("THalvernSocketLibrary");
  }
}

// Clears the flag so that a new instance may be constructed after this one is destroyed.
THalvernSocketLibrary::~THalvernSocketLibrary() {
  g_socket_library_exists = false;
}

THalvernSocketLibrary& HalvernSocketLibrary() {
  // Made on first use rather than when the library is loaded, so that loading
  // runs no code of ours; freed when the library unloads.
  static THalvernSocketLibrary library;
  return library;
}
