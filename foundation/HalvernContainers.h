// The base of the library's object collections (lists, hash set, queue and
// stack build on it; the hash map has a base of its own).
//
// A collection holds THalvernObject items as plain pointers. When ItemOwner
// is set the collection owns its items: it frees them when they are removed
// with "free", when it is cleared and when it is destroyed. Operations that
// hand an item back (Remove and Delete without freeing, Pop) hand it to the
// caller, who then owns it if the collection did.
//
// Collections compare items through the items' own Equals, Compare and
// GetHashCode, and stream themselves as persistent objects: their published
// properties, an item count and each item as an object graph.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/HalvernPersistent.h"
#include "foundation/HalvernStreaming.h"

// How a sorted list treats an item equal to one it holds.
enum THalvernDuplicates { dupIgnore, dupAccept, dupError };

// Orders two list items in place of their own Compare; `sender` is the list.
using THalvernCompareEvent =
    std::function<void(const THalvernObject* sender, const THalvernObject* item1,
                       const THalvernObject* item2, int32_t& compare_result)>;

// Raised by an iterator asked for an item it does not have.
inline constexpr const char* kHalvernNoMoreItems = "Keine weiteren Elemente vorhanden.";
inline constexpr const char* kHalvernNoCurrentItem = "Kein aktuelles Element vorhanden.";

// A forward iterator over a collection, owned by whoever created it. It
// stays valid while the collection changes only through the iterator.
class THalvernIterator {
 public:
  THalvernIterator() = default;
  THalvernIterator(const THalvernIterator&) = delete;
  THalvernIterator& operator=(const THalvernIterator&) = delete;
  virtual ~THalvernIterator() = default;

  virtual bool HasNext() = 0;
  // The next item; fails with EHalvernCollectionError past the end.
  virtual THalvernObject* Next() = 0;
  // Removes the item Next returned last: frees it and returns nullptr when
  // `free_object` is set, otherwise returns it (the caller owns it if the
  // collection did). Fails with EHalvernCollectionError without such an item.
  virtual THalvernObject* Remove(bool free_object) = 0;
};

class THalvernAbstractCollection : public THalvernPersistent {
  HALVERN_CLASS(THalvernAbstractCollection)
  HALVERN_PUBLISHED_PROPERTIES()
 public:
  explicit THalvernAbstractCollection(bool is_item_owner = true) : FItemOwner(is_item_owner) {}

  bool ItemOwner() const { return FItemOwner; }
  void SetItemOwner(bool value) { FItemOwner = value; }

  virtual int32_t Count() const = 0;
  // Removes every item, freeing them when the collection owns them.
  void Clear() { Clear(FItemOwner); }
  // Removes every item, freeing each when `free_objects` is set.
  virtual void Clear(bool free_objects) = 0;
  // Removes the empty (nullptr) slots.
  virtual void Pack() = 0;
  // True when the item was taken in; the collection then owns it if it is an
  // owner. An item not taken in stays with the caller.
  virtual bool Add(THalvernObject* item) = 0;
  // Removes the first item that `item` Equals (the first empty slot for
  // nullptr): frees it and returns nullptr when `free_object` is set,
  // otherwise returns it to the caller. nullptr when there is none.
  virtual THalvernObject* Remove(const THalvernObject* item, bool free_object) = 0;
  virtual bool IsEmpty() const { return Count() == 0; }
  // Some item that `item` Equals (for nullptr: some empty slot).
  virtual bool Contains(const THalvernObject* item) const = 0;
  // A new iterator over the items, owned by the caller.
  virtual std::unique_ptr<THalvernIterator> CreateIterator() = 0;

  // Adds every item of `other`; true when at least one was taken in. The
  // items are shared afterwards: at most one of the two may own them.
  bool AddAll(THalvernAbstractCollection* other);
  // AddAll, then `other` forgets its items without freeing them.
  bool MoveAll(THalvernAbstractCollection* other);
  // Removes every item that `other` Contains, never freeing them.
  bool RemoveAll(THalvernAbstractCollection* other);
  // Removes every item that `other` does not contain, freeing them when this
  // collection owns them.
  bool RetainAll(THalvernAbstractCollection* other);
  bool ContainsAll(THalvernAbstractCollection* other) const;
  // The items in iteration order, copied out (so the collection may change meanwhile).
  std::vector<THalvernObject*> Snapshot();

  // Empty slots removed first, then the published properties, the item
  // count and each item as an object graph.
  void WriteFields(THalvernObjectWriter& writer) override;
  // Clears (freeing owned items), then reads what WriteFields wrote and Adds
  // each item.
  void ReadFields(THalvernObjectReader& reader) override;

 protected:
  // The streamed form described above, for descendants that write a header
  // of their own in front of it.
  void WriteItems(THalvernObjectWriter& writer);
  void ReadItems(THalvernObjectReader& reader);

 private:
  bool FItemOwner;
};

