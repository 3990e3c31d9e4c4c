// Tests of the socket layer and the typed reader and writer on a socket, on
// real loopback connections.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/HalvernLogs.h"
#include "remote/HalvernSocketStreaming.h"
#include "remote/HalvernSockets.h"
#include "support/LoopbackServer.h"

namespace {

using namespace std::chrono_literals;

// Builds a socket of the given type, aims it at the loopback address on the given port and
// connects it. Connect throws on failure, so callers only get a connected socket. No CreateSocket
// call is needed first. The template parameter lets tests pass recording subclasses, so their
// overridden Send or Recv are the ones the code under test calls.
template <class Socket = THalvernTCPSocket>
std::unique_ptr<Socket> ConnectedSocket(uint16_t port) {
  auto socket = std::make_unique<Socket>();
  socket->SetRemoteHost("127.0.0.1");
  socket->SetRemotePort(port);
  socket->Connect();
  return socket;
}

// The bytes of a String whose count promises more units than follow.
std::string TruncatedStringBytes() {
  // The first four bytes are a little-endian count of 10 units. Only three two-byte units follow.
  // A reader that needs 20 text bytes finds 6 and then the end of the data.
  const char bytes[] = {10, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0};
  return std::string(bytes, sizeof bytes);
}

// One OnProgress call, as the total size and the bytes moved so far. The defaulted == lets whole
// vectors of calls be compared with EXPECT_EQ.
struct TProgress {
  int64_t Size;
  int64_t Transferred;
  bool operator==(const TProgress&) const = default;
};

// Lets gtest print a TProgress as "(size, transferred)" in failure messages instead of as raw
// bytes.
void PrintTo(const TProgress& progress, std::ostream* out) {
  *out << "(" << progress.Size << ", " << progress.Transferred << ")";
}

// Returns a handler that appends each call to events and never sets the abort flag. It captures
// the vector by reference, so the vector must outlive the reader or writer that holds the handler.
THalvernStreamProgressEvent RecordProgress(std::vector<TProgress>& events) {
  return [&events](const void*, int64_t size, int64_t transferred, bool&) {
    events.push_back({size, transferred});
  };
}

// --- error codes and texts ---------------------------------------------------------

struct TErrorTextCase {
  // The code given to the constructor, and the exact text ErrorMsg must return for it.
  uint32_t Code;
  const char* Text;
};

class SocketErrorTexts : public ::testing::TestWithParam<TErrorTextCase> {};

// what() is the German prefix with the decimal code, a CRLF, then the table text. For code 0 the
// text is empty, so what() ends right after the CRLF.
TEST_P(SocketErrorTexts, MessageCarriesCodeAndTableText) {
  const EHalvernSocketError error(GetParam().Code);
  EXPECT_EQ(error.ErrorCode(), GetParam().Code);
  EXPECT_EQ(error.ErrorMsg(), GetParam().Text);
  EXPECT_EQ(
      std::string(error.what()),
      "Socketfehler (Fehlercode: " + std::to_string(GetParam().Code) + ").\r\n" + GetParam().Text);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SocketErrorTexts,
    ::testing::Values(TErrorTextCase{0, ""}, TErrorTextCase{10004, "Interrupted system call"},
                      TErrorTextCase{10041, "Protocol wrong type for Socket"},
                      TErrorTextCase{10049, "Can't assign requested address"},
                      TErrorTextCase{10055, "No Buffer space available"},
                      TErrorTextCase{10059, "Too many references: can't splice"},
                      TErrorTextCase{10060, "Connection timed out"},
                      TErrorTextCase{10061, "Connection refused"},
                      TErrorTextCase{10071, "Too many levels of remote in path"},
                      TErrorTextCase{10092, "WinSock DLL cannot support this application"},
                      TErrorTextCase{10101, "Disconnect"},
                      TErrorTextCase{11002, "Non authoritative - host not found"},
                      TErrorTextCase{11004, "Valid name, no data record of requested type"},
                      // Codes between and after the listed ones fall back.
                      TErrorTextCase{10072, "Other WinSock error (10072)"},
                      TErrorTextCase{10090, "Other WinSock error (10090)"},
                      TErrorTextCase{11005, "Other WinSock error (11005)"},
                      TErrorTextCase{12345, "Other WinSock error (12345)"}));

// Throwing the socket error and catching it as the base class shows that EHalvernSocketError
// derives from EHalvernException. It also shows that what() still carries the table text for
// 10054.
TEST(SocketErrorType, IsAFoundationException) {
  try {
    throw EHalvernSocketError(10054);
  } catch (const EHalvernException& e) {
    EXPECT_NE(std::string(e.what()).find("Connection reset by peer"), std::string::npos);
    // Returning here skips the FAIL below, which is reached only if the catch clause did not
    // match.
    return;
  }
  FAIL() << "not caught as EHalvernException";
}

// The default constructor reads errno and maps it through the same table as SocketErrorFromErrno.
// Setting errno on the line just before matters, because any library call in between could
// overwrite it.
TEST(SocketErrorType, DefaultTakesTheCodeOfTheLastSocketError) {
  errno = ECONNREFUSED;
  const EHalvernSocketError error;
  EXPECT_EQ(error.ErrorCode(), 10061u);
  EXPECT_EQ(error.ErrorMsg(), "Connection refused");
}

struct TErrnoCase {
  int Errno;
  uint32_t Code;
};

class SocketErrorFromErrnoValues : public ::testing::TestWithParam<TErrnoCase> {};

TEST_P(SocketErrorFromErrnoValues, MapToTheTableCodes) {
  EXPECT_EQ(SocketErrorFromErrno(GetParam().Errno), GetParam().Code);
}

// Several errno values share one code. ECONNRESET and EPIPE both give 10054, so a write to a peer
// that has gone away reports the same as a reset. EAGAIN and EWOULDBLOCK both give 10035.
INSTANTIATE_TEST_SUITE_P(
    Errno, SocketErrorFromErrnoValues,
    ::testing::Values(TErrnoCase{ECONNREFUSED, 10061}, TErrnoCase{ETIMEDOUT, 10060},
                      TErrnoCase{ECONNRESET, 10054}, TErrnoCase{EPIPE, 10054},
                      TErrnoCase{EHOSTUNREACH, 10065}, TErrnoCase{ENETUNREACH, 10051},
                      TErrnoCase{EADDRINUSE, 10048}, TErrnoCase{EADDRNOTAVAIL, 10049},
                      TErrnoCase{ECONNABORTED, 10053}, TErrnoCase{ENOTCONN, 10057},
                      TErrnoCase{EAGAIN, 10035}, TErrnoCase{EWOULDBLOCK, 10035},
                      TErrnoCase{EINPROGRESS, 10036}, TErrnoCase{EINTR, 10004},
                      TErrnoCase{EBADF, 10009}, TErrnoCase{EACCES, 10013},
                      TErrnoCase{ENOTSOCK, 10038}, TErrnoCase{EMFILE, 10024},
                      TErrnoCase{ENOBUFS, 10055}, TErrnoCase{EHOSTDOWN, 10064},
                      // No counterpart: the errno value itself, which has no text.
                      TErrnoCase{EIO, static_cast<uint32_t>(EIO)}));

struct TResolverCase {
  int ResolverError;
  uint32_t Code;
};

class SocketErrorFromResolverValues : public ::testing::TestWithParam<TResolverCase> {};

TEST_P(SocketErrorFromResolverValues, MapToTheHostCodes) {
  EXPECT_EQ(SocketErrorFromResolver(GetParam().ResolverError), GetParam().Code);
}

// Resolver (getaddrinfo) error codes get their own host codes. EAI_MEMORY is the exception: it
// shares 10055 with ENOBUFS.
INSTANTIATE_TEST_SUITE_P(Resolver, SocketErrorFromResolverValues,
                         ::testing::Values(TResolverCase{EAI_NONAME, 11001},
                                           TResolverCase{EAI_AGAIN, 11002},
                                           TResolverCase{EAI_FAIL, 11003},
                                           TResolverCase{EAI_MEMORY, 10055}));

// --- connect ------------------------------------------------------------------------

TEST(SocketConnect, ToAClosedLoopbackPortIsRefused) {
  // ClosedLoopbackPort comes from the support code and names a loopback port nobody listens on.
  // The connect must raise 10061, and what() must have the full two-line form.
  THalvernTCPSocket socket;
  socket.SetRemoteHost("127.0.0.1");
  socket.SetRemotePort(ClosedLoopbackPort());
  try {
    socket.Connect();
    FAIL() << "connected to a closed port";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10061u);
    EXPECT_EQ(std::string(e.what()), "Socketfehler (Fehlercode: 10061).\r\nConnection refused");
  }
}

