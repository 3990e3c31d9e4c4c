// The socket layer: a thin, logging, exception-raising wrapper of the
// operating system's Berkeley sockets.
//
// THalvernSocket holds the addresses and the handle, THalvernTCPSocket adds
// the stream operations (connect, listen, accept, receive, send, shut down).
// Every failing system call raises EHalvernSocketError whose code follows the
// numbering that the central server's platform uses for socket errors (10061
// "Connection refused", 11001 "Host not found", ...), so that the texts users
// and logs see are the same on every platform. Successful operations write a
// debug entry "(<handle>) <text>" to the process's log manager under
// "Halvern.System.Sockets" (receives and sends under ".Recv" and ".Send").
//
// The handle itself never blocks: it is made non-blocking when it is created
// or accepted, so that a connect can wait with a time-out without switching
// modes. The blocking operations (accept, receive, send) wait for it with
// poll, at most the receive or send time-out set on the socket.
//
// Sockets have no lock of their own: one thread uses a socket at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernStringList.h"

// --- error codes and texts -----------------------------------------------------

inline constexpr uint32_t kSocketErrorWouldBlock = 10035;
inline constexpr uint32_t kSocketErrorInProgress = 10036;
inline constexpr uint32_t kSocketErrorNotSocket = 10038;
inline constexpr uint32_t kSocketErrorAddressInUse = 10048;
inline constexpr uint32_t kSocketErrorNetworkUnreachable = 10051;
inline constexpr uint32_t kSocketErrorConnectionAborted = 10053;
inline constexpr uint32_t kSocketErrorConnectionReset = 10054;
inline constexpr uint32_t kSocketErrorNoBufferSpace = 10055;
inline constexpr uint32_t kSocketErrorNotConnected = 10057;
inline constexpr uint32_t kSocketErrorShutdown = 10058;
inline constexpr uint32_t kSocketErrorTimedOut = 10060;
inline constexpr uint32_t kSocketErrorConnectionRefused = 10061;
inline constexpr uint32_t kSocketErrorHostUnreachable = 10065;
inline constexpr uint32_t kSocketErrorHostNotFound = 11001;
inline constexpr uint32_t kSocketErrorTryAgain = 11002;
inline constexpr uint32_t kSocketErrorNoRecovery = 11003;
inline constexpr uint32_t kSocketErrorNoData = 11004;

// The text of a socket error code: "" for 0, the table's text for a known
// code, "Other WinSock error (<code>)" for any other.
std::string SocketErrorText(uint32_t error_code);

// The code for an errno value of a socket call (ECONNREFUSED gives 10061,
// ETIMEDOUT 10060, ...). EPIPE, a send on a connection the peer has reset,
// gives 10054 as it does there. An errno value without a counterpart is kept
// as it is, so that its text reads "Other WinSock error (<errno>)".
uint32_t SocketErrorFromErrno(int errno_value);

// The code for a failed name resolution (a getaddrinfo/getnameinfo result):
// EAI_NONAME gives 11001 "Host not found", EAI_AGAIN 11002, EAI_FAIL 11003,
// EAI_NODATA 11004, EAI_SYSTEM the code of errno.
uint32_t SocketErrorFromResolver(int resolver_error);

// A failed socket operation. The message is
// "Socketfehler (Fehlercode: <code>).\r\n<ErrorMsg>".
class EHalvernSocketError : public EHalvernException {
 public:
  // Takes the code from the last socket error of this thread (errno).
  EHalvernSocketError();
  explicit EHalvernSocketError(uint32_t error_code);

  uint32_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorMsg() const { return FErrorMsg; }

 private:
  uint32_t FErrorCode;
  std::string FErrorMsg;
};

// --- sockets -----------------------------------------------------------------------

enum THalvernSocketIPVersion { svIP4, svIP6 };
enum THalvernSocketSelectMode { ssmRead, ssmWrite };
enum THalvernTCPSocketShutDown { tssdReceive, tssdSend, tssdBoth };

using THalvernSocketHandle = int64_t;
inline constexpr THalvernSocketHandle kHalvernInvalidSocket = -1;

inline constexpr const char* kSocketLogNamespace = "Halvern.System.Sockets";
inline constexpr const char* kSocketRecvLogNamespace = "Halvern.System.Sockets.Recv";
inline constexpr const char* kSocketSendLogNamespace = "Halvern.System.Sockets.Send";

class THalvernSocket {
 public:
  THalvernSocket() = default;
  THalvernSocket(const THalvernSocket&) = delete;
  THalvernSocket& operator=(const THalvernSocket&) = delete;
  // Closes the handle without shutting the connection down first;
  // descendants that need more close themselves in their destructor.
  virtual ~THalvernSocket();

