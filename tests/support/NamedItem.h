// TNamedItem: the item the collection tests keep. It has a name by which it
// is equal, ordered and hashed, streams that name as its one published
// property, and counts its live instances so that a test sees exactly when
// a collection frees one (and that none is freed twice).
#pragma once

#include <functional>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernPersistent.h"

class TNamedItem : public THalvernPersistent {
  HALVERN_CLASS(TNamedItem)
  HALVERN_PUBLISHED_PROPERTIES()
 public:
  static inline int Live = 0;

  TNamedItem() { ++Live; }
  explicit TNamedItem(std::string name) : FName(std::move(name)) { ++Live; }
  ~TNamedItem() override { --Live; }

  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }

  void Assign(const THalvernObject* source) override;
  bool Equals(const THalvernObject* other) const override;
  int Compare(const THalvernObject* other) const override;
  int32_t GetHashCode() const override;

 private:
  std::string FName;
};

// The item's name, or "-" for no item.
std::string ItemName(const THalvernObject* item);

// The message of the EHalvernException that `action` raises, or "(no error)".
std::string MessageOf(const std::function<void()>& action);

// Enters TNamedItem in the class registry, so that collections holding
// named items read back.
void RegisterNamedItemClass();
