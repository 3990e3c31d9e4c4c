// Published properties: the ordered list of values that a persistent class
// streams by default.
//
// A class lists its own properties once, after those of its ancestor, with
// the builders below; each builder binds a name to a getter and a setter and
// knows the encoding its kind selects:
//
//   const THalvernPropertyList& TLesson::Properties() {
//     static const THalvernPropertyList list(THalvernPersistent::Properties(), {
//         HalvernProperty::Integer<TLesson>("Hours", &TLesson::Hours, &TLesson::SetHours),
//         HalvernProperty::Boolean<TLesson>("Fixed", &TLesson::Fixed, &TLesson::SetFixed),
//         HalvernProperty::String<TLesson>("Name", &TLesson::Name, &TLesson::SetName),
//     });
//     return list;
//   }
//
// Neither names nor tags are written: the values follow each other in list
// order. Enumerations (Boolean included) and sets travel as the text of their
// identifiers ("True", "dupIgnore", "fsBold,fsItalic").
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/HalvernCurrency.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernPersistent.h"

enum THalvernPropertyKind {
  pkShortInt,
  pkByte,
  pkSmallInt,
  pkWord,
  pkLongInt,
  pkLongWord,
  pkInt64,
  pkChar,
  pkEnumeration,
  pkSet,
  pkSingle,
  pkDouble,
  pkExtended,
  pkComp,
  pkCurrency,
  pkString,
  pkObject,
  pkUnsupported
};

class THalvernProperty {
 public:
  using TWriteFunction = std::function<void(THalvernPersistent&, THalvernObjectWriter&)>;
  using TReadFunction = std::function<void(THalvernPersistent&, THalvernObjectReader&)>;

  THalvernProperty(std::string name, THalvernPropertyKind kind, TWriteFunction write,
                   TReadFunction read)
      : FName(std::move(name)), FKind(kind), FWrite(std::move(write)), FRead(std::move(read)) {}

  const std::string& Name() const { return FName; }
  THalvernPropertyKind Kind() const { return FKind; }

  void WriteValue(THalvernPersistent& object, THalvernObjectWriter& writer) const {
    FWrite(object, writer);
  }
  void ReadValue(THalvernPersistent& object, THalvernObjectReader& reader) const {
    FRead(object, reader);
  }

 private:
  std::string FName;
  THalvernPropertyKind FKind;
  TWriteFunction FWrite;
  TReadFunction FRead;
};

class THalvernPropertyList {
 public:
  THalvernPropertyList() = default;
  THalvernPropertyList(std::initializer_list<THalvernProperty> own) : FItems(own) {}
  // The ancestor's properties first, then the class's own.
  THalvernPropertyList(const THalvernPropertyList& inherited,
                       std::initializer_list<THalvernProperty> own)
      : FItems(inherited.FItems) {
    FItems.insert(FItems.end(), own.begin(), own.end());
  }

  auto begin() const { return FItems.begin(); }
  auto end() const { return FItems.end(); }
  size_t size() const { return FItems.size(); }
  const THalvernProperty& operator[](size_t index) const { return FItems[index]; }

 private:
  std::vector<THalvernProperty> FItems;
};

// Raised by the default streaming for a property kind it cannot encode.
class EHalvernUnsupportedProperty : public EHalvernPersistentError {
 public:
  explicit EHalvernUnsupportedProperty(const std::string& name)
      : EHalvernPersistentError("Serialisierung der Eigenschaft \"" + name +
                                "\" wird nicht unterstützt.") {}
};

// Identifier text of enumerations and sets.
namespace halvern_detail {
// Fails with EPropertyConvertError for an identifier that is not in the list
// (compared ignoring ASCII case).
int EnumOrdinal(const std::vector<std::string>& identifiers, const std::string& text);
std::string SetText(const std::vector<std::string>& identifiers, uint32_t members);
uint32_t SetMembers(const std::vector<std::string>& identifiers, const std::string& text);
// Rounds half away from zero; saturates outside the 64-bit range; NaN gives 0.
int64_t RoundToInt64(double value);

template <class C>
C& As(THalvernPersistent& object) {
  return static_cast<C&>(object);
}
}  // namespace halvern_detail