  // Kept for the record; sockets are always created for IPv4.
  THalvernSocketIPVersion IPVersion() const { return FIPVersion; }
  void SetIPVersion(THalvernSocketIPVersion ip_version) { FIPVersion = ip_version; }
  // Local address in dotted form, "0.0.0.0" for any.
  const std::string& LocalHost() const { return FLocalHost; }
  void SetLocalHost(const std::string& local_host) { FLocalHost = local_host; }
  uint16_t LocalPort() const { return FLocalPort; }
  void SetLocalPort(uint16_t local_port) { FLocalPort = local_port; }
  // Peer host name or dotted address.
  const std::string& RemoteHost() const { return FRemoteHost; }
  void SetRemoteHost(const std::string& remote_host) { FRemoteHost = remote_host; }
  uint16_t RemotePort() const { return FRemotePort; }
  void SetRemotePort(uint16_t remote_port) { FRemotePort = remote_port; }
  // kHalvernInvalidSocket (-1) when there is no socket.
  THalvernSocketHandle Handle() const { return FHandle; }
  bool Active() const { return FHandle != kHalvernInvalidSocket; }

  // The protocol number and socket type passed when the socket is created.
  virtual int GetProtocol() const = 0;
  virtual int GetSocketType() const = 0;
  // Nothing when not active; otherwise closes the handle. Logs "Socket closed".
  virtual void CloseSocket();
  // Nothing when active; otherwise creates an IPv4 socket of the class's
  // type and protocol. Logs "Socket created".
  virtual void CreateSocket();
  // One receive / send call; the count moved (0 from Recv when the peer closed).
  virtual int32_t Recv(void* buffer, int32_t buffer_len) = 0;
  virtual int32_t Send(const void* buffer, int32_t buffer_len) = 0;

  // Binds to LocalHost:LocalPort; with LocalPort 0, reads back the address
  // and port the system chose. Logs "Socket on <host>:<port> binded".
  void Bind();
  // The bytes that can be read without blocking.
  int32_t Available();
  // Waits until the socket is readable (ssmRead) or writable (ssmWrite), at
  // most `timeout_ms` milliseconds, without limit when negative. True when it
  // became ready; a peer that closed or reset counts as readable.
  bool Poll(int32_t timeout_ms, THalvernSocketSelectMode mode);
  // Pauses 1 ms, then reads and discards what is available until nothing is.
  void Purge();

  // Socket options; failures are ignored (a get then answers 0). Time-outs
  // are in milliseconds, 0 meaning none.
  int32_t GetRecvBufferSize();
  void SetRecvBufferSize(int32_t size);
  int32_t GetSendBufferSize();
  void SetSendBufferSize(int32_t size);
  int32_t GetRecvTimeOut();
  void SetRecvTimeOut(int32_t timeout_ms);
  int32_t GetSendTimeOut();
  void SetSendTimeOut(int32_t timeout_ms);

  // The address of LocalHost as THalvernSocketUtils::GetAddress gives it.
  uint32_t GetIPAddress();

 protected:
  void SetHandle(THalvernSocketHandle handle) { FHandle = handle; }
  // The handle as the system's file descriptor.
  int Descriptor() const { return static_cast<int>(FHandle); }
  // Whether the debug entries of sockets can be written at all; checked
  // before an entry's text is built, since sockets log every receive and send.
  static bool EventsLogged();
  // Writes "(<handle>) <text>" as debug information under `name_space`.
  void LogEvent(std::string_view text, const char* name_space = kSocketLogNamespace) const;
  // Reads the local address and port of the connected or bound handle into
  // LocalHost and LocalPort.
  void ReadLocalAddress();

 private:
  THalvernSocketIPVersion FIPVersion = svIP4;
  std::string FLocalHost = "0.0.0.0";
  uint16_t FLocalPort = 0;
  std::string FRemoteHost = "0.0.0.0";
  uint16_t FRemotePort = 0;
  THalvernSocketHandle FHandle = kHalvernInvalidSocket;
};

// The connect time-out of a new TCP socket, in milliseconds.
inline constexpr int32_t kHalvernDefaultConnectTimeOut = 10000;

class THalvernTCPSocket : public THalvernSocket {
 public:
  THalvernTCPSocket() = default;
  // Closes like CloseSocket: shuts sending down first, so the peer sees an
  // orderly end of the stream.
  ~THalvernTCPSocket() override;

  int GetProtocol() const override;    // 6, TCP
  int GetSocketType() const override;  // 1, stream
  // CloseSocket(tssdSend).
  void CloseSocket() override;
  // Nothing when not active; shuts the connection down in the given
  // direction (the result is not checked), then closes the handle.
  void CloseSocket(THalvernTCPSocketShutDown how);

  // How long Connect waits for the peer to answer, in milliseconds; 0 or
  // less waits as long as the system does. An address that drops packets
  // would otherwise block a connect for minutes; instead it fails with 10060
  // "Connection timed out" after this time. 10000 at construction.
  int32_t ConnectTimeOut() const { return FConnectTimeOut; }
  void SetConnectTimeOut(int32_t timeout_ms) { FConnectTimeOut = timeout_ms; }

