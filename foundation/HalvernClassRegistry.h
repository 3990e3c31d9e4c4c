// THalvernClassRegistry: the process-wide map from class name (exact,
// case-sensitive) to class, through which a reader recreates the objects it
// finds in a stream.
//
// Nothing enters it by itself: each layer offers one function that registers
// its streamable classes (RegisterCollectionClasses,
// RegisterUserProfileClasses, RegisterRemoteMessageClasses), and every
// program calls the ones it needs at start, before it reads a stream. A
// stream naming a class that was not registered fails to read. Registering
// is normally done once at start, but the registry is locked so that a late
// registration never races with a reader.
#pragma once

#include <shared_mutex>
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
  mutable std::shared_mutex FLock;
  std::unordered_map<std::string, THalvernClassRegistryEntry> FClasses;
};
