/*
 * Implements the reader steps shared by every form: finding or creating the object a stream names,
 * reading an object's properties under a guard, and giving a list the GUID the stream assigns it.
 * All three check the storage's object registry, so a stream cannot make one GUID stand for two
 * objects or two classes. TReadingGuard keeps the set of objects being read and the nesting depth
 * in the reader's own fields for the span of one ReadProperties call.
 */
#include "data/HalvernDataObjectStreaming.h"

#include "data/HalvernDataList.h"
#include "data/HalvernDataRegistries.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernObjectStreaming.h"

namespace {

// Marks an object as being read and bounds the nesting, for the life of one
// ReadProperties call.
class TReadingGuard {
 public:
  TReadingGuard(std::unordered_set<const THalvernDataObject*>& reading, int& depth,
                const THalvernDataObject& object)
      : FReading(reading), FDepth(depth), FObject(object) {
    // The depth counts open ReadProperties calls. Starting from 0, the 65th nested call fails,
    // because the depth is then 64.
    if (FDepth >= THalvernDataObjectReader::kMaxDepth) {
      throw EHalvernDataObjectReaderError(kHalvernObjectGraphTooDeep);
    }
    // An object already in the set is still being read by an outer call, which means the stream
    // contains a cycle.
    if (!FReading.insert(&object).second) {
      throw EHalvernDataObjectReaderError(kHalvernInvalidObjectGraph);
    }
    // The increment happens only after both checks pass, because the destructor runs only for a
    // fully constructed guard and must undo exactly what was done.
    ++FDepth;
  }
  // This also runs when ReadProperties throws, so the set and the depth stay correct for later
  // reads on the same reader.
  ~TReadingGuard() {
    FReading.erase(&FObject);
    --FDepth;
  }
  TReadingGuard(const TReadingGuard&) = delete;
  TReadingGuard& operator=(const TReadingGuard&) = delete;

 private:
  std::unordered_set<const THalvernDataObject*>& FReading;
  int& FDepth;
  const THalvernDataObject& FObject;
};

}  // namespace

THalvernDataObject* THalvernDataObjectReader::ObtainObject(const std::string& class_name,
                                                           const TGUID& id) {
  if (class_name.empty()) throw EHalvernDataObjectReaderError("Kein Klassenname gefunden.");
  const auto& entry = THalvernDataClassRegistry::Instance().RequireClass(class_name);
  if (FStorage == nullptr) throw EHalvernDataObjectReaderError(kHalvernInvalidObjectGraph);
  // An object the storage already has is reused, so a GUID met twice in one stream yields the same
  // object both times.
  if (THalvernDataAbstractObject* found = FStorage->ObjectRegistry().GetObject(id)) {
    // A GUID names one object of one class: anything else is a forged stream.
    auto* object = dynamic_cast<THalvernDataObject*>(found);
    if (object == nullptr || object->GetPublicClassName() != class_name) {
      throw EHalvernDataObjectReaderError(kHalvernInvalidObjectGraph);
    }
    return object;
  }
  // A new object is made with the storage and the GUID and handed to KeepLoose, which holds it
  // until an owning list takes it; the caller receives a pointer it does not own.
  return FStorage->KeepLoose(entry.DataClass(FStorage, id));
}

void THalvernDataObjectReader::ReadObjectProperties(THalvernDataObject& object) {
  TReadingGuard guard(FReading, FDepth, object);
  object.ReadProperties(*this);
}

void THalvernDataObjectReader::TakeListID(THalvernDataList& list, const TGUID& id) {
  if (FStorage != nullptr) {
    const THalvernDataAbstractObject* holder = FStorage->ObjectRegistry().GetObject(id);
    // The list's own GUID is accepted, for example when a list is read again; only a different
    // object holding that GUID is rejected.
    if (holder != nullptr && holder != &list) {
      throw EHalvernDataObjectReaderError(kHalvernInvalidObjectGraph);
    }
  }
  list.ChangeID(id);
}
