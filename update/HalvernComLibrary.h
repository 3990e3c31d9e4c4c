// THalvernComLibrary: the program-wide count of which threads work with the
// update information. On the platform the program came from, each such
// thread had to initialise the component library its XML parser lived in;
// pugixml needs nothing of the kind, so only the counts are kept: every
// THalvernUpdateInfo counts itself in on its thread while it lives. The
// counts let tests see that every info object was released on the thread
// that made it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

class THalvernComLibrary {
 public:
  // The one instance, made on first use and freed at exit.
  static THalvernComLibrary& Instance();

  // Only Instance makes one; a second raises EHalvernSingletonError.
  THalvernComLibrary();
  ~THalvernComLibrary();
  THalvernComLibrary(const THalvernComLibrary&) = delete;
  THalvernComLibrary& operator=(const THalvernComLibrary&) = delete;

  // Counts the calling thread in once more. The flags of the second form are
  // accepted for the callers that pass them and otherwise ignored.
  void Initialize();
  void Initialize(uint32_t flags);
  // Counts the calling thread out once; at 0 it is forgotten.
  void Uninitialize();

  // How often the calling thread is counted in.
  int ThreadCount() const;

 private:
  mutable std::mutex FLock;
  std::map<std::thread::id, int> FCounts;
};