// Names under the reserved .invalid domain never resolve, so the failure comes from the resolver
// and not from a connect.
TEST(SocketConnect, AnUnknownHostNameFailsWithAHostCode) {
  THalvernTCPSocket socket;
  socket.SetRemoteHost("no-such-host.invalid");
  socket.SetRemotePort(4464);
  try {
    socket.Connect();
    FAIL() << "connected to an unknown host";
  } catch (const EHalvernSocketError& e) {
    // 11001 where the resolver answers, 11002 on a machine without one.
    EXPECT_TRUE(e.ErrorCode() == 11001u || e.ErrorCode() == 11002u) << e.ErrorCode();
    // ErrorMsg and SocketErrorText give the same text for the same code, so the exception and the
    // helper share one table.
    EXPECT_EQ(e.ErrorMsg(), SocketErrorText(e.ErrorCode()));
    // A failed resolve leaves the socket inactive, so it holds no handle afterwards.
    EXPECT_FALSE(socket.Active());
  }
}

// No local port is set, so Bind takes one the system picks, and LocalPort reads it back. Asserting
// it is non-zero before Listen catches a read-back that failed.
TEST(SocketConnect, ReadsBackTheLocalAddressAndTheAcceptorSeesIt) {
  THalvernTCPSocket listener;
  listener.SetLocalHost("127.0.0.1");
  listener.CreateSocket();
  listener.Bind();
  ASSERT_NE(listener.LocalPort(), 0);
  listener.Listen();

  // The client's local port is one the system assigned during connect.
  auto client = ConnectedSocket(listener.LocalPort());
  EXPECT_EQ(client->LocalHost(), "127.0.0.1");
  EXPECT_NE(client->LocalPort(), 0);

  // Accept hands back a new socket that the caller owns. Its remote port is the client's local
  // port, and its local port is the listener's.
  auto accepted = listener.Accept();
  EXPECT_TRUE(accepted->Active());
  EXPECT_EQ(accepted->RemoteHost(), "127.0.0.1");
  EXPECT_EQ(accepted->RemotePort(), client->LocalPort());
  EXPECT_EQ(accepted->LocalHost(), "127.0.0.1");
  EXPECT_EQ(accepted->LocalPort(), listener.LocalPort());
}

// A listener whose accept queue is full drops further connection requests,
// as an address that drops packets would: the connect ends with 10060 after
// the connect time-out instead of waiting for the system's retries.
TEST(SocketConnect, APeerThatNeverAnswersTimesOut) {
  // A raw POSIX listener is used instead of THalvernTCPSocket, so the test can pass a backlog of
  // 0.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The zero-filled address has port 0, so bind picks a free port, and getsockname writes it back
  // into address.
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // Backlog 0 makes the accept queue as short as the system allows. Nothing ever accepts from it.
  ASSERT_EQ(listen(listener, 0), 0);
  const uint16_t port = ntohs(address.sin_port);

  // Fill the queue; the system lets a few more in than the backlog says.
  std::vector<std::unique_ptr<THalvernTCPSocket>> queued;
  bool timed_out = false;
  // At most 8 attempts. Each connect that succeeds is kept in queued, so its connection stays open
  // and keeps its slot in the queue.
  for (int attempt = 0; attempt < 8 && !timed_out; ++attempt) {
    auto client = std::make_unique<THalvernTCPSocket>();
    client->SetRemoteHost("127.0.0.1");
    client->SetRemotePort(port);
    // The default connect time-out is 10000 ms. Shortening it to 200 ms keeps the dropped connect
    // from holding the test for ten seconds.
    EXPECT_EQ(client->ConnectTimeOut(), 10000);
    client->SetConnectTimeOut(200);
    try {
      client->Connect();
      queued.push_back(std::move(client));
    } catch (const EHalvernSocketError& e) {
      ASSERT_EQ(e.ErrorCode(), 10060u) << e.what();
      EXPECT_EQ(e.ErrorMsg(), "Connection timed out");
      timed_out = true;
    }
  }
  // The raw listener is closed by hand on both outcomes. The queued clients close when the vector
  // is destroyed.
  close(listener);
  // If all 8 connects got in, the system never dropped one, and the test is skipped rather than
  // failed.
  if (!timed_out) GTEST_SKIP() << "this system does not drop connects to a full queue";
}

// --- a connected pair -------------------------------------------------------------------

class SocketPair : public ::testing::Test {
 protected:
  // Each test starts with a loopback listener on a port the system chose, a connected client and
  // the server end it accepted. Accept comes after Connect, so a connection is already waiting and
  // Accept does not block.
  void SetUp() override {
    FListener.SetLocalHost("127.0.0.1");
    FListener.CreateSocket();
    FListener.Bind();
    FListener.Listen();
    FClient = ConnectedSocket(FListener.LocalPort());
    FServer = FListener.Accept();
  }

  // Waits until the socket has `count` bytes to read.
  static void WaitForBytes(THalvernSocket& socket, int32_t count) {
    while (socket.Available() < count) ASSERT_TRUE(socket.Poll(10000, ssmRead));
  }

