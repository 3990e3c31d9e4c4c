/*
 * Implements the run-time class records and the default behaviour of the root object. Ancestry
 * walks up the Parent chain, and construction by name goes through the Factory pointer. The base
 * Assign, Compare and hashing are fallbacks that subclasses override.
 */
#include "foundation/HalvernObject.h"

#include <cstring>
#include <functional>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernPersistent.h"

bool THalvernClass::InheritsFrom(const THalvernClass& ancestor) const {
  // Walks from this class through each Parent until nullptr, so a class counts as inheriting from
  // itself.
  for (const THalvernClass* c = this; c != nullptr; c = c->Parent) {
    if (c == &ancestor) return true;
  }
  return false;
}

std::unique_ptr<THalvernPersistent> THalvernClass::Create() const {
  if (Factory == nullptr) {
    throw EHalvernPersistentError(std::string("Klasse \"") + Name +
                                  "\" kann nicht erzeugt werden.");
  }
  return Factory();
}

const THalvernClass& THalvernObject::StaticClass() {
  static const THalvernClass info{"THalvernObject", nullptr, nullptr};
  return info;
}

void THalvernObject::Assign(const THalvernObject*) {
  throw EHalvernAssignError();
}

int THalvernObject::Compare(const THalvernObject*) const {
  return 0;
}

int32_t THalvernObject::GetHashCode() const {
  const auto address = reinterpret_cast<uintptr_t>(this);
  // XORs the high half of the address into the low half before narrowing to 32 bits.
  return static_cast<int32_t>(address ^ (address >> 32));
}

THalvernStaticClass::THalvernStaticClass(const THalvernClass& the_class) {
  // Always throws, so no derived class can be instantiated.
  throw EHalvernStaticClassError(the_class.Name);
}
