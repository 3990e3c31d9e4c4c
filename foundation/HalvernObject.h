// The root of the library's object model.
//
// THalvernObject carries run-time class information (THalvernClass: name,
// ancestor and argument-free constructor), so that a reader can recreate an
// object from the class name it finds in a stream, plus the comparison
// operations that collections use (Equals, Compare, GetHashCode).
//
// Every class of the model states its class information with two macros:
//
//   class TFoo : public THalvernPersistent {
//     HALVERN_CLASS(TFoo)
//     ...
//   };
//   HALVERN_DEFINE_CLASS(TFoo, THalvernPersistent)           // in TFoo's .cpp
//   HALVERN_DEFINE_ABSTRACT_CLASS(TBar, THalvernPersistent)  // no constructor
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

class THalvernPersistent;

struct THalvernClass {
  using TFactory = std::unique_ptr<THalvernPersistent> (*)();

  const char* Name;
  const THalvernClass* Parent;  // nullptr for THalvernObject
  TFactory Factory;             // nullptr when the class cannot be constructed by name

  bool InheritsFrom(const THalvernClass& ancestor) const;
  // The virtual constructor. Fails with EHalvernPersistentError when the class has none.
  std::unique_ptr<THalvernPersistent> Create() const;
};

class THalvernObject {
 public:
  THalvernObject() = default;
  THalvernObject(const THalvernObject&) = delete;
  THalvernObject& operator=(const THalvernObject&) = delete;
  virtual ~THalvernObject() = default;

  static const THalvernClass& StaticClass();
  virtual const THalvernClass& ClassType() const { return StaticClass(); }
  const char* ClassName() const { return ClassType().Name; }
  bool InheritsFrom(const THalvernClass& ancestor) const {
    return ClassType().InheritsFrom(ancestor);
  }

  // Copies the content of another object. Fails with EHalvernAssignError
  // unless a class supports it.
  virtual void Assign(const THalvernObject* source);
  // Orders two objects; 0 by default.
  virtual int Compare(const THalvernObject* other) const;
  // Identity by default.
  virtual bool Equals(const THalvernObject* other) const { return other == this; }
  // Derived from the address by default.
  virtual int32_t GetHashCode() const;
};

// Base of classes that offer only class-level functions: constructing one
// fails with EHalvernStaticClassError naming the class.
class THalvernStaticClass {
 protected:
  explicit THalvernStaticClass(const THalvernClass& the_class);
};

namespace halvern_detail {
template <class C>
std::unique_ptr<THalvernPersistent> Construct() {
  return std::make_unique<C>();
}
template <class C>
constexpr THalvernClass::TFactory FactoryOf() {
  if constexpr (std::is_base_of_v<THalvernPersistent, C> && !std::is_abstract_v<C> &&
                std::is_default_constructible_v<C>) {
    return &Construct<C>;
  } else {
    return nullptr;
  }
}
}  // namespace halvern_detail

#define HALVERN_CLASS(ClassName_)                   \
 public:                                            \
  static const THalvernClass& StaticClass();        \
  const THalvernClass& ClassType() const override { \
    return StaticClass();                           \
  }

#define HALVERN_DEFINE_CLASS(ClassName_, ParentName_)                         \
  const THalvernClass& ClassName_::StaticClass() {                            \
    static const THalvernClass info{#ClassName_, &ParentName_::StaticClass(), \
                                    halvern_detail::FactoryOf<ClassName_>()}; \
    return info;                                                              \
  }

#define HALVERN_DEFINE_ABSTRACT_CLASS(ClassName_, ParentName_)                          \
  const THalvernClass& ClassName_::StaticClass() {                                      \
    static const THalvernClass info{#ClassName_, &ParentName_::StaticClass(), nullptr}; \
    return info;                                                                        \
  }