namespace HalvernProperty {

// Integer kinds: the encoding follows the value type (int8_t ShortInt,
// uint8_t Byte, int16_t SmallInt, uint16_t Word, int32_t LongInt, uint32_t
// LongWord, int64_t Int64).
template <class C, class Getter, class Setter>
THalvernProperty Integer(const char* name, Getter get, Setter set) {
  using namespace halvern_detail;
  using T = std::decay_t<std::invoke_result_t<Getter, const C&>>;
  static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
  constexpr THalvernPropertyKind kind = std::is_same_v<T, int8_t>     ? pkShortInt
                                        : std::is_same_v<T, uint8_t>  ? pkByte
                                        : std::is_same_v<T, int16_t>  ? pkSmallInt
                                        : std::is_same_v<T, uint16_t> ? pkWord
                                        : std::is_same_v<T, int32_t>  ? pkLongInt
                                        : std::is_same_v<T, uint32_t> ? pkLongWord
                                                                      : pkInt64;
  static_assert(kind != pkInt64 || std::is_same_v<T, int64_t>, "unsupported integer width");
  return THalvernProperty(
      name, kind,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        const T value = std::invoke(get, As<C>(o));
        if constexpr (kind == pkShortInt) w.WriteShortInt(value);
        if constexpr (kind == pkByte) w.WriteByte(value);
        if constexpr (kind == pkSmallInt) w.WriteSmallInt(value);
        if constexpr (kind == pkWord) w.WriteWord(value);
        if constexpr (kind == pkLongInt) w.WriteLongInt(value);
        if constexpr (kind == pkLongWord) w.WriteLongWord(value);
        if constexpr (kind == pkInt64) w.WriteInt64(value);
      },
      [set](THalvernPersistent& o, THalvernObjectReader& r) {
        T value{};
        if constexpr (kind == pkShortInt) value = r.ReadShortInt();
        if constexpr (kind == pkByte) value = r.ReadByte();
        if constexpr (kind == pkSmallInt) value = r.ReadSmallInt();
        if constexpr (kind == pkWord) value = r.ReadWord();
        if constexpr (kind == pkLongInt) value = r.ReadLongInt();
        if constexpr (kind == pkLongWord) value = r.ReadLongWord();
        if constexpr (kind == pkInt64) value = r.ReadInt64();
        std::invoke(set, As<C>(o), value);
      });
}

// A narrow or wide character, written as one UTF-16 code unit.
template <class C, class Getter, class Setter>
THalvernProperty Char(const char* name, Getter get, Setter set) {
  using namespace halvern_detail;
  return THalvernProperty(
      name, pkChar,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        w.WriteChar(static_cast<char16_t>(std::invoke(get, As<C>(o))));
      },
      [set](THalvernPersistent& o, THalvernObjectReader& r) {
        std::invoke(set, As<C>(o), r.ReadChar());
      });
}

// An enumeration whose ordinals index `identifiers`.
template <class C, class Getter, class Setter>
THalvernProperty Enumeration(const char* name, Getter get, Setter set,
                             std::vector<std::string> identifiers) {
  using namespace halvern_detail;
  using E = std::decay_t<std::invoke_result_t<Getter, const C&>>;
  return THalvernProperty(
      name, pkEnumeration,
      [get, identifiers](THalvernPersistent& o, THalvernObjectWriter& w) {
        const auto ordinal = static_cast<size_t>(std::invoke(get, As<C>(o)));
        w.WriteString(ordinal < identifiers.size() ? identifiers[ordinal]
                                                   : std::to_string(ordinal));
      },
      [set, identifiers](THalvernPersistent& o, THalvernObjectReader& r) {
        std::invoke(set, As<C>(o), static_cast<E>(EnumOrdinal(identifiers, r.ReadString())));
      });
}

template <class C, class Getter, class Setter>
THalvernProperty Boolean(const char* name, Getter get, Setter set) {
  return Enumeration<C>(name, get, set, {"False", "True"});
}

// A set held as a bit mask: bit i is the member `identifiers[i]`.
template <class C, class Getter, class Setter>
THalvernProperty Set(const char* name, Getter get, Setter set,
                     std::vector<std::string> identifiers) {
  using namespace halvern_detail;
  using M = std::decay_t<std::invoke_result_t<Getter, const C&>>;
  return THalvernProperty(
      name, pkSet,
      [get, identifiers](THalvernPersistent& o, THalvernObjectWriter& w) {
        w.WriteString(SetText(identifiers, static_cast<uint32_t>(std::invoke(get, As<C>(o)))));
      },
      [set, identifiers](THalvernPersistent& o, THalvernObjectReader& r) {
        std::invoke(set, As<C>(o), static_cast<M>(SetMembers(identifiers, r.ReadString())));
      });
}

// Floating-point kinds: float Single, double Double, long double Extended.
template <class C, class Getter, class Setter>
THalvernProperty Float(const char* name, Getter get, Setter set) {
  using namespace halvern_detail;
  using T = std::decay_t<std::invoke_result_t<Getter, const C&>>;
  static_assert(std::is_floating_point_v<T>);
  constexpr THalvernPropertyKind kind = std::is_same_v<T, float>    ? pkSingle
                                        : std::is_same_v<T, double> ? pkDouble
                                                                    : pkExtended;
  return THalvernProperty(
      name, kind,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        const T value = std::invoke(get, As<C>(o));
        if constexpr (kind == pkSingle) w.WriteSingle(value);
        if constexpr (kind == pkDouble) w.WriteDouble(value);
        if constexpr (kind == pkExtended) w.WriteExtended(value);
      },
      [set](THalvernPersistent& o, THalvernObjectReader& r) {
        T value{};
        if constexpr (kind == pkSingle) value = r.ReadSingle();
        if constexpr (kind == pkDouble) value = r.ReadDouble();
        if constexpr (kind == pkExtended) value = static_cast<T>(r.ReadExtended());
        std::invoke(set, As<C>(o), value);
      });
}

