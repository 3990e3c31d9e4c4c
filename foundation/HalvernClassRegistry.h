// THalvernClassRegistry: the process-wide map from class name (exact,
// case-sensitive) to class, through which a reader recreates the objects it
// finds in a stream. Units enter their streamable classes while the program
// initialises (HALVERN_REGISTER_CLASS); afterwards the registry is only read,
// so it has no lock.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "foundation/HalvernObject.h"

struct THalvernClassRegistryEntry {
  const THalvernClass* ClassRef;
};

class THalvernClassRegistry {
 public:
  // The one instance, created on first use.
  static THalvernClassRegistry& Instance();

  // Only Instance() creates the registry; a second instance fails with
  // EHalvernSingletonError.
  THalvernClassRegistry();
  ~THalvernClassRegistry();
  THalvernClassRegistry(const THalvernClassRegistry&) = delete;
  THalvernClassRegistry& operator=(const THalvernClassRegistry&) = delete;

  // Ignored when a class of that name is registered already.
  void AddClass(const THalvernClass& class_ref);
  void RemoveClass(const THalvernClass& class_ref);
  bool ContainsClass(const THalvernClass& class_ref) const;
  // nullptr when unknown.
  const THalvernClass* GetClass(std::string_view class_name) const;

 private:
  std::unordered_map<std::string, THalvernClassRegistryEntry> FClasses;
};

// Enters a class in the registry when the program initialises.
#define HALVERN_REGISTER_CLASS(ClassName_)                                 \
  namespace {                                                              \
  const bool registered_##ClassName_ = [] {                                \
    THalvernClassRegistry::Instance().AddClass(ClassName_::StaticClass()); \
    return true;                                                           \
  }();                                                                     \
  }