  // Connects to RemoteHost:RemotePort, creating the socket first when it is
  // not active; then, when LocalHost is "0.0.0.0" or LocalPort is 0, reads
  // back the local address and port. A name that does not resolve fails with
  // the resolver's code (11001 "Host not found" for an unknown name). Logs
  // "Socket connected".
  void Connect();
  // Listens with a backlog of 5. Logs "Socket is listening...".
  void Listen();
  // Waits for a connection (past a receive time-out set on the listening
  // socket, 10035 "Operation would block") and accepts it: a new socket with
  // this socket's LocalHost and LocalPort, the peer's dotted address and port
  // as RemoteHost and RemotePort, and then its own local address read back.
  // Logs "New Socket (<handle>) on <host>:<port> accepted".
  std::unique_ptr<THalvernTCPSocket> Accept();

  // Blocking: Recv waits for data, Send until every byte is handed to the
  // system. A receive or send time-out set on the socket that passes without
  // progress raises 10060. Logged as "<n> Bytes data recieved" / "<n> Bytes
  // data send".
  int32_t Recv(void* buffer, int32_t buffer_len) override;
  int32_t Send(const void* buffer, int32_t buffer_len) override;
  // Hands over what the system takes at once, without waiting: the count
  // handed over, or kSendWouldBlock when the socket is full. Other errors
  // raise as Send's do. Logged as Send.
  static constexpr int32_t kSendWouldBlock = -1;
  virtual int32_t SendWithoutWaiting(const void* buffer, int32_t buffer_len);

  void EnableNoDelay(bool value);
  bool IsNoDelay();

 private:
  // Connects the handle and waits at most ConnectTimeOut.
  void ConnectWithTimeOut(const void* address, uint32_t address_len);

  int32_t FConnectTimeOut = kHalvernDefaultConnectTimeOut;
};

// --- host helpers --------------------------------------------------------------------

// Addresses are 32-bit IPv4 addresses in network byte order, as the system's
// address structures hold them; the all-ones address (0xFFFFFFFF) stands for
// "no address".
inline constexpr uint32_t kHalvernNoAddress = 0xFFFFFFFF;

class THalvernSocketUtils {
 public:
  THalvernSocketUtils() = delete;

  // A dotted address converted directly; otherwise the name's first IPv4
  // address; kHalvernNoAddress when the name does not resolve.
  static uint32_t GetAddress(const std::string& name);
  static bool IsValidAdress(const std::string& name);
  // This machine's name; empty on failure.
  static std::string GetHostName();
  // Reverse lookup of a dotted address; empty when it fails.
  static std::string GetHostName(const std::string& host_address);
  // The first IPv4 address in dotted form of this machine / of the name;
  // empty when the name is empty or does not resolve.
  static std::string GetHostAddress();
  static std::string GetHostAddress(const std::string& host_name);
  // All IPv4 addresses in dotted form; empty for an empty or unknown name.
  static TStringList GetHostAddressList();
  static TStringList GetHostAddressList(const std::string& host_name);
  // The address with all host bits set: address OR NOT mask. The one-argument
  // form takes this machine's address.
  static uint32_t GetLocalBroadcastAddress(uint32_t subnet_mask);
  static uint32_t GetLocalBroadcastAddress(uint32_t subnet_mask, uint32_t ip_address);
  // The Internet checksum (RFC 1071) over 16-bit little-endian words; a final
  // odd byte is added as it is.
  static uint16_t CheckSum(const void* buffer, int32_t buffer_len);
};

// The process-wide start-up of the socket library. One instance exists from
// its first use until the library unloads; a second one raises
// EHalvernSingletonError. The system's sockets need no start-up here, so it
// records what the library offers: version 2.2, the number of descriptors a
// process may open, the largest UDP payload.
class THalvernSocketLibrary {
 public:
  THalvernSocketLibrary();
  THalvernSocketLibrary(const THalvernSocketLibrary&) = delete;
  THalvernSocketLibrary& operator=(const THalvernSocketLibrary&) = delete;
  ~THalvernSocketLibrary();

  const std::string& Description() const { return FDescription; }
  uint16_t HighestVersion() const { return FHighestVersion; }
  uint8_t HighestVersionMajor() const { return FHighestVersion & 0xFF; }
  uint8_t HighestVersionMinor() const { return FHighestVersion >> 8; }
  uint32_t MaxSockets() const { return FMaxSockets; }
  uint32_t MaxUDPDatagram() const { return FMaxUDPDatagram; }

 private:
  std::string FDescription;
  uint16_t FHighestVersion;
  uint32_t FMaxSockets;
  uint32_t FMaxUDPDatagram;
};

// The one instance, made on the first call.
THalvernSocketLibrary& HalvernSocketLibrary();
