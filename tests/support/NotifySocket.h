// TNotifySocket: a datagram socket bound in a temporary folder, standing in
// for systemd's: a test names it in NOTIFY_SOCKET and reads what the
// service manager would receive.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "support/TempFolder.h"

class TNotifySocket {
 public:
  TNotifySocket() : FPath(FFolder.File("notify.sock")) {
    FSocket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (FSocket == -1) throw std::runtime_error("socket failed");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, FPath.c_str(), sizeof address.sun_path - 1);
    if (bind(FSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      throw std::runtime_error("bind failed");
    }
  }
  ~TNotifySocket() { close(FSocket); }
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  const std::string& Path() const { return FPath; }

  // The next datagram; empty when none arrives within a few seconds.
  std::optional<std::string> Receive() const {
    pollfd waiting{FSocket, POLLIN, 0};
    if (poll(&waiting, 1, 5000) != 1) return std::nullopt;
    return ReceiveWaiting();
  }
  // A datagram that has arrived already, without waiting. sd_notify has
  // sent its datagram when it returns, so this is all there is.
  std::optional<std::string> ReceiveWaiting() const {
    char buffer[4096];
    const ssize_t received = recv(FSocket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (received < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(received));
  }

 private:
  TTempFolder FFolder;
  std::string FPath;
  int FSocket = -1;
};
