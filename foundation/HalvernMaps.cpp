/*
 * Implements maps from object keys to object items. The abstract map turns int32, string and GUID
 * keys into key objects: stack temporaries for lookups, and heap objects for Put that only a
 * key-owning map accepts. It streams a map as a count followed by key and item pairs. The hash map
 * keeps its entries in a chained table, finds them by stored hash and then by equality, and frees
 * keys and items according to KeyOwner and the free flags, freeing an object that is both the key
 * and the item of an entry only once. Its iterator may remove the entry it last returned.
 */
#include "foundation/HalvernMaps.h"

#include <string>
#include <utility>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernTypes.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernAbstractMap, THalvernPersistent)
HALVERN_DEFINE_CLASS(THalvernHashMap, THalvernAbstractMap)

// --- THalvernAbstractMap: keys given as values ------------------------------------------

THalvernObject* THalvernAbstractMap::Get(int32_t key) const {
  // The wrapper lives only for this call, so lookups by value work whether or not the map owns its
  // keys.
  const THalvernLongInt wrapper(key);
  return Get(&wrapper);
}

THalvernObject* THalvernAbstractMap::Get(std::string_view key) const {
  const THalvernString wrapper{std::string(key)};
  return Get(&wrapper);
}

THalvernObject* THalvernAbstractMap::Get(const TGUID& key) const {
  const THalvernGuid wrapper(key);
  return Get(&wrapper);
}

THalvernObject* THalvernAbstractMap::PutWrapped(std::unique_ptr<THalvernObject> key,
                                                THalvernObject* item) {
  // A map that does not own its keys raises EHalvernMapError here, rather than store a key built
  // for it that Clear and RemoveEntry would never free.
  if (!FKeyOwner) throw EHalvernMapError(kHalvernMapKeyNotOwned);
  // Put either stores the key or frees it; until it returns, the key is ours.
  THalvernObject* replaced = Put(key.get(), item);
  // If Put raises, the unique_ptr still frees the key; release only runs after Put has either
  // stored the key or deleted it.
  key.release();
  return replaced;
}

THalvernObject* THalvernAbstractMap::Put(int32_t key, THalvernObject* item) {
  return PutWrapped(std::make_unique<THalvernLongInt>(key), item);
}

THalvernObject* THalvernAbstractMap::Put(std::string_view key, THalvernObject* item) {
  return PutWrapped(std::make_unique<THalvernString>(std::string(key)), item);
}

THalvernObject* THalvernAbstractMap::Put(const TGUID& key, THalvernObject* item) {
  return PutWrapped(std::make_unique<THalvernGuid>(key), item);
}

THalvernObject* THalvernAbstractMap::Remove(int32_t key, bool free_object) {
  const THalvernLongInt wrapper(key);
  return Remove(&wrapper, free_object);
}

THalvernObject* THalvernAbstractMap::Remove(std::string_view key, bool free_object) {
  const THalvernString wrapper{std::string(key)};
  return Remove(&wrapper, free_object);
}

THalvernObject* THalvernAbstractMap::Remove(const TGUID& key, bool free_object) {
  const THalvernGuid wrapper(key);
  return Remove(&wrapper, free_object);
}

bool THalvernAbstractMap::ContainsKey(int32_t key) const {
  const THalvernLongInt wrapper(key);
  return ContainsKey(&wrapper);
}

bool THalvernAbstractMap::ContainsKey(std::string_view key) const {
  const THalvernString wrapper{std::string(key)};
  return ContainsKey(&wrapper);
}

bool THalvernAbstractMap::ContainsKey(const TGUID& key) const {
  const THalvernGuid wrapper(key);
  return ContainsKey(&wrapper);
}

// --- THalvernAbstractMap: streaming ----------------------------------------------------------

void THalvernAbstractMap::WriteFields(THalvernObjectWriter& writer) {
  WriteEntries(writer);
}

void THalvernAbstractMap::ReadFields(THalvernObjectReader& reader) {
  ReadEntries(reader);
}

void THalvernAbstractMap::WriteEntries(THalvernObjectWriter& writer) {
  // The count comes before the pairs, which is the layout ReadEntries expects.
  writer.WriteLongInt(Count());
  for (auto it = CreateIterator(); it->HasNext();) {
    it->Next();
    writer.WriteObject(halvern_detail::AsPersistent(it->Key()));
    writer.WriteObject(halvern_detail::AsPersistent(it->Item()));
  }
}

