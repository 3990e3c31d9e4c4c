// TFaultRelay: a TCP relay on 127.0.0.1 that sits between a client and a
// server under test and spoils the byte stream on purpose: it can delay,
// stall, cut or corrupt one direction of a connection at a chosen byte, so
// that tests can see how both ends cope with a slow, silent, broken or
// lying peer.
//
// Each accepted connection is connected on to the target port and gets two
// threads, one per direction. A fault applies to the connections accepted
// after SetFault (all of them, or the one with a given index) and to one
// direction; the bytes of that direction before `AtByte` pass unchanged:
//
//   Delay    waits `Delay` once before passing the byte at AtByte and the rest
//   Stall    passes nothing from AtByte on, but keeps the connection open
//   Cut      ends both sides of the connection instead of passing AtByte
//   Corrupt  inverts the bits of `Length` bytes from AtByte on
//
// When the target does not answer, the client's connection is closed at once.
// CutOpenConnections ends the connections already open, whatever their fault.
// Like TLoopbackServer it is built on plain system calls. Destroying the relay
// shuts every connection down (ending stalls and delays) and joins its threads.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum class TRelayDirection { ToServer, ToClient };
enum class TRelayFaultKind { None, Delay, Stall, Cut, Corrupt };

struct TRelayFault {
  TRelayFaultKind Kind = TRelayFaultKind::None;
  TRelayDirection Direction = TRelayDirection::ToClient;
  uint64_t AtByte = 0;
  std::chrono::milliseconds Delay{0};  // Delay only
  uint64_t Length = 1;                 // Corrupt only
  int Connection = -1;                 // the connection's index (0-based), -1 for every one
};

class TFaultRelay {
 public:
  // Starts listening at once; relays to 127.0.0.1:`target_port`.
  explicit TFaultRelay(uint16_t target_port);
  TFaultRelay(const TFaultRelay&) = delete;
  TFaultRelay& operator=(const TFaultRelay&) = delete;
  ~TFaultRelay();

  uint16_t Port() const { return FPort; }

  // The fault for connections accepted from now on; a fault of kind None
  // lets every byte pass.
  void SetFault(const TRelayFault& fault);
  // Ends every connection open now on both sides, as a pulled cable would;
  // connections accepted later pass as the fault says. For connections that
  // were opened before the fault, such as those a client holds across calls.
  void CutOpenConnections();
  // Connections accepted so far.
  int ConnectionCount();
  // Connections whose fault has struck (the byte at AtByte was reached).
  int FaultsStruck();

 private:
  struct TConnection;
  void AcceptLoop();
  void Relay(int client);
  void Pump(TConnection& connection, TRelayDirection direction, const TRelayFault& fault);
  // Sleeps `pause` or until the relay is destroyed; false when destroyed.
  bool Pause(std::chrono::milliseconds pause);
  void StallUntilDestroyed();

  const uint16_t FTargetPort;
  int FListenDescriptor = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStopping{false};
  std::mutex FMutex;
  std::condition_variable FStopped;
  TRelayFault FFault;
  int FAccepted = 0;
  std::atomic<int> FFaultsStruck{0};
  // Owned by their two pumps: a connection closes when both have ended.
  std::vector<std::weak_ptr<TConnection>> FConnections;
  std::vector<std::thread> FThreads;
  std::thread FAcceptThread;
};