  // The listener stays open for the whole test, so tests can accept further connections on it.
  THalvernTCPSocket FListener;
  std::unique_ptr<THalvernTCPSocket> FClient;
  std::unique_ptr<THalvernTCPSocket> FServer;
};

// Only the 11 letters are sent, without the terminator. The zero-filled 16-byte buffer supplies
// it. Recv returns just the 11 bytes that are waiting, not the buffer size.
TEST_F(SocketPair, SendAndRecvMoveTheBytes) {
  const char text[] = "Stundenplan";
  EXPECT_EQ(FClient->Send(text, 11), 11);
  WaitForBytes(*FServer, 11);
  char received[16] = {};
  EXPECT_EQ(FServer->Recv(received, sizeof received), 11);
  EXPECT_STREQ(received, "Stundenplan");
}

// A time-out of 0 polls without waiting. The empty send buffer makes the socket writable at once,
// while it only becomes readable after the client's send.
TEST_F(SocketPair, PollTellsWhetherDataWaits) {
  EXPECT_FALSE(FServer->Poll(0, ssmRead));
  EXPECT_TRUE(FServer->Poll(0, ssmWrite));
  FClient->Send("x", 1);
  EXPECT_TRUE(FServer->Poll(10000, ssmRead));
}

// Purge drops the 10 waiting bytes without reading them out to the caller, and Available drops to
// 0.
TEST_F(SocketPair, AvailableCountsAndPurgeDiscardsWaitingBytes) {
  FClient->Send("0123456789", 10);
  WaitForBytes(*FServer, 10);
  EXPECT_EQ(FServer->Available(), 10);
  FServer->Purge();
  EXPECT_EQ(FServer->Available(), 0);
  // The connection is still usable after the purge.
  FClient->Send("z", 1);
  WaitForBytes(*FServer, 1);
  char received = 0;
  EXPECT_EQ(FServer->Recv(&received, 1), 1);
  EXPECT_EQ(received, 'z');
}

// Closing sends an orderly end. The peer becomes readable and Recv returns 0, which means end of
// stream and is not an error. The handle goes back to kHalvernInvalidSocket.
TEST_F(SocketPair, CloseShutsSendingDownSoThePeerSeesTheEnd) {
  FClient->CloseSocket();
  EXPECT_FALSE(FClient->Active());
  EXPECT_EQ(FClient->Handle(), kHalvernInvalidSocket);
  ASSERT_TRUE(FServer->Poll(10000, ssmRead));
  char received = 0;
  EXPECT_EQ(FServer->Recv(&received, 1), 0);
  // A second close does nothing.
  FClient->CloseSocket();
  EXPECT_FALSE(FClient->Active());
}

TEST_F(SocketPair, ARecvAfterThePeerResetRaisesConnectionReset) {
  // Linger on with zero seconds makes the system close the handle with a reset instead of an
  // orderly end.
  linger no_linger{1, 0};
  setsockopt(static_cast<int>(FServer->Handle()), SOL_SOCKET, SO_LINGER, &no_linger,
             sizeof no_linger);
  FServer->CloseSocket(tssdReceive);  // no FIN: the close resets
  // The reset makes the client readable. The following Recv must then raise 10054 instead of
  // returning 0 as it would after an orderly end.
  ASSERT_TRUE(FClient->Poll(10000, ssmRead));
  char received = 0;
  try {
    FClient->Recv(&received, 1);
    FAIL() << "no error after a reset";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10054u);
  }
}

// With a 20 ms receive time-out and nothing sent, Recv raises 10060 instead of returning 0 or
// waiting forever.
TEST_F(SocketPair, ARecvTimeOutRaisesTimedOut) {
  FServer->SetRecvTimeOut(20);
  char received = 0;
  try {
    FServer->Recv(&received, 1);
    FAIL() << "received without data";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10060u);
  }
}

// Each handle is made non-blocking once, when it is created or accepted, and
// stays so: a connect switches no modes, and the blocking operations wait
// with poll instead.
TEST_F(SocketPair, EveryHandleIsNonBlockingFromItsCreationOn) {
  // Reads the file status flags through fcntl. If fcntl fails (flags below 0), the handle counts
  // as blocking.
  const auto non_blocking = [](const THalvernSocket& socket) {
    const int flags = fcntl(static_cast<int>(socket.Handle()), F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
  };
  // This socket is created but never bound or connected, so its flag can only come from creation.
  THalvernTCPSocket created;
  created.CreateSocket();
  EXPECT_TRUE(non_blocking(created)) << "created";
  EXPECT_TRUE(non_blocking(FListener)) << "listening";
  EXPECT_TRUE(non_blocking(*FClient)) << "connected";
  EXPECT_TRUE(non_blocking(*FServer)) << "accepted";
  // The Recv comes right after the Send with no wait in between. It returns the byte because a
  // blocking operation on a non-blocking handle waits in poll.
  FClient->Send("x", 1);
  char received = 0;
  EXPECT_EQ(FServer->Recv(&received, 1), 1);
  EXPECT_TRUE(non_blocking(*FClient) && non_blocking(*FServer)) << "after a send and a receive";
}

// The receive runs on another thread. The 50 ms check shows it is still waiting and has neither
// returned 0 nor failed. The later send releases it.
TEST_F(SocketPair, ARecvWithoutTimeOutWaitsForDataThatComesLater) {
  auto received = std::async(std::launch::async, [this] {
    char byte = 0;
    const int32_t count = FServer->Recv(&byte, 1);
    return std::make_pair(count, byte);
  });
  EXPECT_EQ(received.wait_for(50ms), std::future_status::timeout);
  FClient->Send("q", 1);
  ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(received.get(), std::make_pair(int32_t{1}, 'q'));
}

// Both buffers are cut to 16 KiB, so the 2 MiB block must pass in many pieces. Send still returns
// the full size, which means it keeps waiting until the reader thread has drained enough. The
// i*13+5 pattern makes lost or reordered pieces show up when the two strings are compared.
TEST_F(SocketPair, ASendLargerThanTheBuffersWaitsUntilThePeerHasReadEnough) {
  FClient->SetSendBufferSize(16384);
  FServer->SetRecvBufferSize(16384);
  std::string block(2 * 1024 * 1024, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 13 + 5);
  auto reader = std::async(std::launch::async, [this, size = block.size()] {
    std::string got;
    char piece[4096];
    while (got.size() < size) {
      const int32_t count = FServer->Recv(piece, sizeof piece);
      // A return of 0 or less ends the loop, so the reader thread finishes even if the connection
      // ends early.
      if (count <= 0) break;
      got.append(piece, static_cast<size_t>(count));
    }
    return got;
  });
  EXPECT_EQ(FClient->Send(block.data(), static_cast<int32_t>(block.size())),
            static_cast<int32_t>(block.size()));
  ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
  // EXPECT_TRUE on == avoids printing two 2 MiB strings when the check fails.
  EXPECT_TRUE(reader.get() == block);
}

// The server end never reads. Each 256 KiB send hands over as much as fits and returns that count.
// Once both buffers are full, a send that can hand over nothing within 50 ms raises 10060. The
// 1000 rounds only bound the loop if that never happens.
TEST_F(SocketPair, ASendTimeOutRaisesTimedOutOnceAPeerThatNeverReadsIsFull) {
  FClient->SetSendTimeOut(50);
  const std::string block(256 * 1024, 'x');
  int64_t sent = 0;
  try {
    // The first sends fill the buffers and return what they handed over; a
    // send that can hand over nothing at all fails.
    for (int round = 0; round < 1000; ++round) {
      sent += FClient->Send(block.data(), static_cast<int32_t>(block.size()));
    }
    FAIL() << "sent " << sent << " bytes to a peer that never reads";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10060u);
  }
  // At least some bytes were accepted before the failure, so the error came from full buffers and
  // not from a dead connection.
  EXPECT_GT(sent, 0);
}

