// The two registries of the data layer.
//
// THalvernDataClassRegistry (one per process) maps the public class name
// under which a data class is written to a factory for it, so that readers
// and change-log playback create objects of the right class. Like the
// stream class registry it is filled at start by each layer's registration
// function (RegisterDataSampleClasses, ...).
//
// THalvernDataObjectRegistry (one per storage) maps a GUID to the live object
// or list of that storage; it does not own them.
#pragma once

#include <functional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "data/HalvernDataObject.h"

struct THalvernDataClassRegistryEntry {
  // Makes an object of the class with the given owner and GUID.
  using TFactory = std::function<TDataObjectPtr<THalvernDataObject>(
      THalvernDataAbstractObject* owner, const TGUID& id)>;
  std::string Name;
  TFactory DataClass;
};

class THalvernDataClassRegistry {
 public:
  static THalvernDataClassRegistry& Instance();

  // Only Instance() creates the registry; a second instance fails with
  // EHalvernSingletonError.
  THalvernDataClassRegistry();
  ~THalvernDataClassRegistry();
  THalvernDataClassRegistry(const THalvernDataClassRegistry&) = delete;
  THalvernDataClassRegistry& operator=(const THalvernDataClassRegistry&) = delete;

  // Registers T under its class name; ignored when the name is present.
  template <class T>
  void AddClass() {
    AddClass(T::StaticClass().Name, [](THalvernDataAbstractObject* owner, const TGUID& id) {
      return TDataObjectPtr<THalvernDataObject>(HalvernMakeDataObject<T>(owner, id).release());
    });
  }
  void AddClass(const std::string& name, THalvernDataClassRegistryEntry::TFactory factory);
  void RemoveClass(std::string_view name);
  bool ContainsClass(std::string_view name) const;
  // nullptr when unknown.
  const THalvernDataClassRegistryEntry* GetClass(std::string_view name) const;
  // The class of that name; an unknown name fails with
  // EHalvernDataObjectReaderError, as a stream or log naming it is unusable.
  const THalvernDataClassRegistryEntry& RequireClass(const std::string& name) const;

 private:
  mutable std::shared_mutex FLock;
  std::unordered_map<std::string, THalvernDataClassRegistryEntry> FClasses;
};

class THalvernDataObjectRegistry {
 public:
  // Ignored when the GUID is present.
  void AddObject(THalvernDataAbstractObject* object);
  // Removes the object's entry only when it is this object.
  void RemoveObject(const THalvernDataAbstractObject* object);
  bool ContainsObject(const THalvernDataAbstractObject* object) const;
  // nullptr when no object has that GUID.
  THalvernDataAbstractObject* GetObject(const TGUID& id) const;
  size_t Count() const { return FObjects.size(); }
  // Every registered object, in no particular order.
  void ForEach(const std::function<void(THalvernDataAbstractObject&)>& visit) const;

 private:
  std::unordered_map<TGUID, THalvernDataAbstractObject*, TGUIDHash> FObjects;
};
