// Maps from key objects to item objects: the abstract map with its
// convenience overloads for Integer, string and GUID keys, and the hash map.
//
// A map owns its keys when KeyOwner is set and its items when ItemOwner is
// set (both by default): removing or clearing frees owned keys, and items
// when asked to. Keys match by Equals; the hash map places them by
// GetHashCode in a power-of-two bucket array that doubles when the count
// reaches the threshold.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "foundation/HalvernContainers.h"
#include "foundation/HalvernGuid.h"

// A forward iterator over the entries of a map, owned by whoever created it.
class THalvernMapIterator {
 public:
  THalvernMapIterator() = default;
  THalvernMapIterator(const THalvernMapIterator&) = delete;
  THalvernMapIterator& operator=(const THalvernMapIterator&) = delete;
  virtual ~THalvernMapIterator() = default;

  virtual bool HasNext() = 0;
  // Moves to the next entry and returns its key; fails with EHalvernMapError past the end.
  virtual THalvernObject* Next() = 0;
  // Key and item of the entry Next moved to.
  virtual THalvernObject* Key() const = 0;
  virtual THalvernObject* Item() const = 0;
  // Removes that entry: its key is freed when the map owns keys; the item
  // is freed (nullptr returned) when `free_item` is set, otherwise returned.
  virtual THalvernObject* Remove(bool free_item) = 0;
};

// Raised by the key overloads of Put on a map that does not own its keys:
// nobody would free the key object they create.
inline constexpr const char* kHalvernMapKeyNotOwned =
    "Schlüsselobjekte dieser Map werden nicht freigegeben.";

class THalvernAbstractMap : public THalvernPersistent {
  HALVERN_CLASS(THalvernAbstractMap)
 public:
  THalvernAbstractMap() = default;

  bool ItemOwner() const { return FItemOwner; }
  void SetItemOwner(bool value) { FItemOwner = value; }
  bool KeyOwner() const { return FKeyOwner; }
  void SetKeyOwner(bool value) { FKeyOwner = value; }

  virtual int32_t Count() const = 0;
  // Frees owned keys, and the items when ItemOwner is set.
  void Clear() { Clear(FItemOwner); }
  // Frees owned keys, and the items when `free_objects` is set.
  virtual void Clear(bool free_objects) = 0;
  // The item stored under a key Equal to `key`; nullptr when there is none.
  virtual THalvernObject* Get(const THalvernObject* key) const = 0;
  // Stores `item` under `key`; the map owns them as its flags say. For a
  // key it has already, it replaces the item and returns the item replaced
  // (to the caller, never freed here) and frees the `key` passed when it
  // owns keys (the stored key stays). nullptr for a new key.
  virtual THalvernObject* Put(THalvernObject* key, THalvernObject* item) = 0;
  // Removes the entry of the key, freeing the stored key when the map owns
  // keys; the item is freed (nullptr returned) when `free_object` is set,
  // otherwise returned. nullptr when there is no such key.
  virtual THalvernObject* Remove(const THalvernObject* key, bool free_object) = 0;
  virtual bool ContainsKey(const THalvernObject* key) const = 0;
  // Whether `item` Equals some item.
  virtual bool ContainsItem(const THalvernObject* item) const = 0;
  virtual bool IsEmpty() const { return Count() == 0; }
  virtual std::unique_ptr<THalvernMapIterator> CreateIterator() = 0;

  // Keys wrapped in THalvernLongInt, THalvernString (UTF-8 text) or
  // THalvernGuid. Put hands the wrapper to the map, so it needs a map that
  // owns its keys (EHalvernMapError otherwise); the others free it after
  // the lookup.
  THalvernObject* Get(int32_t key) const;
  THalvernObject* Get(std::string_view key) const;
  THalvernObject* Get(const TGUID& key) const;
  THalvernObject* Put(int32_t key, THalvernObject* item);
  THalvernObject* Put(std::string_view key, THalvernObject* item);
  THalvernObject* Put(const TGUID& key, THalvernObject* item);
  THalvernObject* Remove(int32_t key, bool free_object);
  THalvernObject* Remove(std::string_view key, bool free_object);
  THalvernObject* Remove(const TGUID& key, bool free_object);
  bool ContainsKey(int32_t key) const;
  bool ContainsKey(std::string_view key) const;
  bool ContainsKey(const TGUID& key) const;

  // The entry count, then key and item of each entry as object graphs.
  void WriteFields(THalvernObjectWriter& writer) override;
  // Clears (freeing what the map owns), then Puts each pair read.
  void ReadFields(THalvernObjectReader& reader) override;

 protected:
  // Put, freeing the key passed for a known key only when `free_passed_key`
  // is set (a key that came from a reader belongs to the reader).
  virtual THalvernObject* PutEntry(THalvernObject* key, THalvernObject* item,
                                   bool free_passed_key) = 0;
  void WriteEntries(THalvernObjectWriter& writer);
  void ReadEntries(THalvernObjectReader& reader);

 private:
  THalvernObject* PutWrapped(std::unique_ptr<THalvernObject> key, THalvernObject* item);

  bool FItemOwner = true;
  bool FKeyOwner = true;
};

class THalvernHashMap : public THalvernAbstractMap {
  HALVERN_CLASS(THalvernHashMap)
 public:
  // Fails with EHalvernMapError for a negative capacity
  // ("InitialCapacity muss größer oder gleich 0 sein.") or a load factor
  // that is not above 0 ("LoadFactor muss größer 0 sein.").
  explicit THalvernHashMap(int32_t initial_capacity = 16, double load_factor = 0.75);
  ~THalvernHashMap() override;

  // When set, Get also finds an entry whose key is the very object passed.
  bool IgnoreEquals() const { return FIgnoreEquals; }
  void SetIgnoreEquals(bool value) { FIgnoreEquals = value; }
  int32_t BucketCount() const { return FTable.BucketCount(); }
  int32_t Threshold() const { return FTable.Threshold(); }
  double LoadFactor() const { return FTable.LoadFactor(); }

  int32_t Count() const override { return FTable.Count(); }
  using THalvernAbstractMap::Clear;
  void Clear(bool free_objects) override;
  using THalvernAbstractMap::Get;
  THalvernObject* Get(const THalvernObject* key) const override;
  using THalvernAbstractMap::Put;
  THalvernObject* Put(THalvernObject* key, THalvernObject* item) override;
  using THalvernAbstractMap::Remove;
  THalvernObject* Remove(const THalvernObject* key, bool free_object) override;
  using THalvernAbstractMap::ContainsKey;
  bool ContainsKey(const THalvernObject* key) const override;
  bool ContainsItem(const THalvernObject* item) const override;
  std::unique_ptr<THalvernMapIterator> CreateIterator() override;

  // Bucket count (LongInt) and load factor (Double) before the entries.
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 protected:
  THalvernObject* PutEntry(THalvernObject* key, THalvernObject* item,
                           bool free_passed_key) override;

 private:
  struct TEntry {
    int32_t Hash;
    THalvernObject* Key;
    THalvernObject* Item;
    TEntry* Next = nullptr;
  };
  class TIterator;

  // The entry whose key `key` Equals (or is `key` itself, when `by_identity`).
  TEntry* Find(const THalvernObject* key, bool by_identity) const;
  // Frees the entry and the key when owned; the item when asked, otherwise returns it.
  THalvernObject* RemoveEntry(TEntry* entry, bool free_object);

  halvern_detail::THashChains<TEntry> FTable;
  bool FIgnoreEquals = false;
};
