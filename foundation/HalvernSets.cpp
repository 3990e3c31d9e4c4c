/*
 * Keeps distinct objects in hash chains held by FTable. Add and Remove look for an entry by
 * pointer identity within the chain for the item's hash, while Contains walks every entry and
 * compares with ItemsEqual. The iterator walks entries in table order through First and After, and
 * its Remove unlinks the entry that Next returned last. Streaming writes the bucket count and load
 * factor before the items; reading checks both values, clears the set and resets the table before
 * reading the items.
 */
#include "foundation/HalvernSets.h"

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernObjectStreaming.h"

HALVERN_DEFINE_CLASS(THalvernHashSet, THalvernAbstractCollection)

namespace {
// Checks the parameters before FTable is built from them, so a negative capacity or a load factor
// not above 0 fails before any bucket count is derived.
int32_t CheckedBucketCount(int32_t initial_capacity, double load_factor) {
  halvern_detail::CheckHashParameters<EHalvernCollectionError>(initial_capacity, load_factor);
  return halvern_detail::HashBucketCount(initial_capacity);
}
}  // namespace

class THalvernHashSet::TIterator : public THalvernIterator {
 public:
  // FLast stays null until Next has returned an item, so Remove before the first Next throws.
  explicit TIterator(THalvernHashSet& set) : FSet(set), FNext(set.FTable.First()) {}

  bool HasNext() override { return FNext != nullptr; }
  THalvernObject* Next() override {
    if (FNext == nullptr) throw EHalvernCollectionError(kHalvernNoMoreItems);
    FLast = FNext;
    // FNext is taken from FLast before the caller can remove FLast, so removing through the
    // iterator does not lose the walk's place.
    FNext = FSet.FTable.After(FLast);
    return FLast->Item;
  }
  THalvernObject* Remove(bool free_object) override {
    if (FLast == nullptr) throw EHalvernCollectionError(kHalvernNoCurrentItem);
    // Clearing FLast makes a second Remove without a Next in between throw instead of unlinking an
    // entry that is already gone.
    return FSet.RemoveEntry(std::exchange(FLast, nullptr), free_object);
  }

 private:
  THalvernHashSet& FSet;
  TEntry* FNext;
  TEntry* FLast = nullptr;
};

THalvernHashSet::THalvernHashSet(int32_t initial_capacity, double load_factor)
    : FTable(CheckedBucketCount(initial_capacity, load_factor), load_factor) {}

THalvernHashSet::~THalvernHashSet() {
  Clear();
}

void THalvernHashSet::Clear(bool free_objects) {
  if (free_objects) {
    for (TEntry* entry = FTable.First(); entry != nullptr; entry = FTable.After(entry)) {
      // Each item is deleted and nulled here; the entries themselves go with DeleteAll below.
      delete std::exchange(entry->Item, nullptr);
    }
  }
  FTable.DeleteAll();
}

THalvernHashSet::TEntry* THalvernHashSet::FindIdentical(const THalvernObject* item) const {
  // Only the chain for the item's hash is searched, and pointers are compared, so an Equal but
  // distinct object is not found.
  for (TEntry* entry = FTable.ChainOf(halvern_detail::HashOf(item)); entry != nullptr;
       entry = entry->Next) {
    if (entry->Item == item) return entry;
  }
  return nullptr;
}

bool THalvernHashSet::Add(THalvernObject* item) {
  if (item == nullptr || FindIdentical(item) != nullptr) return false;
  // New entries go to the front of their chain, with the item's hash stored in the entry.
  FTable.InsertFront(std::make_unique<TEntry>(TEntry{halvern_detail::HashOf(item), item}));
  return true;
}

THalvernObject* THalvernHashSet::RemoveEntry(TEntry* entry, bool free_object) {
  THalvernObject* item = FTable.Unlink(entry)->Item;
  // With free_object the item is deleted and the caller gets nullptr; otherwise the caller gets
  // the item back.
  if (!free_object) return item;
  delete item;
  return nullptr;
}

THalvernObject* THalvernHashSet::Remove(const THalvernObject* item, bool free_object) {
  TEntry* entry = item == nullptr ? nullptr : FindIdentical(item);
  return entry == nullptr ? nullptr : RemoveEntry(entry, free_object);
}

bool THalvernHashSet::Contains(const THalvernObject* item) const {
  // Walks every entry rather than one chain, so the cost grows with the count.
  for (TEntry* entry = FTable.First(); entry != nullptr; entry = FTable.After(entry)) {
    if (halvern_detail::ItemsEqual(item, entry->Item)) return true;
  }
  return false;
}

std::unique_ptr<THalvernIterator> THalvernHashSet::CreateIterator() {
  return std::make_unique<TIterator>(*this);
}

void THalvernHashSet::WriteFields(THalvernObjectWriter& writer) {
  writer.WriteLongInt(BucketCount());
  writer.WriteDouble(LoadFactor());
  WriteItems(writer);
}

void THalvernHashSet::ReadFields(THalvernObjectReader& reader) {
  int32_t bucket_count = 0;
  double load_factor = 0;
  halvern_detail::ReadHashParameters<EHalvernCollectionError>(reader, bucket_count, load_factor);
  // Existing items are cleared before the table takes the streamed bucket count and load factor.
  Clear();
  FTable.Reset(bucket_count, load_factor);
  ReadItems(reader);
}
