// Typed values: one small persistent class per kind of value, each with a
// one-byte type tag (THalvernValueType). The parameter queue of a remote call
// carries them; maps use some of them as keys.
//
// Every value class streams its value in the binary encoding of its kind
// (a Boolean as one byte, a String as count and UTF-16 units, ...). The
// classes are not entered in the class registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/HalvernCurrency.h"
#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernGraphics.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernPersistent.h"

// The ordinal is the type tag on the wire.
enum THalvernValueType : uint8_t {
  vtypeReference,
  vtypeBinary,
  vtypeBitmap,
  vtypeIcon,
  vtypeBoolean,
  vtypeChar,
  vtypeSmallInt,
  vtypeShortInt,
  vtypeLongInt,
  vtypeInt64,
  vtypeByte,
  vtypeWord,
  vtypeLongWord,
  vtypeSingle,
  vtypeDouble,
  vtypeExtended,
  vtypeCurrency,
  vtypeDateTime,
  vtypeString,
  vtypeUtf8String,
  vtypeGuid,
  vtypeCustom  // reserved; no class reports it
};

class THalvernType : public THalvernPersistent {
  HALVERN_CLASS(THalvernType)
 public:
  virtual THalvernValueType ValueType() const = 0;
};

// A value with a text form.
class THalvernSimpleType : public THalvernType {
  HALVERN_CLASS(THalvernSimpleType)
 public:
  virtual std::string AsString() const = 0;
  // Fails with EConvertError for a text that is not a value of the kind
  // (Boolean and Char never fail; see their classes).
  virtual void SetAsString(const std::string& text) = 0;
};

// The scalar kinds share one implementation; each kind is its own class below.
template <class T, THalvernValueType Tag>
class THalvernScalar : public THalvernSimpleType {
 public:
  using TValue = T;

  THalvernScalar() = default;
  explicit THalvernScalar(T value) : FValue(std::move(value)) {}

  const T& Value() const { return FValue; }
  void SetValue(T value) { FValue = std::move(value); }
  // Moves the value out, leaving the holder's value unspecified.
  T ExtractValue() { return std::move(FValue); }

  THalvernValueType ValueType() const override { return Tag; }
  std::string AsString() const override;
  void SetAsString(const std::string& text) override;
  // True only for an object of the same class with an equal value.
  bool Equals(const THalvernObject* other) const override;
  int32_t GetHashCode() const override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  T FValue{};
};

#define HALVERN_SCALAR_CLASS(ClassName_, Type_, Tag_)     \
  class ClassName_ : public THalvernScalar<Type_, Tag_> { \
    HALVERN_CLASS(ClassName_)                             \
   public:                                                \
    using THalvernScalar::THalvernScalar;                 \
  };

// AsString: "J" for True, "N" for False; setting stores True exactly for "J" or "j".
HALVERN_SCALAR_CLASS(THalvernBoolean, bool, vtypeBoolean)
// One UTF-16 code unit. AsString: that one character; setting takes a text of
// exactly one character and ignores any other.
HALVERN_SCALAR_CLASS(THalvernChar, char16_t, vtypeChar)
HALVERN_SCALAR_CLASS(THalvernSmallInt, int16_t, vtypeSmallInt)
HALVERN_SCALAR_CLASS(THalvernShortInt, int8_t, vtypeShortInt)
HALVERN_SCALAR_CLASS(THalvernLongInt, int32_t, vtypeLongInt)
HALVERN_SCALAR_CLASS(THalvernInt64, int64_t, vtypeInt64)
HALVERN_SCALAR_CLASS(THalvernByte, uint8_t, vtypeByte)
HALVERN_SCALAR_CLASS(THalvernWord, uint16_t, vtypeWord)
HALVERN_SCALAR_CLASS(THalvernLongWord, uint32_t, vtypeLongWord)
// Floating-point and currency values use the regional format ("1,5").
HALVERN_SCALAR_CLASS(THalvernSingle, float, vtypeSingle)
HALVERN_SCALAR_CLASS(THalvernDouble, double, vtypeDouble)
HALVERN_SCALAR_CLASS(THalvernExtended, long double, vtypeExtended)
HALVERN_SCALAR_CLASS(THalvernCurrency, TCurrency, vtypeCurrency)
// AsString: the date part only, in the short date format.
HALVERN_SCALAR_CLASS(THalvernDateTime, TDateTime, vtypeDateTime)
HALVERN_SCALAR_CLASS(THalvernString, std::string, vtypeString)
// Holds UTF-8 bytes as they came; compared as Unicode text.
HALVERN_SCALAR_CLASS(THalvernUtf8String, std::string, vtypeUtf8String)
// AsString: the braced upper-case form; compared bytewise.
HALVERN_SCALAR_CLASS(THalvernGuid, TGUID, vtypeGuid)