void THalvernAbstractMap::ReadEntries(THalvernObjectReader& reader) {
  // Existing entries are removed first, so the map holds only what the stream holds.
  Clear();
  // Entries are read one by one, so a count larger than the data fails at
  // the end of the data instead of reserving room for it.
  const int32_t count = reader.ReadLongInt();
  for (int32_t i = 0; i < count; ++i) {
    THalvernPersistent* key = reader.ReadObject();
    THalvernPersistent* item = reader.ReadObject();
    // Whatever the map does not keep goes back to the reader, which frees it
    // once the graph is read: a later back-reference may still point at it.
    bool key_adopted = false;
    bool item_adopted = false;
    try {
      if (FKeyOwner) reader.Adopt(key);
      key_adopted = FKeyOwner;
      if (FItemOwner) reader.Adopt(item);
      item_adopted = FItemOwner;
      // If the key is already known, PutEntry keeps the stored key object and only swaps the item.
      // The new key object is therefore not stored, and it goes back to the reader. If a stream
      // holds "a" twice, the second "a" key and the first item are disowned.
      const bool known_key = ContainsKey(key);
      THalvernObject* replaced = PutEntry(key, item, false);
      if (known_key && key_adopted) reader.Disown(key);
      if (replaced != nullptr && item_adopted) {
        reader.Disown(dynamic_cast<THalvernPersistent*>(replaced));
      }
    } catch (...) {
      // Only objects that were already adopted are handed back, so none is freed by both the map
      // and the reader.
      if (key_adopted) reader.Disown(key);
      if (item_adopted) reader.Disown(item);
      throw;
    }
  }
}

// --- THalvernHashMap
// ------------------------------------------------------------------------------

class THalvernHashMap::TIterator : public THalvernMapIterator {
 public:
  // FLast stays null until Next, so Key, Item and Remove raise kHalvernNoCurrentItem before the
  // first call to Next.
  explicit TIterator(THalvernHashMap& map) : FMap(map), FNext(map.FTable.First()) {}

  bool HasNext() override { return FNext != nullptr; }
  THalvernObject* Next() override {
    if (FNext == nullptr) throw EHalvernMapError(kHalvernNoMoreItems);
    FLast = FNext;
    // The successor is found before the current entry is returned, so removing that entry through
    // Remove does not break the walk.
    FNext = FMap.FTable.After(FLast);
    return FLast->Key;
  }
  THalvernObject* Key() const override { return Current().Key; }
  THalvernObject* Item() const override { return Current().Item; }
  THalvernObject* Remove(bool free_item) override {
    Current();
    // Clearing FLast makes a second Remove without a Next in between raise instead of freeing the
    // entry again.
    return FMap.RemoveEntry(std::exchange(FLast, nullptr), free_item);
  }

 private:
  const TEntry& Current() const {
    if (FLast == nullptr) throw EHalvernMapError(kHalvernNoCurrentItem);
    return *FLast;
  }

  THalvernHashMap& FMap;
  TEntry* FNext;
  TEntry* FLast = nullptr;
};

namespace {
int32_t CheckedBucketCount(int32_t initial_capacity, double load_factor) {
  // The parameters are checked in the member initialiser, so bad values raise before FTable is
  // built.
  halvern_detail::CheckHashParameters<EHalvernMapError>(initial_capacity, load_factor);
  return halvern_detail::HashBucketCount(initial_capacity);
}
}  // namespace

THalvernHashMap::THalvernHashMap(int32_t initial_capacity, double load_factor)
    : FTable(CheckedBucketCount(initial_capacity, load_factor), load_factor) {}

THalvernHashMap::~THalvernHashMap() {
  Clear();
}

void THalvernHashMap::Clear(bool free_objects) {
  // Keys are deleted whenever the map owns them, and items only when free_objects is set. The
  // entry nodes stay intact until DeleteAll, so After can still follow them.
  for (TEntry* entry = FTable.First(); entry != nullptr; entry = FTable.After(entry)) {
    // An object that is its own entry's key and item is freed once.
    const bool item_is_key = entry->Item == entry->Key;
    if (KeyOwner()) delete entry->Key;
    if (free_objects && !(item_is_key && KeyOwner())) delete entry->Item;
  }
  FTable.DeleteAll();
}