// A comp value: a whole number kept in a float or 64-bit integer, written
// as a 64-bit integer (a float value rounded).
template <class C, class Getter, class Setter>
THalvernProperty Comp(const char* name, Getter get, Setter set) {
  using namespace halvern_detail;
  using T = std::decay_t<std::invoke_result_t<Getter, const C&>>;
  return THalvernProperty(
      name, pkComp,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        if constexpr (std::is_floating_point_v<T>) {
          w.WriteComp(RoundToInt64(static_cast<double>(std::invoke(get, As<C>(o)))));
        } else {
          w.WriteComp(static_cast<int64_t>(std::invoke(get, As<C>(o))));
        }
      },
      [set](THalvernPersistent& o, THalvernObjectReader& r) {
        std::invoke(set, As<C>(o), static_cast<T>(r.ReadComp()));
      });
}

template <class C, class Getter, class Setter>
THalvernProperty Currency(const char* name, Getter get, Setter set) {
  using namespace halvern_detail;
  return THalvernProperty(
      name, pkCurrency,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        w.WriteCurrency(std::invoke(get, As<C>(o)));
      },
      [set](THalvernPersistent& o, THalvernObjectReader& r) {
        std::invoke(set, As<C>(o), r.ReadCurrency());
      });
}

template <class C, class Getter, class Setter>
THalvernProperty String(const char* name, Getter get, Setter set) {
  using namespace halvern_detail;
  return THalvernProperty(
      name, pkString,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        w.WriteString(std::string_view(std::invoke(get, As<C>(o))));
      },
      [set](THalvernPersistent& o, THalvernObjectReader& r) {
        std::invoke(set, As<C>(o), r.ReadString());
      });
}

// An object the class refers to without owning it (a link back to its
// owner, say). Written as an object graph; a missing object is identifier 0.
template <class C, class Getter, class Setter>
THalvernProperty Reference(const char* name, Getter get, Setter set) {
  using namespace halvern_detail;
  using T = std::remove_pointer_t<std::decay_t<std::invoke_result_t<Getter, const C&>>>;
  static_assert(std::is_base_of_v<THalvernPersistent, T>);
  return THalvernProperty(
      name, pkObject,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        w.WriteObject(std::invoke(get, As<C>(o)));
      },
      [set](THalvernPersistent& o, THalvernObjectReader& r) {
        THalvernPersistent* read = r.ReadObject();
        T* value = dynamic_cast<T*>(read);
        if (read != nullptr && value == nullptr) throw EInvalidCast();
        std::invoke(set, As<C>(o), value);
      });
}

// An object the class owns and can replace: the setter takes a
// std::unique_ptr<T> and frees the object it held.
template <class C, class Getter, class Setter>
THalvernProperty Owned(const char* name, Getter get, Setter set) {
  using namespace halvern_detail;
  using T = std::remove_pointer_t<std::decay_t<std::invoke_result_t<Getter, const C&>>>;
  static_assert(std::is_base_of_v<THalvernPersistent, T>);
  return THalvernProperty(
      name, pkObject,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        w.WriteObject(std::invoke(get, As<C>(o)));
      },
      [set](THalvernPersistent& o, THalvernObjectReader& r) {
        THalvernPersistent* read = r.ReadObject();
        T* value = dynamic_cast<T*>(read);
        if (read != nullptr && value == nullptr) throw EInvalidCast();
        r.Adopt(value);
        std::invoke(set, As<C>(o), std::unique_ptr<T>(value));
      });
}

// An object the class owns for its whole life and never replaces: only its
// fields are written, and reading fills the object it holds.
template <class C, class Getter>
THalvernProperty Fields(const char* name, Getter get) {
  using namespace halvern_detail;
  return THalvernProperty(
      name, pkObject,
      [get](THalvernPersistent& o, THalvernObjectWriter& w) {
        w.WriteObjectProperties(std::invoke(get, As<C>(o)));
      },
      [get](THalvernPersistent& o, THalvernObjectReader& r) {
        THalvernPersistent* held = std::invoke(get, As<C>(o));
        if (held == nullptr) throw EHalvernPersistentError("Objektinstanz darf nicht NIL sein.");
        r.ReadObjectProperties(*held);
      });
}

// A property of a kind the encoding does not support (a method, a record,
// a reference to a non-persistent class, ...): streaming it fails.
THalvernProperty Unsupported(const char* name);

}  // namespace HalvernProperty