namespace halvern_detail {

// Equality of two items as collections see it: nullptr equals only nullptr,
// otherwise `item` decides through its Equals.
bool ItemsEqual(const THalvernObject* item, const THalvernObject* other);

// The object writer takes only persistent objects; an item of another class
// fails with EHalvernPersistentError.
THalvernPersistent* AsPersistent(THalvernObject* item);

// Takes in one item that a reader created: adopts it when the collection
// owns it, and gives it back when `store` does not keep it (or fails), so
// that the reader frees it instead of the collection.
void StoreReadItem(THalvernObjectReader& reader, THalvernPersistent* item, bool owner,
                   const std::function<bool()>& store);

// The hash by which the hash set and the hash map place an object: its
// GetHashCode, 0 for nullptr.
int32_t HashOf(const THalvernObject* object);

// --- the bucket table of the hash set and the hash map -------------------------

inline constexpr int32_t kMaxHashBuckets = 1073741824;

// The smallest power of two not below `capacity`, at least 1 and at most
// kMaxHashBuckets.
int32_t HashBucketCount(int32_t capacity);
// Bucket count times load factor, truncated; the largest 32-bit value at the
// maximum bucket count (the table grows no further) or when the product
// does not fit.
int32_t HashThreshold(int32_t bucket_count, double load_factor);

// Buckets of singly linked chains. TEntry has the fields `int32_t Hash` and
// `TEntry* Next`; the table owns the entries (not what they refer to). New
// entries go to the front of their chain; when an insertion makes the count
// reach the threshold, the bucket array doubles.
template <class TEntry>
class THashChains {
 public:
  THashChains(int32_t bucket_count, double load_factor) { Reset(bucket_count, load_factor); }
  ~THashChains() { DeleteAll(); }
  THashChains(const THashChains&) = delete;
  THashChains& operator=(const THashChains&) = delete;

  int32_t Count() const { return FCount; }
  int32_t BucketCount() const { return static_cast<int32_t>(FBuckets.size()); }
  int32_t Threshold() const { return FThreshold; }
  double LoadFactor() const { return FLoadFactor; }

  // Deletes every entry and sets up `bucket_count` (a power of two) empty buckets.
  void Reset(int32_t bucket_count, double load_factor) {
    DeleteAll();
    FLoadFactor = load_factor;
    FBuckets.assign(static_cast<size_t>(bucket_count), nullptr);
    FThreshold = HashThreshold(bucket_count, load_factor);
  }

  TEntry* ChainOf(int32_t hash) const { return FBuckets[BucketOf(hash)]; }

  // The table grows before the entry is linked in, so that a failure to
  // grow leaves the entry with the caller.
  void InsertFront(std::unique_ptr<TEntry> entry) {
    if (FCount + 1 >= FThreshold && BucketCount() < kMaxHashBuckets) Rehash(BucketCount() * 2);
    TEntry*& head = FBuckets[BucketOf(entry->Hash)];
    entry->Next = head;
    head = entry.release();
    ++FCount;
  }

  // Takes an entry out of its chain; the caller gets it.
  std::unique_ptr<TEntry> Unlink(TEntry* entry) {
    for (TEntry** link = &FBuckets[BucketOf(entry->Hash)]; *link != nullptr;
         link = &(*link)->Next) {
      if (*link == entry) {
        *link = entry->Next;
        entry->Next = nullptr;
        --FCount;
        return std::unique_ptr<TEntry>(entry);
      }
    }
    return nullptr;
  }

  // Entries in bucket order, each chain from its front.
  TEntry* First() const { return FirstFrom(0); }
  TEntry* After(const TEntry* entry) const {
    return entry->Next != nullptr ? entry->Next : FirstFrom(BucketOf(entry->Hash) + 1);
  }

  void DeleteAll() {
    for (TEntry*& head : FBuckets) {
      while (head != nullptr) delete std::exchange(head, head->Next);
    }
    FCount = 0;
  }

 private:
  size_t BucketOf(int32_t hash) const {
    return static_cast<uint32_t>(hash) & (static_cast<uint32_t>(FBuckets.size()) - 1);
  }

  TEntry* FirstFrom(size_t bucket) const {
    for (; bucket < FBuckets.size(); ++bucket) {
      if (FBuckets[bucket] != nullptr) return FBuckets[bucket];
    }
    return nullptr;
  }

  void Rehash(int32_t bucket_count) {
    std::vector<TEntry*> old(static_cast<size_t>(bucket_count), nullptr);
    old.swap(FBuckets);
    for (TEntry* head : old) {
      while (head != nullptr) {
        TEntry* entry = std::exchange(head, head->Next);
        TEntry*& target = FBuckets[BucketOf(entry->Hash)];
        entry->Next = target;
        target = entry;
      }
    }
    FThreshold = HashThreshold(bucket_count, FLoadFactor);
  }

  std::vector<TEntry*> FBuckets;
  int32_t FCount = 0;
  int32_t FThreshold = 0;
  double FLoadFactor = 0;
};

// Checks of hash-table parameters, shared by the set and the map: each
// raises `Error` with the documented message.
inline constexpr const char* kHalvernNegativeCapacity =
    "InitialCapacity muss größer oder gleich 0 sein.";
inline constexpr const char* kHalvernInvalidLoadFactor = "LoadFactor muss größer 0 sein.";

// A bucket count read from a stream is only a hint (the table grows as
// entries arrive), so it is capped here rather than trusted.
inline constexpr int32_t kMaxStreamedHashBuckets = 65536;
// A load factor read from a stream is raised to at least this, so that a
// tiny factor cannot make the table double with every entry.
inline constexpr double kMinStreamedLoadFactor = 0.0625;

template <class Error>
void CheckHashParameters(int32_t initial_capacity, double load_factor) {
  if (initial_capacity < 0) throw Error(kHalvernNegativeCapacity);
  if (!(load_factor > 0)) throw Error(kHalvernInvalidLoadFactor);  // NaN included
}

// Reads bucket count and load factor of a hashed collection from a stream:
// checked like constructor arguments, then bounded (see above).
template <class Error>
void ReadHashParameters(THalvernReader& reader, int32_t& bucket_count, double& load_factor) {
  const int32_t capacity = reader.ReadLongInt();
  load_factor = reader.ReadDouble();
  CheckHashParameters<Error>(capacity, load_factor);
  bucket_count =
      HashBucketCount(capacity < kMaxStreamedHashBuckets ? capacity : kMaxStreamedHashBuckets);
  if (load_factor < kMinStreamedLoadFactor) load_factor = kMinStreamedLoadFactor;
}

}  // namespace halvern_detail