// Accept runs on another thread and waits until the second client connects. The listener's receive
// time-out then limits Accept: with no connection it raises 10035, the EAGAIN code, not the 10060
// a Recv raises.
TEST_F(SocketPair, AcceptWaitsForAConnectionAndGivesUpAfterTheReceiveTimeOut) {
  auto accepted = std::async(std::launch::async, [this] { return FListener.Accept(); });
  EXPECT_EQ(accepted.wait_for(50ms), std::future_status::timeout);
  auto second_client = ConnectedSocket(FListener.LocalPort());
  ASSERT_EQ(accepted.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(accepted.get()->RemotePort(), second_client->LocalPort());

  FListener.SetRecvTimeOut(20);
  try {
    FListener.Accept();
    FAIL() << "accepted without a connection";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10035u);
  }
}

TEST_F(SocketPair, OptionsAreSetAndReadBack) {
  FClient->EnableNoDelay(true);
  EXPECT_TRUE(FClient->IsNoDelay());
  FClient->EnableNoDelay(false);
  EXPECT_FALSE(FClient->IsNoDelay());

  // Whole seconds, which the system keeps exactly (it rounds to its clock tick).
  FClient->SetRecvTimeOut(1000);
  EXPECT_EQ(FClient->GetRecvTimeOut(), 1000);
  FClient->SetSendTimeOut(2000);
  EXPECT_EQ(FClient->GetSendTimeOut(), 2000);
  // Setting 0 reads back as 0.
  FClient->SetRecvTimeOut(0);
  EXPECT_EQ(FClient->GetRecvTimeOut(), 0);

  // The system may round a buffer size up, never down.
  FClient->SetRecvBufferSize(32768);
  EXPECT_GE(FClient->GetRecvBufferSize(), 32768);
  FClient->SetSendBufferSize(16384);
  EXPECT_GE(FClient->GetSendBufferSize(), 16384);
}

// With no handle, Poll raises 10038, the ENOTSOCK code, and Recv and Send throw too. Option
// setters do nothing, and getters return 0.
TEST(SocketOperations, OnAnInactiveSocketFailButOptionsAreIgnored) {
  THalvernTCPSocket socket;
  EXPECT_FALSE(socket.Active());
  try {
    socket.Poll(0, ssmRead);
    FAIL() << "polled without a socket";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10038u);
  }
  char buffer[1];
  EXPECT_THROW(socket.Recv(buffer, 1), EHalvernSocketError);
  EXPECT_THROW(socket.Send(buffer, 1), EHalvernSocketError);
  socket.SetRecvBufferSize(1024);
  EXPECT_EQ(socket.GetRecvBufferSize(), 0);
}

// Protocol 6 and type 1 are the Linux values for TCP and a stream socket, and they are known
// before any handle exists. A second CreateSocket keeps the first handle instead of opening
// another.
TEST(SocketOperations, CreateIsIdempotentAndTheTypeIsAStreamOfTCP) {
  THalvernTCPSocket socket;
  EXPECT_EQ(socket.GetProtocol(), 6);
  EXPECT_EQ(socket.GetSocketType(), 1);
  socket.CreateSocket();
  const THalvernSocketHandle handle = socket.Handle();
  EXPECT_NE(handle, kHalvernInvalidSocket);
  socket.CreateSocket();
  EXPECT_EQ(socket.Handle(), handle);
}

// The second socket asks for the first one's address and port while the first is listening, so
// Bind raises 10048 with the text for address in use.
TEST(SocketOperations, BindingATakenPortFailsWithAddressInUse) {
  THalvernTCPSocket first;
  first.SetLocalHost("127.0.0.1");
  first.CreateSocket();
  first.Bind();
  first.Listen();
  THalvernTCPSocket second;
  second.SetLocalHost("127.0.0.1");
  second.SetLocalPort(first.LocalPort());
  second.CreateSocket();
  try {
    second.Bind();
    FAIL() << "bound a taken port";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10048u);
    EXPECT_EQ(e.ErrorMsg(), "Address already in use");
  }
}

// --- log entries -----------------------------------------------------------------------

class TRecordingSocketLog : public THalvernAbstractLog {
 public:
  // Keeps only debug entries, each as its namespace and text. Entries of any other type are
  // dropped.
  TRecordingSocketLog(std::vector<std::pair<std::string, std::string>>& entries)
      : THalvernAbstractLog(true, 0), FEntries(entries) {}
  void AddEntry(THalvernLogEventType event_type, const std::string& event_text,
                const std::string& name_space, TDateTime, const std::string&) override {
    if (event_type == letDebugInfo) FEntries.emplace_back(name_space, event_text);
  }

 private:
  // Refers to the fixture's vector. Entries go there only while the log is registered with the
  // manager.
  std::vector<std::pair<std::string, std::string>>& FEntries;
};

class SocketLog : public ::testing::Test {
 protected:
  // Registers the recording log with the global log manager and adds the three namespaces the
  // socket code writes under.
  void SetUp() override {
    HalvernLogManager().AddLog(std::make_unique<TRecordingSocketLog>(FEntries));
    HalvernLogManager().AddNamespace(kSocketLogNamespace);
    HalvernLogManager().AddNamespace(kSocketRecvLogNamespace);
    HalvernLogManager().AddNamespace(kSocketSendLogNamespace);
  }
  // The manager is global. Clearing its logs and namespaces after each test keeps later tests from
  // writing into this fixture's vector once it is destroyed.
  void TearDown() override {
    HalvernLogManager().ClearLogs();
    HalvernLogManager().ClearNamespaces();
  }
  std::vector<std::pair<std::string, std::string>> FEntries;
};

