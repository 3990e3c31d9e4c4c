/*
 * Keeps the process-wide name-to-class map behind a reader/writer lock: changes take it
 * exclusively and lookups share it. A global flag set by the constructor allows one registry at a
 * time.
 */
#include "foundation/HalvernClassRegistry.h"

#include <atomic>
#include <mutex>

#include "foundation/HalvernExceptions.h"

namespace {
std::atomic<bool> g_instance_exists{false};
}

THalvernClassRegistry& THalvernClassRegistry::Instance() {
  static THalvernClassRegistry registry;
  return registry;
}

THalvernClassRegistry::THalvernClassRegistry() {
  // exchange sets the flag and returns its old value in one atomic step, so two racing
  // constructors cannot both pass.
  if (g_instance_exists.exchange(true)) throw EHalvernSingletonError("THalvernClassRegistry");
}

THalvernClassRegistry::~THalvernClassRegistry() {
  g_instance_exists = false;
}

void THalvernClassRegistry::AddClass(const THalvernClass& class_ref) {
  std::unique_lock lock(FLock);
  // try_emplace leaves an existing entry untouched, so the first class added under a name stays.
  FClasses.try_emplace(class_ref.Name, THalvernClassRegistryEntry{&class_ref});
}

void THalvernClassRegistry::RemoveClass(const THalvernClass& class_ref) {
  std::unique_lock lock(FLock);
  const auto it = FClasses.find(class_ref.Name);
  // A different class with the same name leaves the registered entry in place.
  if (it != FClasses.end() && it->second.ClassRef == &class_ref) FClasses.erase(it);
}

bool THalvernClassRegistry::ContainsClass(const THalvernClass& class_ref) const {
  std::shared_lock lock(FLock);
  const auto it = FClasses.find(class_ref.Name);
  return it != FClasses.end() && it->second.ClassRef == &class_ref;
}

const THalvernClass* THalvernClassRegistry::GetClass(std::string_view class_name) const {
  std::shared_lock lock(FLock);
  const auto it = FClasses.find(std::string(class_name));
  return it == FClasses.end() ? nullptr : it->second.ClassRef;
}
