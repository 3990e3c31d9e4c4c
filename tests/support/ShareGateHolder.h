// TShareGateHolder: a plain read-only descriptor of a file that holds a
// shared lock on the gate range of the share-mode emulation
// (HalvernFileStream.h) until it is released: what any local user who may
// read the file can do, and never let go of.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "foundation/HalvernFileStream.h"

class TShareGateHolder {
 public:
  explicit TShareGateHolder(const std::string& path)
      : FFd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kHalvernShareLockBase + slrGate;
    lock.l_len = 1;
    FHeld = FFd >= 0 && fcntl(FFd, F_OFD_SETLK, &lock) == 0;
  }
  ~TShareGateHolder() { Release(); }
  TShareGateHolder(const TShareGateHolder&) = delete;
  TShareGateHolder& operator=(const TShareGateHolder&) = delete;

  // The file was opened and the gate is held.
  bool Held() const { return FHeld; }
  // Closes the descriptor, which gives the gate up.
  void Release() {
    if (FFd >= 0) close(FFd);
    FFd = -1;
  }

 private:
  int FFd;
  bool FHeld = false;
};