// Each id is the "(handle) " prefix read just after CreateSocket. The client's id must be taken
// before CloseSocket resets its handle. The accept entry is written under the listener's id and
// names the new handle and the client's port. The expected list is compared in order, so each step
// must write exactly one entry.
TEST_F(SocketLog, EverySuccessfulStepWritesItsEntry) {
  THalvernTCPSocket listener;
  listener.SetLocalHost("127.0.0.1");
  listener.CreateSocket();
  const std::string listener_id = "(" + std::to_string(listener.Handle()) + ") ";
  listener.Bind();
  listener.Listen();
  const std::string port = std::to_string(listener.LocalPort());

  THalvernTCPSocket client;
  client.SetRemoteHost("127.0.0.1");
  client.SetRemotePort(listener.LocalPort());
  client.CreateSocket();
  const std::string client_id = "(" + std::to_string(client.Handle()) + ") ";
  client.Connect();
  auto accepted = listener.Accept();
  const std::string accepted_id = std::to_string(accepted->Handle());
  client.Send("abc", 3);
  char received[3];
  ASSERT_TRUE(accepted->Poll(10000, ssmRead));
  // Only 1 of the 3 waiting bytes is read, and the receive entry reports that count.
  accepted->Recv(received, 1);
  // The comparison below runs before accepted, client and listener go out of scope, so only the
  // steps up to this close are part of it.
  client.CloseSocket();

  const std::string system = kSocketLogNamespace;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {system, listener_id + "Socket created"},
      {system, listener_id + "Socket on 127.0.0.1:" + port + " binded"},
      {system, listener_id + "Socket is listening..."},
      {system, client_id + "Socket created"},
      {system, client_id + "Socket connected"},
      {system, listener_id + "New Socket (" + accepted_id +
                   ") on 127.0.0.1:" + std::to_string(client.LocalPort()) + " accepted"},
      {kSocketSendLogNamespace, client_id + "3 Bytes data send"},
      {kSocketRecvLogNamespace, "(" + accepted_id + ") 1 Bytes data recieved"},
      {system, client_id + "Socket closed"},
  };
  EXPECT_EQ(FEntries, expected);
}

// --- host helpers ------------------------------------------------------------------------

TEST(SocketUtils, DottedAddressesAndNamesGiveTheAddressInNetworkOrder) {
  // GetAddress gives the 32-bit address in network order, so it equals htonl of the host-order
  // constant. Names resolve the same way, and a failed lookup gives kHalvernNoAddress.
  EXPECT_EQ(THalvernSocketUtils::GetAddress("127.0.0.1"), htonl(0x7F000001));
  EXPECT_EQ(THalvernSocketUtils::GetAddress("192.168.10.3"), htonl(0xC0A80A03));
  EXPECT_EQ(THalvernSocketUtils::GetAddress("localhost"), htonl(0x7F000001));
  EXPECT_TRUE(THalvernSocketUtils::IsValidAdress("localhost"));
  EXPECT_EQ(THalvernSocketUtils::GetAddress("no-such-host.invalid"), kHalvernNoAddress);
  EXPECT_FALSE(THalvernSocketUtils::IsValidAdress("no-such-host.invalid"));
}

TEST(SocketUtils, HostAddressesOfNamesAndOfNothing) {
  // An empty host gives an empty string and an empty list rather than an exception. An unknown
  // name also gives an empty string.
  EXPECT_EQ(THalvernSocketUtils::GetHostAddress("localhost"), "127.0.0.1");
  EXPECT_EQ(THalvernSocketUtils::GetHostAddress(""), "");
  EXPECT_EQ(THalvernSocketUtils::GetHostAddress("no-such-host.invalid"), "");
  EXPECT_TRUE(THalvernSocketUtils::GetHostAddressList("").empty());
  const TStringList local = THalvernSocketUtils::GetHostAddressList("localhost");
  ASSERT_FALSE(local.empty());
  EXPECT_EQ(local.front(), "127.0.0.1");
  // A string that is not an address gives an empty name.
  EXPECT_EQ(THalvernSocketUtils::GetHostName("not an address"), "");
}

TEST(SocketUtils, TheMachinesNameIsTheSystemsHostName) {
  char name[256] = {};
  // Passing one byte less than the zero-filled array keeps a final zero byte, because gethostname
  // need not add one when it truncates.
  ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
  EXPECT_EQ(THalvernSocketUtils::GetHostName(), name);
}

struct TBroadcastCase {
  const char* Mask;
  const char* Address;
  const char* Broadcast;
};

class SocketUtilsBroadcast : public ::testing::TestWithParam<TBroadcastCase> {};

TEST_P(SocketUtilsBroadcast, SetsAllHostBits) {
  const auto address = [](const char* dotted) { return THalvernSocketUtils::GetAddress(dotted); };
  EXPECT_EQ(THalvernSocketUtils::GetLocalBroadcastAddress(address(GetParam().Mask),
                                                          address(GetParam().Address)),
            address(GetParam().Broadcast));
}

INSTANTIATE_TEST_SUITE_P(
    Masks, SocketUtilsBroadcast,
    ::testing::Values(TBroadcastCase{"255.255.255.0", "192.168.1.17", "192.168.1.255"},
                      TBroadcastCase{"255.255.0.0", "10.20.30.40", "10.20.255.255"},
                      TBroadcastCase{"255.255.255.252", "172.16.5.9", "172.16.5.11"},
                      TBroadcastCase{"0.0.0.0", "1.2.3.4", "255.255.255.255"}));

struct TCheckSumCase {
  std::vector<uint8_t> Bytes;
  uint16_t Sum;
};

class SocketUtilsCheckSum : public ::testing::TestWithParam<TCheckSumCase> {};

TEST_P(SocketUtilsCheckSum, IsTheComplementOfTheFoldedWordSum) {
  const auto& bytes = GetParam().Bytes;
  EXPECT_EQ(THalvernSocketUtils::CheckSum(bytes.data(), static_cast<int32_t>(bytes.size())),
            GetParam().Sum);
}

// An empty block has a word sum of 0, and its complement is 0xFFFF.
INSTANTIATE_TEST_SUITE_P(
    Blocks, SocketUtilsCheckSum,
    ::testing::Values(TCheckSumCase{{}, 0xFFFF},
                      // The example of RFC 1071 read as little-endian words: the folded
                      // sum 0xF2DD, complemented.
                      TCheckSumCase{{0x00, 0x01, 0xF2, 0x03, 0xF4, 0xF5, 0xF6, 0xF7}, 0x0D22},
                      // 0x0201 + the odd last byte 0x03 as it is = 0x0204.
                      TCheckSumCase{{0x01, 0x02, 0x03}, 0xFDFB},
                      // 0xFFFF + 0x0001 carries into the low bits: 0x0001.
                      TCheckSumCase{{0xFF, 0xFF, 0x01, 0x00}, 0xFFFE}));