THalvernHashMap::TEntry* THalvernHashMap::Find(const THalvernObject* key, bool by_identity) const {
  const int32_t hash = halvern_detail::HashOf(key);
  // The stored hash is compared first, so equality is tested only on entries of the same hash. Get
  // passes FIgnoreEquals, which lets a key also match the very same pointer.
  for (TEntry* entry = FTable.ChainOf(hash); entry != nullptr; entry = entry->Next) {
    if (entry->Hash != hash) continue;
    if (halvern_detail::ItemsEqual(key, entry->Key) || (by_identity && entry->Key == key)) {
      return entry;
    }
  }
  return nullptr;
}

THalvernObject* THalvernHashMap::Get(const THalvernObject* key) const {
  const TEntry* entry = Find(key, FIgnoreEquals);
  return entry == nullptr ? nullptr : entry->Item;
}

THalvernObject* THalvernHashMap::Put(THalvernObject* key, THalvernObject* item) {
  return PutEntry(key, item, true);
}

THalvernObject* THalvernHashMap::PutEntry(THalvernObject* key, THalvernObject* item,
                                          bool free_passed_key) {
  if (TEntry* entry = Find(key, false)) {
    THalvernObject* replaced = std::exchange(entry->Item, item);
    // The stored key object is kept and the old item is returned unfreed. The passed key is freed
    // only when the map owns keys, the caller allows it, and it is not the stored key itself;
    // ReadEntries passes false because the reader owns that key.
    if (free_passed_key && KeyOwner() && key != entry->Key) delete key;
    return replaced;
  }
  // New entries go to the front of their chain, and their hash is stored so that it is not
  // computed again on lookup.
  FTable.InsertFront(std::make_unique<TEntry>(TEntry{halvern_detail::HashOf(key), key, item}));
  return nullptr;
}

THalvernObject* THalvernHashMap::RemoveEntry(TEntry* entry, bool free_object) {
  const std::unique_ptr<TEntry> removed = FTable.Unlink(entry);
  THalvernObject* item = removed->Item;
  const bool item_is_key = item == removed->Key;
  if (KeyOwner()) delete removed->Key;
  // If the key and the item were one object and the map owns keys, it has just been deleted, so
  // null is returned instead of a freed pointer. Otherwise the item goes back to the caller
  // unfreed.
  if (!free_object) return item_is_key && KeyOwner() ? nullptr : item;
  if (!(item_is_key && KeyOwner())) delete item;
  return nullptr;
}

THalvernObject* THalvernHashMap::Remove(const THalvernObject* key, bool free_object) {
  // Unlike Get, this matches by equality only.
  TEntry* entry = Find(key, false);
  return entry == nullptr ? nullptr : RemoveEntry(entry, free_object);
}

bool THalvernHashMap::ContainsKey(const THalvernObject* key) const {
  return Find(key, false) != nullptr;
}

bool THalvernHashMap::ContainsItem(const THalvernObject* item) const {
  // This is a linear scan by equality over every entry.
  for (TEntry* entry = FTable.First(); entry != nullptr; entry = FTable.After(entry)) {
    if (halvern_detail::ItemsEqual(item, entry->Item)) return true;
  }
  return false;
}

std::unique_ptr<THalvernMapIterator> THalvernHashMap::CreateIterator() {
  return std::make_unique<TIterator>(*this);
}

void THalvernHashMap::WriteFields(THalvernObjectWriter& writer) {
  // The bucket count and load factor come before the entries, so that ReadFields can size the
  // table before the entries are read.
  writer.WriteLongInt(BucketCount());
  writer.WriteDouble(LoadFactor());
  WriteEntries(writer);
}

void THalvernHashMap::ReadFields(THalvernObjectReader& reader) {
  int32_t bucket_count = 0;
  double load_factor = 0;
  // The parameters are read before Clear, so a read that raises leaves the old entries in place.
  halvern_detail::ReadHashParameters<EHalvernMapError>(reader, bucket_count, load_factor);
  Clear();
  FTable.Reset(bucket_count, load_factor);
  ReadEntries(reader);
}
