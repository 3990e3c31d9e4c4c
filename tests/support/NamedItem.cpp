/*
 * Implements TNamedItem's streaming and comparison, plus small helpers for the collection tests.
 * The property list adds Name to the properties of THalvernPersistent, so the name is what gets
 * streamed. Assign, Equals, Compare and GetHashCode all work on FName alone, so two items with the
 * same name are interchangeable to a collection.
 */
#include "support/NamedItem.h"

#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernProperties.h"

HALVERN_DEFINE_CLASS(TNamedItem, THalvernPersistent)

const THalvernPropertyList& TNamedItem::Properties() {
  // Built once, on the first call, as a function-local static; the base class's properties come
  // first, then Name.
  static const THalvernPropertyList list(
      THalvernPersistent::Properties(),
      {HalvernProperty::String<TNamedItem>("Name", &TNamedItem::Name, &TNamedItem::SetName)});
  return list;
}

void TNamedItem::Assign(const THalvernObject* source) {
  const auto* other = dynamic_cast<const TNamedItem*>(source);
  // A null source also lands here, because dynamic_cast of a null pointer yields null.
  if (other == nullptr) throw EHalvernAssignError();
  FName = other->FName;
}

bool TNamedItem::Equals(const THalvernObject* other) const {
  const auto* item = dynamic_cast<const TNamedItem*>(other);
  return item != nullptr && item->FName == FName;
}

int TNamedItem::Compare(const THalvernObject* other) const {
  const auto* item = dynamic_cast<const TNamedItem*>(other);
  // An object that is not a TNamedItem compares as 0, so it sorts as equal to any item; otherwise
  // the sign follows std::string::compare on the names.
  return item == nullptr ? 0 : FName.compare(item->FName);
}

int32_t TNamedItem::GetHashCode() const {
  return static_cast<int32_t>(std::hash<std::string>{}(FName));
}

std::string ItemName(const THalvernObject* item) {
  return item == nullptr ? "-" : static_cast<const TNamedItem*>(item)->Name();
}

// Only EHalvernException is caught and turned into its message; any other exception passes through
// to the test.
std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const EHalvernException& error) {
    return error.what();
  }
  return "(no error)";
}

void RegisterNamedItemClass() {
  THalvernClassRegistry::Instance().AddClass(TNamedItem::StaticClass());
}