// Appending the checksum as its low byte, then its high byte, matches how the sum reads words. The
// 10-byte block is even, so the new word lines up. The new folded sum is S plus its complement,
// 0xFFFF, and complementing that gives 0.
TEST(SocketUtilsCheckSumProperty, ABlockWithItsChecksumAppendedSumsToZero) {
  std::vector<uint8_t> bytes = {0x45, 0x00, 0x00, 0x3C, 0x1C, 0x46, 0x40, 0x00, 0x40, 0x06};
  const uint16_t sum = THalvernSocketUtils::CheckSum(bytes.data(), 10);
  bytes.push_back(static_cast<uint8_t>(sum & 0xFF));
  bytes.push_back(static_cast<uint8_t>(sum >> 8));
  EXPECT_EQ(THalvernSocketUtils::CheckSum(bytes.data(), 12), 0);
}

// HalvernSocketLibrary returns the one instance. Constructing a second library object directly
// throws EHalvernSingletonError.
TEST(SocketLibrary, IsOneInstanceOfVersionTwoPointTwo) {
  THalvernSocketLibrary& library = HalvernSocketLibrary();
  EXPECT_EQ(library.HighestVersion(), 0x0202);
  EXPECT_EQ(library.HighestVersionMajor(), 2);
  EXPECT_EQ(library.HighestVersionMinor(), 2);
  EXPECT_GT(library.MaxSockets(), 0u);
  EXPECT_EQ(library.MaxUDPDatagram(), 65507u);
  EXPECT_THROW(THalvernSocketLibrary second, EHalvernSingletonError);
}

// --- the typed writer on a socket ----------------------------------------------------

// Records the size of every send handed to the system.
class TSendRecordingSocket : public THalvernTCPSocket {
 public:
  // Both send paths are recorded, so the sizes show up whichever one the writer calls.
  int32_t Send(const void* buffer, int32_t buffer_len) override {
    SendSizes.push_back(buffer_len);
    return THalvernTCPSocket::Send(buffer, buffer_len);
  }
  int32_t SendWithoutWaiting(const void* buffer, int32_t buffer_len) override {
    SendSizes.push_back(buffer_len);
    return THalvernTCPSocket::SendWithoutWaiting(buffer, buffer_len);
  }
  std::vector<int32_t> SendSizes;
};

struct TSendCase {
  int32_t Count;
  std::vector<int32_t> Sends;
};

class SocketWriterSends : public ::testing::TestWithParam<TSendCase> {};

// Closing the socket after the write lets the server see the end of the connection before
// Received(0) is checked. The expected progress is the running sum of the sends against the total.
// For 4000 it is (4000, 1460), (4000, 2920), (4000, 4000). A count of 0 expects no send and no
// progress call.
TEST_P(SocketWriterSends, CutsABlockIntoSendsOfAtMost1460Bytes) {
  TLoopbackServer server;
  auto socket = ConnectedSocket<TSendRecordingSocket>(server.Port());
  std::string block(GetParam().Count, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7 + 1);

  std::vector<TProgress> progress;
  THalvernTCPSocketWriter writer(*socket);
  writer.OnProgress = RecordProgress(progress);
  EXPECT_EQ(writer.Write(block.data(), GetParam().Count), GetParam().Count);
  socket->CloseSocket();

  EXPECT_EQ(socket->SendSizes, GetParam().Sends);
  std::vector<TProgress> expected;
  int64_t sent = 0;
  for (int32_t size : GetParam().Sends) expected.push_back({GetParam().Count, sent += size});
  EXPECT_EQ(progress, expected);
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), block);
}

INSTANTIATE_TEST_SUITE_P(Blocks, SocketWriterSends,
                         ::testing::Values(TSendCase{4000, {1460, 1460, 1080}},
                                           TSendCase{1460, {1460}}, TSendCase{1461, {1460, 1}},
                                           TSendCase{5, {5}}, TSendCase{0, {}}));

// The writer's default time-out is 30000 ms. The byte goes out as itself. The String goes out as a
// four-byte little-endian count of 1 and then its one two-byte unit, C4 00 for "Ä". -2 goes out as
// four little-endian bytes, FE FF FF FF.
TEST(SocketWriter, TypedValuesArriveInTheEncoding) {
  TLoopbackServer server;
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketWriter writer(*socket);
  EXPECT_EQ(writer.TimeOut(), 30000);
  writer.WriteByte(3);
  writer.WriteString("Ä");
  writer.WriteLongInt(-2);
  socket->CloseSocket();
  ASSERT_TRUE(server.WaitForConnections(1));
  EXPECT_EQ(server.Received(0), std::string("\x03\x01\x00\x00\x00\xC4\x00\xFE\xFF\xFF\xFF", 11));
}

// The server's handler waits on released and never reads, so the 32 MiB write fills both buffers
// and waits. The 200 ms deadline ends it with 10060. ADD_FAILURE is used instead of FAIL, so the
// function always goes on to release the handler below.
TEST(SocketWriter, AnExchangeDeadlineStopsAWriteThatThePeerNeverTakes) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TLoopbackServer server([released](TLoopbackConnection& connection) {
    released.wait();  // never reads while the client writes
    connection.Abort();
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketWriter writer(*socket);
  writer.SetDeadline(std::chrono::steady_clock::now() + 200ms);
  const std::string block(32 * 1024 * 1024, 'x');  // more than both socket buffers hold
  try {
    writer.Write(block.data(), static_cast<int32_t>(block.size()));
    ADD_FAILURE() << "the write outlived the deadline";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10060u);
    EXPECT_EQ(e.ErrorMsg(), "Connection timed out");
  }
  release.set_value();
}

// --- the typed reader on a socket -----------------------------------------------------

