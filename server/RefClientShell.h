// TRefClientShell: a client of the reference server's storage service driven
// by typed commands, so that a person can store, load, edit and synchronise
// a small sample plan (a list of rooms) from two terminals and watch the
// changes travel, conflicts included.
//
// Each shell holds one login (one session) for its whole life, as a real
// client does: the server remembers per session how far it has seen the
// others' changes. Commands never raise; a failure is reported as a line
// starting with "error:" and the shell goes on.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "data/HalvernDataSample.h"
#include "remote/HalvernRemoteClient.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "remote/HalvernTCPRemoteChannel.h"

class TRefClientShell {
 public:
  struct TSettings {
    std::string Host = "127.0.0.1";
    uint16_t Port = 8100;
    // Empty: the guest login, where the server allows it.
    std::string UserName;
    std::string Password;
  };

  explicit TRefClientShell(const TSettings& settings);
  // Keeps unsent edits out of the way of nobody: they are dropped with the shell.
  ~TRefClientShell();
  TRefClientShell(const TRefClientShell&) = delete;
  TRefClientShell& operator=(const TRefClientShell&) = delete;

  // Runs one command line and writes what happened to `out`; false once
  // the line asked to quit.
  bool Execute(const std::string& line, std::ostream& out);

  // The commands, one per line.
  static const char* Help();

 private:
  void ListRooms(std::ostream& out);
  void Synchronize(std::ostream& out);
  void ShowStatus(std::ostream& out);
  // The room of a 1-based number typed by the user; raises for a bad one.
  int32_t RoomIndex(const std::string& number);

  THalvernTCPRemoteChannel FChannel;
  std::unique_ptr<THalvernRemoteClient> FClient;
  THalvernSampleStorage FStorage;
  std::unique_ptr<THalvernRemoteStorageServiceProxy> FProxy;
};
