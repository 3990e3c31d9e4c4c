// TRefPageCache: rendered pages kept for the calls that ask for them again.
//
// A page depends on its plan, on the values of the call that shape it, and
// on the time of rendering: the day its dates hang on and the minute its
// footer shows. The cache holds the pages of one stamp at a time, the
// plans' generation and the minute of rendering; a look-up or a store with
// another stamp drops every page first, so a changed plan or a new minute
// never gets an older page. Pages and their keys take at most MaxBytes
// (with a fixed charge per entry); the page used least recently goes first,
// so calls that vary their values to fill the cache only push each other
// out. Safe on many threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "server/RefPages.h"

// The bound the server's plan library gives its cache.
inline constexpr size_t kRefPageCacheBytes = 16 * 1024 * 1024;

class TRefPageCache {
 public:
  using TPage = std::shared_ptr<const TRefRenderedPage>;

  explicit TRefPageCache(size_t max_bytes);

  // The page stored under `key` with `stamp`, or nullptr.
  TPage Find(const std::string& stamp, const std::string& key) HALVERN_EXCLUDES(FLock);
  // Keeps `page` under `key` with `stamp`; a page above the whole bound is not kept.
  void Store(const std::string& stamp, const std::string& key, TPage page) HALVERN_EXCLUDES(FLock);

  size_t MaxBytes() const { return FMaxBytes; }
  size_t Bytes() const HALVERN_EXCLUDES(FLock);
  size_t Count() const HALVERN_EXCLUDES(FLock);
  // Look-ups that found their page.
  uint64_t Hits() const HALVERN_EXCLUDES(FLock);

 private:
  struct TEntry {
    std::string Key;
    TPage Page;
    size_t Bytes = 0;
  };
  // Most recently used first.
  using TEntries = std::list<TEntry>;

  // Drops every page unless they carry `stamp`, which they carry afterwards.
  void Adopt(const std::string& stamp) HALVERN_REQUIRES(FLock);
  void Remove(TEntries::iterator entry) HALVERN_REQUIRES(FLock);

  const size_t FMaxBytes;
  mutable THalvernStdMutex FLock;
  std::string FStamp HALVERN_GUARDED_BY(FLock);
  TEntries FEntries HALVERN_GUARDED_BY(FLock);
  std::unordered_map<std::string, TEntries::iterator> FIndex HALVERN_GUARDED_BY(FLock);
  size_t FBytes HALVERN_GUARDED_BY(FLock) = 0;
  uint64_t FHits HALVERN_GUARDED_BY(FLock) = 0;
};