TEST(SocketReader, ReadsTypedValuesThatArriveInPieces) {
  // The server sends the count and the first unit, then waits until the client has read part of
  // the text, then sends the rest. The text is 5 units, or 10 bytes. So the handler releases the
  // server on the first call that reports size 10 with bytes moved.
  std::promise<void> first_piece_read;
  std::shared_future<void> first_read = first_piece_read.get_future().share();
  TLoopbackServer server([first_read](TLoopbackConnection& connection) {
    connection.Write(std::string("\x05\x00\x00\x00H\x00", 6));
    first_read.wait();
    connection.Write(std::string("a\x00l\x00l\x00o\x00", 8));
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  // The reader's default time-out is 30000 ms.
  EXPECT_EQ(reader.TimeOut(), 30000);
  std::vector<TProgress> progress;
  bool released = false;
  reader.OnProgress = [&](const void*, int64_t size, int64_t transferred, bool&) {
    progress.push_back({size, transferred});
    if (!released && size == 10 && transferred > 0) {
      released = true;
      first_piece_read.set_value();
    }
  };
  EXPECT_EQ(reader.ReadString(), "Hallo");
  // Releases the server in any case, so its handler never waits forever if the progress calls were
  // not as expected.
  if (!released) first_piece_read.set_value();
  // The count in one round, then the text's units in the two pieces sent.
  EXPECT_EQ(progress, (std::vector<TProgress>{{4, 4}, {10, 2}, {10, 10}}));
}

// A peer that ends the connection in the middle of a String: an orderly end
// leaves bytes missing, a reset is a socket error.
struct TPeerEndCase {
  const char* Name;
  bool Reset;
};

class SocketReaderPeerEnds : public ::testing::TestWithParam<TPeerEndCase> {};

// Close ends the connection in order after the piece. The reader runs out of bytes and raises
// EHalvernReaderError with its German text. Reset aborts the connection instead, and the reader
// gets a socket error.
TEST_P(SocketReaderPeerEnds, InTheMiddleOfAStringTheReadFails) {
  const bool reset = GetParam().Reset;
  TLoopbackServer server([reset](TLoopbackConnection& connection) {
    connection.Write(TruncatedStringBytes());
    if (reset) {
      // Waiting for one byte from the client makes sure the piece has reached the client before
      // the abort.
      connection.ReadBytes(1);  // the client's sign that the piece has arrived
      connection.Abort();
    } else {
      connection.Close();
    }
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  if (reset) {
    // Wait for the piece, then let the server reset.
    ASSERT_TRUE(socket->Poll(10000, ssmRead));
    socket->Send("!", 1);
    try {
      reader.ReadString();
      FAIL() << "read a String the peer reset";
    } catch (const EHalvernSocketError& e) {
      EXPECT_EQ(e.ErrorCode(), 10054u);
      EXPECT_EQ(e.ErrorMsg(), "Connection reset by peer");
    }
  } else {
    try {
      reader.ReadString();
      FAIL() << "read a String the peer cut short";
    } catch (const EHalvernReaderError& e) {
      EXPECT_STREQ(e.what(), "Es konnten nicht alle Daten gelesen werden.");
    }
  }
}

// The name generator gives the two cases the readable names Close and Reset.
INSTANTIATE_TEST_SUITE_P(Ends, SocketReaderPeerEnds,
                         ::testing::Values(TPeerEndCase{"Close", false},
                                           TPeerEndCase{"Reset", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A peer that stays silent for a while: every slice of TimeOut without data
// reports progress and the read keeps waiting.
TEST(SocketReader, ASilentSliceReportsProgressAndWaitsAgain) {
  // Each 30 ms slice without data calls OnProgress with (4, 0). On the second call the handler
  // releases the server and blocks until the value is sent. That keeps the silent calls at exactly
  // two and lets the third slice find the data and report (4, 4).
  std::promise<void> two_slices_passed;
  std::promise<void> data_sent;
  std::shared_future<void> passed = two_slices_passed.get_future().share();
  std::shared_future<void> sent = data_sent.get_future().share();
  TLoopbackServer server([passed, &data_sent](TLoopbackConnection& connection) {
    passed.wait();
    connection.Writer().WriteLongInt(4711);
    data_sent.set_value();
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  reader.SetTimeOut(30);
  std::vector<TProgress> progress;
  reader.OnProgress = [&](const void*, int64_t size, int64_t transferred, bool&) {
    progress.push_back({size, transferred});
    if (progress.size() == 2) {
      two_slices_passed.set_value();
      sent.wait();  // the data is in the socket before the next slice starts
    }
  };
  EXPECT_EQ(reader.ReadLongInt(), 4711);
  EXPECT_EQ(progress, (std::vector<TProgress>{{4, 0}, {4, 0}, {4, 4}}));
}

// The handler sets abort on the first silent 10 ms slice, and the reader raises
// EHalvernStreamAbort instead of waiting again.
TEST(SocketReader, AProgressHandlerCanAbortTheWait) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TLoopbackServer server([released](TLoopbackConnection&) { released.wait(); });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  reader.SetTimeOut(10);
  reader.OnProgress = [](const void*, int64_t, int64_t, bool& abort) { abort = true; };
  EXPECT_THROW(reader.ReadByte(), EHalvernStreamAbort);
  release.set_value();
}

// The default slice of 30000 ms is cut to the 200 ms deadline. When the deadline passes, the read
// raises 10060 without reporting progress first, unlike an ordinary silent slice.
TEST(SocketReader, AnExchangeDeadlineStopsAReadOfASilentPeer) {
  TLoopbackServer server;  // accepts and never answers
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  reader.SetDeadline(std::chrono::steady_clock::now() + 200ms);
  std::vector<TProgress> progress;
  reader.OnProgress = RecordProgress(progress);
  try {
    reader.ReadByte();
    FAIL() << "read from a silent peer";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10060u);
    EXPECT_EQ(std::string(e.what()), "Socketfehler (Fehlercode: 10060).\r\nConnection timed out");
  }
  // The slice of 30 s was cut to the deadline: no progress without data.
  EXPECT_TRUE(progress.empty());
}

// With TimeOut 0, CanRead checks without waiting, so it sees nothing before the release. With
// TimeOut 10000 it waits for the byte the released server sends.
TEST(SocketReader, CanReadTellsWhetherDataWaits) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TLoopbackServer server([released](TLoopbackConnection& connection) {
    released.wait();
    connection.Write("x");
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  reader.SetTimeOut(0);
  EXPECT_FALSE(reader.CanRead());
  release.set_value();
  reader.SetTimeOut(10000);
  EXPECT_TRUE(reader.CanRead());
  EXPECT_EQ(reader.ReadByte(), 'x');
}

// --- the reader's buffer ----------------------------------------------------------------

// A socket that counts its receives, to see how often the reader asks the kernel.
class TCountingSocket : public THalvernTCPSocket {
 public:
  // Counts each Recv that reaches the socket, including ones the reader makes to fill its buffer.
  int32_t Recv(void* buffer, int32_t buffer_len) override {
    ++Receives;
    return THalvernTCPSocket::Recv(buffer, buffer_len);
  }
  int Receives = 0;
};

// The bytes of a small message of many values: a login reply's shape.
std::string ManySmallValues() {
  // 1 + 16 + 1 + 40 × 8 + 4 = 342 bytes. Each String is a unit count of 2 followed by "a" and "b"
  // as two-byte units.
  std::string bytes;
  bytes += '\x00';                   // status
  bytes += std::string(16, '\x11');  // a GUID
  bytes += '\x01';                   // Boolean
  for (int i = 0; i < 40; ++i)
    bytes += std::string(
        "\x02\x00\x00\x00"
        "a\x00"
        "b\x00",
        8);                                     // Strings
  bytes += std::string("\x2A\x00\x00\x00", 4);  // LongInt 42
  return bytes;
}

// Reads what ManySmallValues wrote and checks every value.
void ExpectManySmallValues(THalvernReader& reader) {
  EXPECT_EQ(reader.ReadByte(), 0);
  // Sixteen 0x11 bytes read back as a GUID whose every hex digit is 1.
  EXPECT_EQ(reader.ReadGuid().ToString(), "{11111111-1111-1111-1111-111111111111}");
  EXPECT_TRUE(reader.ReadBoolean());
  for (int i = 0; i < 40; ++i) ASSERT_EQ(reader.ReadString(), "ab") << "String " << i;
  EXPECT_EQ(reader.ReadLongInt(), 42);
}

// The server writes the whole message in one piece. The client polls and then sleeps 20 ms, so all
// 342 bytes are waiting. One receive then fills the reader's buffer, and every value is served
// from it. The server's ReadBytes keeps the connection open until the final "!".
TEST(SocketReaderBuffer, AMessageWrittenInOnePieceCostsOneReceive) {
  TLoopbackServer server([](TLoopbackConnection& connection) {
    connection.Write(ManySmallValues());
    connection.ReadBytes(1);  // stays open until the client has read
  });
  auto socket = ConnectedSocket<TCountingSocket>(server.Port());
  ASSERT_TRUE(socket->Poll(10000, ssmRead));
  std::this_thread::sleep_for(20ms);  // the whole message is in the socket
  THalvernTCPSocketReader reader(*socket);
  reader.SetDeadline(std::chrono::steady_clock::now() + 10s);
  ExpectManySmallValues(reader);
  EXPECT_EQ(socket->Receives, 1);
  socket->Send("!", 1);
}

// One byte per write with 100 µs gaps, so values are split across many receives and must still be
// put together whole.
TEST(SocketReaderBuffer, ValuesSplitAcrossManySmallWritesOfASlowPeerArriveWhole) {
  TLoopbackServer server([](TLoopbackConnection& connection) {
    for (const char byte : ManySmallValues()) {
      connection.Write(std::string_view(&byte, 1));
      std::this_thread::sleep_for(100us);
    }
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  reader.SetDeadline(std::chrono::steady_clock::now() + 10s);
  ExpectManySmallValues(reader);
}

// The byte and the LongInt come out of the buffer intact. Only the String that runs past the end
// fails.
TEST(SocketReaderBuffer, APeerClosingInsideABufferedValueFailsThatValueOnly) {
  TLoopbackServer server([](TLoopbackConnection& connection) {
    // Two whole values and the start of a String, in one piece, then the end.
    connection.Write(std::string("\x07\x2A\x00\x00\x00", 5) + TruncatedStringBytes());
    connection.Close();
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  reader.SetDeadline(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(reader.ReadByte(), 7);
  EXPECT_EQ(reader.ReadLongInt(), 42);
  try {
    reader.ReadString();
    FAIL() << "read a String the peer cut short";
  } catch (const EHalvernReaderError& e) {
    EXPECT_STREQ(e.what(), "Es konnten nicht alle Daten gelesen werden.");
  }
}

// The String is more than three times the buffer's capacity, so it cannot arrive in one buffer
// fill. The letters cycle a to z, so lost or reordered bytes would show.
TEST(SocketReaderBuffer, AValueLargerThanTheBufferArrivesWhole) {
  std::string text(3 * THalvernSocketReceiveBuffer::kCapacity + 123, ' ');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  TLoopbackServer server([&text](TLoopbackConnection& connection) {
    connection.Writer().WriteByte(9);
    connection.Writer().WriteString(text);
    connection.Writer().WriteByte(8);
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  reader.SetDeadline(std::chrono::steady_clock::now() + 10s);
  EXPECT_EQ(reader.ReadByte(), 9);
  EXPECT_EQ(reader.ReadString(), text);
  EXPECT_EQ(reader.ReadByte(), 8);
}

// The 300 ms deadline does not affect the two bytes already buffered. Only the third read, which
// finds the buffer empty, waits and raises 10060.
TEST(SocketReaderBuffer, TheExchangeDeadlineEndsTheWaitOnceTheBufferIsEmpty) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  TLoopbackServer server([released](TLoopbackConnection& connection) {
    connection.Write(std::string("\x05\x06", 2));
    released.wait();  // then silent
  });
  auto socket = ConnectedSocket(server.Port());
  THalvernTCPSocketReader reader(*socket);
  reader.SetDeadline(std::chrono::steady_clock::now() + 300ms);
  EXPECT_EQ(reader.ReadByte(), 5);
  EXPECT_EQ(reader.ReadByte(), 6);
  try {
    reader.ReadByte();
    ADD_FAILURE() << "read from a silent peer";
  } catch (const EHalvernSocketError& e) {
    EXPECT_EQ(e.ErrorCode(), 10060u);
    EXPECT_EQ(e.ErrorMsg(), "Connection timed out");
  }
  release.set_value();
}

// Both readers share an outside buffer. The sleep lets both bytes arrive, so the first reader's
// one receive takes both and returns only one. The second byte stays in the buffer after the first
// reader is gone. CanRead with TimeOut 0 then sees it without polling the socket.
TEST(SocketReaderBuffer, ASharedBufferKeepsBytesForTheNextReader) {
  TLoopbackServer server([](TLoopbackConnection& connection) {
    connection.Write(std::string("\x01\x02", 2));
    connection.ReadBytes(1);
  });
  auto socket = ConnectedSocket(server.Port());
  ASSERT_TRUE(socket->Poll(10000, ssmRead));
  std::this_thread::sleep_for(20ms);
  THalvernSocketReceiveBuffer buffer;
  {
    THalvernTCPSocketReader first(*socket, buffer);
    EXPECT_EQ(first.ReadByte(), 1);
  }
  EXPECT_EQ(buffer.Size(), 1);
  THalvernTCPSocketReader second(*socket, buffer);
  second.SetTimeOut(0);
  EXPECT_TRUE(second.CanRead());
  EXPECT_EQ(second.ReadByte(), 2);
  socket->Send("!", 1);
}

// --- slices and deadlines ----------------------------------------------------------------

TEST(SocketSliceTimeOut, IsTheTimeOutShortenedToTheDeadline) {
  const auto now = std::chrono::steady_clock::now();
  // With no deadline, the time-out comes back unchanged, including -1.
  EXPECT_EQ(HalvernSliceTimeOut(30000, std::nullopt), 30000);
  EXPECT_EQ(HalvernSliceTimeOut(-1, std::nullopt), -1);
  EXPECT_EQ(HalvernSliceTimeOut(30000, now + 1h), 30000);
  EXPECT_EQ(HalvernSliceTimeOut(30000, now - 1s), 0);
  // -1 with a deadline an hour ahead gives the milliseconds left until that deadline, between
  // 3000000 and 3600000. So -1 is treated as no bound.
  const int32_t left = HalvernSliceTimeOut(-1, now + 1h);
  EXPECT_GT(left, 3000000);
  EXPECT_LE(left, 3600000);
  // No deadline never counts as passed. A future one is not passed, and one a millisecond ago is.
  EXPECT_FALSE(HalvernDeadlinePassed(std::nullopt));
  EXPECT_FALSE(HalvernDeadlinePassed(now + 1h));
  EXPECT_TRUE(HalvernDeadlinePassed(now - 1ms));
}

}  // namespace
