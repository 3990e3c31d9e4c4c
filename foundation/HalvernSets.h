// THalvernHashSet: a set of distinct objects (by identity) in hash buckets.
//
// Adding the same object twice is refused, while two distinct objects that
// are Equal both fit; Contains, by contrast, asks Equals of every item. The
// bucket count is a power of two and doubles when the count reaches the
// threshold (bucket count times load factor).
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/HalvernContainers.h"

class THalvernHashSet : public THalvernAbstractCollection {
  HALVERN_CLASS(THalvernHashSet)
 public:
  // Fails with EHalvernCollectionError for a negative capacity
  // ("InitialCapacity muss größer oder gleich 0 sein.") or a load factor
  // that is not above 0 ("LoadFactor muss größer 0 sein.").
  explicit THalvernHashSet(int32_t initial_capacity = 16, double load_factor = 0.75);
  ~THalvernHashSet() override;

  int32_t BucketCount() const { return FTable.BucketCount(); }
  int32_t Threshold() const { return FTable.Threshold(); }
  double LoadFactor() const { return FTable.LoadFactor(); }

  int32_t Count() const override { return FTable.Count(); }
  void Clear(bool free_objects) override;
  using THalvernAbstractCollection::Clear;
  // A set holds no empty slots.
  void Pack() override {}
  // False (and the caller keeps the item) for nullptr and for an object the
  // set holds already.
  bool Add(THalvernObject* item) override;
  // Removes that very object (not an Equal one).
  THalvernObject* Remove(const THalvernObject* item, bool free_object) override;
  // Whether `item` Equals some item, over all items.
  bool Contains(const THalvernObject* item) const override;
  std::unique_ptr<THalvernIterator> CreateIterator() override;

  // Bucket count (LongInt) and load factor (Double) before the collection's fields.
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  struct TEntry {
    int32_t Hash;
    THalvernObject* Item;
    TEntry* Next = nullptr;
  };
  class TIterator;

  TEntry* FindIdentical(const THalvernObject* item) const;
  // Frees the entry, and the item when asked; the item otherwise.
  THalvernObject* RemoveEntry(TEntry* entry, bool free_object);

  halvern_detail::THashChains<TEntry> FTable;
};
