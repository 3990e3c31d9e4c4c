/*
 * Implements the two registries. The process-wide class registry maps names to factories;
 * Instance() creates it once, and a shared_mutex guards it, taken shared for lookups and exclusive
 * for AddClass and RemoveClass. The per-storage object registry maps GUIDs to raw pointers it does
 * not own, and takes no lock. Both registries ignore a second registration under an existing key.
 */
#include "data/HalvernDataRegistries.h"

#include <mutex>

#include "foundation/HalvernBuiltInText.h"

namespace {
// Set by the first construction; any later construction of the class registry throws.
bool GDataClassRegistryCreated = false;
}  // namespace

THalvernDataClassRegistry& THalvernDataClassRegistry::Instance() {
  // A function-local static, so it is built on the first call to Instance().
  static THalvernDataClassRegistry registry;
  return registry;
}

THalvernDataClassRegistry::THalvernDataClassRegistry() {
  if (GDataClassRegistryCreated) throw EHalvernSingletonError("THalvernDataClassRegistry");
  GDataClassRegistryCreated = true;
}

THalvernDataClassRegistry::~THalvernDataClassRegistry() = default;

void THalvernDataClassRegistry::AddClass(const std::string& name,
                                         THalvernDataClassRegistryEntry::TFactory factory) {
  std::unique_lock lock(FLock);
  // try_emplace keeps the first factory registered under a name, so later registrations of the
  // same name are ignored.
  FClasses.try_emplace(name, THalvernDataClassRegistryEntry{name, std::move(factory)});
}

void THalvernDataClassRegistry::RemoveClass(std::string_view name) {
  std::unique_lock lock(FLock);
  FClasses.erase(std::string(name));
}

bool THalvernDataClassRegistry::ContainsClass(std::string_view name) const {
  return GetClass(name) != nullptr;
}

const THalvernDataClassRegistryEntry* THalvernDataClassRegistry::GetClass(
    std::string_view name) const {
  std::shared_lock lock(FLock);
  const auto it = FClasses.find(std::string(name));
  // The entry pointer outlives the shared lock. It stays valid across later additions, since
  // unordered_map nodes do not move, but not after RemoveClass of that name.
  return it == FClasses.end() ? nullptr : &it->second;
}

const THalvernDataClassRegistryEntry& THalvernDataClassRegistry::RequireClass(
    const std::string& name) const {
  const THalvernDataClassRegistryEntry* entry = GetClass(name);
  if (entry == nullptr) {
    throw EHalvernDataObjectReaderError(
        HalvernBuiltInFormat("Klasse \"%s\" wurde nicht registriert.", {name}));
  }
  return *entry;
}

void THalvernDataObjectRegistry::AddObject(THalvernDataAbstractObject* object) {
  // The first object registered for a GUID wins; a second object with the same GUID is not
  // recorded.
  FObjects.try_emplace(object->ID(), object);
}

void THalvernDataObjectRegistry::RemoveObject(const THalvernDataAbstractObject* object) {
  const auto it = FObjects.find(object->ID());
  // The identity check keeps the entry when a different object with the same GUID asks to be
  // removed.
  if (it != FObjects.end() && it->second == object) FObjects.erase(it);
}

bool THalvernDataObjectRegistry::ContainsObject(const THalvernDataAbstractObject* object) const {
  const auto it = FObjects.find(object->ID());
  return it != FObjects.end() && it->second == object;
}

THalvernDataAbstractObject* THalvernDataObjectRegistry::GetObject(const TGUID& id) const {
  const auto it = FObjects.find(id);
  return it == FObjects.end() ? nullptr : it->second;
}

void THalvernDataObjectRegistry::ForEach(
    const std::function<void(THalvernDataAbstractObject&)>& visit) const {
  // Iteration order is that of the unordered map. The visitor must not add or remove registry
  // entries during the walk, because that may invalidate the iterator.
  for (const auto& [id, object] : FObjects) visit(*object);
}
