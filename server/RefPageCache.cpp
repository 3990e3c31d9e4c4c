#include "server/RefPageCache.h"

namespace {

// What an entry takes besides its key and texts: the list and index nodes,
// the page's control block and the strings' own parts.
constexpr size_t kEntryOverhead = 256;

size_t EntryBytes(const std::string& key, const TRefRenderedPage& page) {
  return kEntryOverhead + 2 * key.size() + page.Text.size() + page.ETag.size();
}

}  // namespace

TRefPageCache::TRefPageCache(size_t max_bytes) : FMaxBytes(max_bytes) {}

TRefPageCache::TPage TRefPageCache::Find(const std::string& stamp, const std::string& key) {
  THalvernLockGuard guard(FLock);
  Adopt(stamp);
  const auto found = FIndex.find(key);
  if (found == FIndex.end()) return nullptr;
  FEntries.splice(FEntries.begin(), FEntries, found->second);
  ++FHits;
  return found->second->Page;
}

void TRefPageCache::Store(const std::string& stamp, const std::string& key, TPage page) {
  // The key is held twice, in the list and in the index.
  const size_t bytes = EntryBytes(key, *page);
  if (bytes > FMaxBytes) return;
  THalvernLockGuard guard(FLock);
  Adopt(stamp);
  // Another thread may have rendered the same page meanwhile.
  if (const auto found = FIndex.find(key); found != FIndex.end()) Remove(found->second);
  while (FBytes + bytes > FMaxBytes) Remove(std::prev(FEntries.end()));
  FEntries.push_front(TEntry{key, std::move(page), bytes});
  FIndex.emplace(key, FEntries.begin());
  FBytes += bytes;
}

size_t TRefPageCache::Bytes() const {
  THalvernLockGuard guard(FLock);
  return FBytes;
}

size_t TRefPageCache::Count() const {
  THalvernLockGuard guard(FLock);
  return FEntries.size();
}

uint64_t TRefPageCache::Hits() const {
  THalvernLockGuard guard(FLock);
  return FHits;
}

void TRefPageCache::Adopt(const std::string& stamp) {
  if (stamp == FStamp) return;
  FIndex.clear();
  FEntries.clear();
  FBytes = 0;
  FStamp = stamp;
}

void TRefPageCache::Remove(TEntries::iterator entry) {
  FBytes -= entry->Bytes;
  FIndex.erase(entry->Key);
  FEntries.erase(entry);
}