#undef HALVERN_SCALAR_CLASS

// Holds an object, owning it when Owner is set.
class THalvernReference : public THalvernType {
  HALVERN_CLASS(THalvernReference)
 public:
  THalvernReference() = default;
  explicit THalvernReference(bool is_owner) : FOwner(is_owner) {}
  explicit THalvernReference(THalvernObject* value, bool is_owner = true)
      : FValue(value), FOwner(is_owner) {}
  ~THalvernReference() override { Clear(); }

  THalvernValueType ValueType() const override { return vtypeReference; }

  THalvernObject* Value() const { return FValue; }
  // Clears first when the object differs.
  void SetValue(THalvernObject* value);
  bool Owner() const { return FOwner; }
  void SetOwner(bool owner) { FOwner = owner; }

  // Frees the object when Owner is set, and always forgets it.
  void Clear();
  // Returns the object. With Owner set, the reference forgets it and the
  // caller owns it; otherwise the reference keeps pointing to it.
  THalvernObject* Extract();

  // Asks the held object whether it equals the other reference's object.
  bool Equals(const THalvernObject* other) const override;
  // The held object's hash; 0 when empty.
  int32_t GetHashCode() const override;
  // The object as an object graph; it must be persistent.
  void WriteFields(THalvernObjectWriter& writer) override;
  // An owning reference whose object is owned elsewhere in the same graph
  // (it appeared before) becomes a non-owning one.
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  THalvernObject* FValue = nullptr;
  bool FOwner = true;
};

// Holds a memory stream, owning it when Owner is set.
class THalvernBinary : public THalvernType {
  HALVERN_CLASS(THalvernBinary)
 public:
  THalvernBinary() = default;
  explicit THalvernBinary(bool is_owner) : FOwner(is_owner) {}
  explicit THalvernBinary(THalvernMemoryStream* stream, bool is_owner = true)
      : FStream(stream), FOwner(is_owner) {}
  ~THalvernBinary() override { Clear(); }

  THalvernValueType ValueType() const override { return vtypeBinary; }

  THalvernMemoryStream* Stream() const { return FStream; }
  void SetStream(THalvernMemoryStream* stream);
  bool Owner() const { return FOwner; }
  void SetOwner(bool owner) { FOwner = owner; }

  // Frees the stream when Owner is set, and always forgets it.
  void Clear();
  // Returns the stream and forgets it; the caller owns it when the holder did.
  THalvernMemoryStream* Extract();

  // Stream identity.
  bool Equals(const THalvernObject* other) const override;
  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  THalvernMemoryStream* FStream = nullptr;
  bool FOwner = true;
};

// Holds one image of its class (bitmap or icon), which it owns.
class THalvernGraphicType : public THalvernType {
  HALVERN_CLASS(THalvernGraphicType)
 public:
  TGraphic* Graphic() const { return FGraphic.get(); }
  // Takes the image (leaving `graphic` empty) only when it is of the holder's
  // class; otherwise the holder is emptied and `graphic` stays with the caller.
  void SetGraphic(std::unique_ptr<TGraphic>& graphic);
  std::unique_ptr<TGraphic> Extract() { return std::move(FGraphic); }
  bool IsEmpty() const { return FGraphic == nullptr; }

  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 protected:
  virtual bool IsOfGraphicClass(const TGraphic& graphic) const = 0;
  virtual std::unique_ptr<TGraphic> NewGraphic() const = 0;

 private:
  std::unique_ptr<TGraphic> FGraphic;
};

class THalvernBitmap : public THalvernGraphicType {
  HALVERN_CLASS(THalvernBitmap)
 public:
  THalvernBitmap() = default;
  explicit THalvernBitmap(std::unique_ptr<TGraphic> graphic) { SetGraphic(graphic); }
  THalvernValueType ValueType() const override { return vtypeBitmap; }

 protected:
  bool IsOfGraphicClass(const TGraphic& graphic) const override;
  std::unique_ptr<TGraphic> NewGraphic() const override { return std::make_unique<TBitmap>(); }
};

class THalvernIcon : public THalvernGraphicType {
  HALVERN_CLASS(THalvernIcon)
 public:
  THalvernIcon() = default;
  explicit THalvernIcon(std::unique_ptr<TGraphic> graphic) { SetGraphic(graphic); }
  THalvernValueType ValueType() const override { return vtypeIcon; }

 protected:
  bool IsOfGraphicClass(const TGraphic& graphic) const override;
  std::unique_ptr<TGraphic> NewGraphic() const override { return std::make_unique<TIcon>(); }
};
