/*
 * Writes and reads object graphs with shared and cyclic references. The writer numbers each object
 * on first sight, starting at 1, and afterwards emits only that number. The reader maps those
 * numbers back to the objects it creates and tracks each one through the reading, unowned and
 * owned states. A nesting guard bounds how deep reads may recurse.
 */
#include "foundation/HalvernObjectStreaming.h"

#include <cstring>

#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernPersistent.h"

// --- THalvernObjectWriter -------------------------------------------------------

void THalvernObjectWriter::WriteObject(THalvernPersistent* object) {
  if (object == nullptr) {
    WriteLongInt(0);
    return;
  }
  // try_emplace assigns the next number only to a new object: the first object gets 1 and the
  // second gets 2. A repeat of the first finds its entry, so is_new is false and only 1 is
  // written.
  const auto [it, is_new] = FWritten.try_emplace(object, static_cast<int32_t>(FWritten.size()) + 1);
  WriteLongInt(it->second);
  // A repeat stops after its identifier; writing its fields again would recurse forever on a
  // cycle.
  if (!is_new) return;
  WriteString(std::string_view(object->ClassName()));
  object->WriteFields(*this);
}

void THalvernObjectWriter::WriteObjectProperties(THalvernPersistent* object) {
  if (object == nullptr) throw EHalvernPersistentError("Objektinstanz darf nicht NIL sein.");
  // No identifier or class name is written here, so the reader must already hold an object of the
  // right class.
  object->WriteFields(*this);
}

// --- THalvernObjectReader -------------------------------------------------------

THalvernObjectReader::~THalvernObjectReader() {
  // Owned objects are freed by their owners; whatever nobody adopted goes here.
  for (const auto& [object, state] : FCreated) {
    // Deletes objects left in stReading because their read threw, and unowned objects that nobody
    // adopted.
    if (state != stOwned) delete object;
  }
}

// Counts the nesting of objects being read for as long as it lives.
class THalvernObjectReader::TNestingGuard {
 public:
  explicit TNestingGuard(int& depth) : FDepth(depth) {
    // Checked before incrementing, so at most kMaxDepth reads nest; the destructor undoes the
    // increment even when ReadFields throws.
    if (FDepth >= kMaxDepth) throw EHalvernPersistentError(kHalvernObjectGraphTooDeep);
    ++FDepth;
  }
  ~TNestingGuard() { --FDepth; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;

 private:
  int& FDepth;
};

THalvernPersistent* THalvernObjectReader::ReadObject() {
  const int32_t identifier = ReadLongInt();
  if (identifier == 0) return nullptr;
  // A known identifier returns the same object without reading a class name, matching the writer,
  // which emits the identifier alone for a repeat.
  if (const auto known = FByIdentifier.find(identifier); known != FByIdentifier.end()) {
    return known->second;
  }

  const std::string class_name = ReadString();
  if (class_name.empty()) throw EHalvernPersistentError("Kein Klassenname gefunden.");
  const THalvernClass* object_class = THalvernClassRegistry::Instance().GetClass(class_name);
  if (object_class == nullptr) {
    throw EHalvernPersistentError("Klasse \"" + class_name + "\" wurde nicht registriert.");
  }

  // Taken only for new objects, so back-references do not add depth.
  TNestingGuard nesting(FDepth);
  // Entered before its fields are read, so that references to it inside them resolve to it.
  THalvernPersistent* object = object_class->Create().release();
  // stReading makes Adopt or TryAdopt of this object fail while its own fields are read, which
  // stops it from owning itself.
  FCreated.emplace(object, stReading);
  FByIdentifier.emplace(identifier, object);
  object->ReadFields(*this);
  // Only now, with its fields complete, can the object be adopted.
  FCreated[object] = stUnowned;
  return object;
}

void THalvernObjectReader::ReadObjectProperties(THalvernPersistent& object) {
  // The object is not entered in FCreated, so this reader never tracks or frees it.
  TNestingGuard nesting(FDepth);
  object.ReadFields(*this);
}

std::unique_ptr<THalvernPersistent> THalvernObjectReader::ReadObjectProperties(
    const THalvernClass& object_class) {
  auto object = object_class.Create();
  ReadObjectProperties(*object);
  return object;
}

int32_t THalvernObjectReader::ReadBinary(std::unique_ptr<uint8_t[]>& buffer) {
  buffer.reset();
  std::unique_ptr<THalvernMemoryStream> block;
  try {
    block = THalvernReader::ReadBinary();
  } catch (const EHalvernReaderError&) {
    // A short read of the inherited block surfaces as EHalvernPersistentError.
    throw EHalvernPersistentError(kHalvernNotAllDataRead);
  }
  const auto size = static_cast<int32_t>(block->Size());
  // An empty block leaves buffer null and returns 0.
  if (size == 0) return 0;
  buffer = std::make_unique<uint8_t[]>(static_cast<size_t>(size));
  std::memcpy(buffer.get(), block->Memory(), static_cast<size_t>(size));
  return size;
}

void THalvernObjectReader::Adopt(THalvernPersistent* object) {
  const auto it = FCreated.find(object);
  // Objects that this reader did not create, nullptr included, pass unchanged.
  if (it == FCreated.end()) return;
  // Only an unowned object can be adopted: stReading would make it own itself, and stOwned would
  // give it two owners.
  if (it->second != stUnowned) throw EHalvernPersistentError(kHalvernInvalidObjectGraph);
  it->second = stOwned;
}

bool THalvernObjectReader::TryAdopt(THalvernPersistent* object) {
  const auto it = FCreated.find(object);
  if (it == FCreated.end()) return true;
  if (it->second == stReading) throw EHalvernPersistentError(kHalvernInvalidObjectGraph);
  // An already owned object stays owned and reports false, so the caller only refers to it.
  const bool adopted = it->second == stUnowned;
  it->second = stOwned;
  return adopted;
}

void THalvernObjectReader::Disown(THalvernPersistent* object) {
  const auto it = FCreated.find(object);
  // Only an owned object reverts; a reading or unowned one keeps its state.
  if (it != FCreated.end() && it->second == stOwned) it->second = stUnowned;
}

void THalvernObjectReader::Finish(THalvernPersistent* root) {
  for (const auto& [object, state] : FCreated) {
    // Every object except root must be owned. Root is then adopted, which fails if root is still
    // being read or is already owned.
    if (object != root && state != stOwned) {
      throw EHalvernPersistentError(kHalvernInvalidObjectGraph);
    }
  }
  Adopt(root);
}
