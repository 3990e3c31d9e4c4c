/*
 * Implements what the collections share, building on their abstract Count, Add, Remove, Contains,
 * Clear and iterator, plus helpers for the hash set and hash map. Bulk operations walk either a
 * snapshot of the other collection or an iterator over this one. Streaming writes the properties,
 * a count and each item. Reading clears first, then adds each item through StoreReadItem so that
 * ownership passes between reader and collection.
 */
#include "foundation/HalvernContainers.h"

#include <cmath>
#include <limits>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernProperties.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernAbstractCollection, THalvernPersistent)

const THalvernPropertyList& THalvernAbstractCollection::Properties() {
  // Built once: the inherited published properties followed by ItemOwner, read and written through
  // its accessor pair.
  static const THalvernPropertyList list(THalvernPersistent::Properties(),
                                         {HalvernProperty::Boolean<THalvernAbstractCollection>(
                                             "ItemOwner", &THalvernAbstractCollection::ItemOwner,
                                             &THalvernAbstractCollection::SetItemOwner)});
  return list;
}

std::vector<THalvernObject*> THalvernAbstractCollection::Snapshot() {
  std::vector<THalvernObject*> items;
  items.reserve(static_cast<size_t>(Count()));
  for (auto it = CreateIterator(); it->HasNext();) items.push_back(it->Next());
  return items;
}

bool THalvernAbstractCollection::AddAll(THalvernAbstractCollection* other) {
  if (other == nullptr) return false;
  // A snapshot, so that adding a collection to itself ends.
  bool added = false;
  // Add comes first so that it runs for every item; with `added ||` in front, short-circuiting
  // would skip Add after the first success.
  for (THalvernObject* item : other->Snapshot()) added = Add(item) || added;
  return added;
}

bool THalvernAbstractCollection::MoveAll(THalvernAbstractCollection* other) {
  // Moving a collection into itself would only forget every item.
  if (other == nullptr || other == this) return false;
  const bool added = AddAll(other);
  // Not freed, since the items now live in this collection.
  other->Clear(false);
  return added;
}

bool THalvernAbstractCollection::RemoveAll(THalvernAbstractCollection* other) {
  if (other == nullptr) return false;
  bool removed = false;
  for (auto it = CreateIterator(); it->HasNext();) {
    if (other->Contains(it->Next())) {
      it->Remove(false);
      removed = true;
    }
  }
  return removed;
}

bool THalvernAbstractCollection::RetainAll(THalvernAbstractCollection* other) {
  if (other == nullptr) return false;
  bool removed = false;
  for (auto it = CreateIterator(); it->HasNext();) {
    if (!other->Contains(it->Next())) {
      it->Remove(FItemOwner);
      removed = true;
    }
  }
  return removed;
}

bool THalvernAbstractCollection::ContainsAll(THalvernAbstractCollection* other) const {
  if (other == nullptr) return false;
  // An empty `other` gives true; a null `other` gives false.
  for (THalvernObject* item : other->Snapshot()) {
    if (!Contains(item)) return false;
  }
  return true;
}

void THalvernAbstractCollection::WriteFields(THalvernObjectWriter& writer) {
  WriteItems(writer);
}

void THalvernAbstractCollection::ReadFields(THalvernObjectReader& reader) {
  ReadItems(reader);
}

void THalvernAbstractCollection::WriteItems(THalvernObjectWriter& writer) {
  // Empty slots are removed before the count is written, so no nullptr item is streamed.
  Pack();
  THalvernPersistent::WriteFields(writer);
  writer.WriteLongInt(Count());
  for (auto it = CreateIterator(); it->HasNext();) {
    writer.WriteObject(halvern_detail::AsPersistent(it->Next()));
  }
}

void THalvernAbstractCollection::ReadItems(THalvernObjectReader& reader) {
  // Frees the owned items already held before the streamed ones arrive.
  Clear();
  THalvernPersistent::ReadFields(reader);
  // Items are read one by one, so a count larger than the data fails at the
  // end of the data instead of reserving room for it.
  const int32_t count = reader.ReadLongInt();
  for (int32_t i = 0; i < count; ++i) {
    THalvernPersistent* item = reader.ReadObject();
    // Add decides whether the item is kept; StoreReadItem adjusts the reader's hold on it to
    // match.
    halvern_detail::StoreReadItem(reader, item, FItemOwner, [&] { return Add(item); });
  }
}

namespace halvern_detail {

bool ItemsEqual(const THalvernObject* item, const THalvernObject* other) {
  if (item == nullptr || other == nullptr) return item == other;
  return item->Equals(other);
}

THalvernPersistent* AsPersistent(THalvernObject* item) {
  if (item == nullptr) return nullptr;
  auto* persistent = dynamic_cast<THalvernPersistent*>(item);
  if (persistent == nullptr) {
    throw EHalvernPersistentError(std::string("Klasse \"") + item->ClassName() +
                                  "\" ist nicht serialisierbar.");
  }
  return persistent;
}

void StoreReadItem(THalvernObjectReader& reader, THalvernPersistent* item, bool owner,
                   const std::function<bool()>& store) {
  // Adopting before `store` runs makes the collection the owner if the item is kept. Disown hands
  // the item back to the reader when `store` rejects it or throws.
  if (owner) reader.Adopt(item);
  bool stored = false;
  try {
    stored = store();
  } catch (...) {
    if (owner) reader.Disown(item);
    throw;
  }
  // Not kept: the reader still frees it, and later back-references stay valid.
  if (!stored && owner) reader.Disown(item);
}

int32_t HashOf(const THalvernObject* object) {
  return object == nullptr ? 0 : object->GetHashCode();
}

int32_t HashBucketCount(int32_t capacity) {
  int32_t bucket_count = 1;
  while (bucket_count < capacity && bucket_count < kMaxHashBuckets) bucket_count *= 2;
  return bucket_count;
}

int32_t HashThreshold(int32_t bucket_count, double load_factor) {
  constexpr int32_t kNoGrowth = std::numeric_limits<int32_t>::max();
  if (bucket_count >= kMaxHashBuckets) return kNoGrowth;
  const double threshold = std::trunc(static_cast<double>(bucket_count) * load_factor);
  // The negated comparison also sends NaN to kNoGrowth, along with products at or past the 32-bit
  // maximum. Example: 16 buckets at 0.75 give 12.
  if (!(threshold < static_cast<double>(kNoGrowth))) return kNoGrowth;
  // A product below 1, such as 1 bucket at 0.5, gives 0.
  return threshold > 0 ? static_cast<int32_t>(threshold) : 0;
}

}  // namespace halvern_detail
