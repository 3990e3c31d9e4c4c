/*
 * Implements the typed value classes. A single template serves all scalar kinds; in each
 * instantiation the if constexpr chains pick the text form, parsing, equality, hash and stream
 * calls for its tag. THalvernReference and THalvernBinary hold a pointer that they delete on Clear
 * only while Owner is set. The graphic holders own one image and accept only their own image
 * class. Reading a graph lets the reader decide which reference owns an object that appears more
 * than once.
 */
#include "foundation/HalvernTypes.h"

#include <cmath>
#include <functional>

#include "foundation/HalvernBuiltInText.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernText.h"

HALVERN_DEFINE_ABSTRACT_CLASS(THalvernType, THalvernPersistent)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernSimpleType, THalvernType)
HALVERN_DEFINE_CLASS(THalvernBoolean, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernChar, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernSmallInt, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernShortInt, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernLongInt, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernInt64, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernByte, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernWord, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernLongWord, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernSingle, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernDouble, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernExtended, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernCurrency, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernDateTime, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernString, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernUtf8String, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernGuid, THalvernSimpleType)
HALVERN_DEFINE_CLASS(THalvernReference, THalvernType)
HALVERN_DEFINE_CLASS(THalvernBinary, THalvernType)
HALVERN_DEFINE_ABSTRACT_CLASS(THalvernGraphicType, THalvernType)
HALVERN_DEFINE_CLASS(THalvernBitmap, THalvernGraphicType)
HALVERN_DEFINE_CLASS(THalvernIcon, THalvernGraphicType)

namespace {

// The integer part of a float as a hash: values without one that fits
// (NaN, infinities, huge values) hash to 0.
int32_t IntegerPartHash(long double value) {
  // 9.2e18 lies just below the int64 limit, so the cast to int64 below stays defined. 1e19 hashes
  // to 0.
  if (!std::isfinite(value) || std::fabs(value) >= 9.2e18L) return 0;
  // Truncates toward zero and keeps the low 32 bits. For example 3.7 gives 3, -2.5 gives -2, and
  // 4294967301.0 (2^32 + 5) gives 5.
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

int32_t TextHash(const std::string& text) {
  // The size_t hash is narrowed to 32 bits; its value depends on the standard library in use, so
  // it is not a stable wire value.
  return static_cast<int32_t>(std::hash<std::string>{}(text));
}

template <class T>
T ParseInteger(const std::string& text) {
  // uint32 is parsed through the 64-bit function, so "4000000000" fits before narrowing. Other
  // kinds are narrowed by the cast, so for a Byte "300" becomes 44.
  if constexpr (sizeof(T) == 8) {
    return static_cast<T>(StrToInt64(text));
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    return static_cast<T>(StrToInt64(text));
  } else {
    return static_cast<T>(StrToInt(text));
  }
}

}  // namespace

// --- scalars ----------------------------------------------------------------------

template <class T, THalvernValueType Tag>
std::string THalvernScalar<T, Tag>::AsString() const {
  // Exactly one branch matches each instantiation, and it returns.
  if constexpr (Tag == vtypeBoolean) return FValue ? "J" : "N";
  if constexpr (Tag == vtypeChar) return Utf16ToUtf8(std::u16string(1, FValue));
  // bool and char16_t are integral too, so they are excluded here.
  if constexpr (std::is_integral_v<T> && Tag != vtypeBoolean && Tag != vtypeChar) {
    if constexpr (std::is_signed_v<T>) return IntToStr(FValue);
    if constexpr (!std::is_signed_v<T>) return UIntToStr(FValue);
  }
  if constexpr (Tag == vtypeSingle) return SingleToStr(FValue);
  if constexpr (Tag == vtypeDouble) return FloatToStr(FValue);
  if constexpr (Tag == vtypeExtended) return ExtendedToStr(FValue);
  if constexpr (Tag == vtypeCurrency) return CurrToStr(FValue);
  if constexpr (Tag == vtypeDateTime) return DateToStr(FValue);
  if constexpr (Tag == vtypeString) return FValue;
  if constexpr (Tag == vtypeUtf8String) return NormalisedUtf8(FValue);
  if constexpr (Tag == vtypeGuid) return FValue.ToString();
}

template <class T, THalvernValueType Tag>
void THalvernScalar<T, Tag>::SetAsString(const std::string& text) {
  if constexpr (Tag == vtypeBoolean) {
    // A comparison that ignores ASCII case; every other text, the empty one included, gives false.
    FValue = SameTextAscii(text, "J");
  } else if constexpr (Tag == vtypeChar) {
    const std::u16string units = Utf8ToUtf16(text);
    // A text of zero or of several UTF-16 units (a surrogate pair among them) leaves the value
    // unchanged.
    if (units.size() == 1) FValue = units[0];
  } else if constexpr (std::is_integral_v<T>) {
    FValue = ParseInteger<T>(text);
  } else if constexpr (Tag == vtypeSingle || Tag == vtypeDouble) {
    FValue = static_cast<T>(StrToFloat(text));
  } else if constexpr (Tag == vtypeExtended) {
    FValue = StrToExtended(text);
  } else if constexpr (Tag == vtypeCurrency) {
    FValue = StrToCurr(text);
  } else if constexpr (Tag == vtypeDateTime) {
    FValue = StrToDate(text);
  } else if constexpr (Tag == vtypeString || Tag == vtypeUtf8String) {
    FValue = text;
  } else if constexpr (Tag == vtypeGuid) {
    const auto guid = TGUID::Parse(text);
    if (!guid) throw EConvertError(HalvernBuiltInFormat(kInvalidGuidText, {text}));
    FValue = *guid;
  }
}

template <class T, THalvernValueType Tag>
bool THalvernScalar<T, Tag>::Equals(const THalvernObject* other) const {
  // Compares class identity. A THalvernString and a THalvernUtf8String with the same bytes are
  // unequal, and so is an object of a derived class.
  if (other == nullptr || &other->ClassType() != &ClassType()) return false;
  const T& other_value = static_cast<const THalvernScalar&>(*other).FValue;
  if constexpr (Tag == vtypeUtf8String) {
    // Byte sequences that normalise to the same text compare equal; GetHashCode hashes the
    // normalised form too, so equal values hash alike.
    return NormalisedUtf8(FValue) == NormalisedUtf8(other_value);
  } else {
    return FValue == other_value;
  }
}

template <class T, THalvernValueType Tag>
int32_t THalvernScalar<T, Tag>::GetHashCode() const {
  if constexpr (Tag == vtypeInt64) {
    const auto bits = static_cast<uint64_t>(FValue);
    // Folds the high half into the low half. For example -1 has all bits set, the XOR clears the
    // low 32 bits, and the hash is 0.
    return static_cast<int32_t>(static_cast<uint32_t>(bits ^ (bits >> 32)));
  } else if constexpr (std::is_integral_v<T>) {
    // Narrower integers, bool and char16_t convert directly; a LongWord above 2147483647 becomes
    // negative.
    return static_cast<int32_t>(FValue);
  } else if constexpr (std::is_floating_point_v<T>) {
    // Floats hash by their integer part, so 1.2 and 1.9 share the hash 1.
    return IntegerPartHash(FValue);
  } else if constexpr (Tag == vtypeCurrency) {
    // Whole currency units, truncated toward zero: a stored 123456 ten-thousandths (12.3456)
    // hashes to 12.
    return static_cast<int32_t>(static_cast<uint32_t>(FValue.TenThousandths / 10000));
  } else if constexpr (Tag == vtypeString) {
    return TextHash(FValue);
  } else if constexpr (Tag == vtypeUtf8String) {
    return TextHash(NormalisedUtf8(FValue));
  } else {
    // The remaining kinds hash their ToString text.
    return TextHash(FValue.ToString());
  }
}

template <class T, THalvernValueType Tag>
void THalvernScalar<T, Tag>::WriteFields(THalvernObjectWriter& writer) {
  if constexpr (Tag == vtypeBoolean) writer.WriteBoolean(FValue);
  if constexpr (Tag == vtypeChar) writer.WriteChar(FValue);
  if constexpr (Tag == vtypeSmallInt) writer.WriteSmallInt(FValue);
  if constexpr (Tag == vtypeShortInt) writer.WriteShortInt(FValue);
  if constexpr (Tag == vtypeLongInt) writer.WriteLongInt(FValue);
  if constexpr (Tag == vtypeInt64) writer.WriteInt64(FValue);
  if constexpr (Tag == vtypeByte) writer.WriteByte(FValue);
  if constexpr (Tag == vtypeWord) writer.WriteWord(FValue);
  if constexpr (Tag == vtypeLongWord) writer.WriteLongWord(FValue);
  if constexpr (Tag == vtypeSingle) writer.WriteSingle(FValue);
  if constexpr (Tag == vtypeDouble) writer.WriteDouble(FValue);
  if constexpr (Tag == vtypeExtended) writer.WriteExtended(FValue);
  if constexpr (Tag == vtypeCurrency) writer.WriteCurrency(FValue);
  if constexpr (Tag == vtypeDateTime) writer.WriteDateTime(FValue);
  if constexpr (Tag == vtypeString) writer.WriteString(std::string_view(FValue));
  if constexpr (Tag == vtypeUtf8String) writer.WriteUtf8String(FValue);
  if constexpr (Tag == vtypeGuid) writer.WriteGuid(FValue);
}

template <class T, THalvernValueType Tag>
void THalvernScalar<T, Tag>::ReadFields(THalvernObjectReader& reader) {
  if constexpr (Tag == vtypeBoolean) FValue = reader.ReadBoolean();
  if constexpr (Tag == vtypeChar) FValue = reader.ReadChar();
  if constexpr (Tag == vtypeSmallInt) FValue = reader.ReadSmallInt();
  if constexpr (Tag == vtypeShortInt) FValue = reader.ReadShortInt();
  if constexpr (Tag == vtypeLongInt) FValue = reader.ReadLongInt();
  if constexpr (Tag == vtypeInt64) FValue = reader.ReadInt64();
  if constexpr (Tag == vtypeByte) FValue = reader.ReadByte();
  if constexpr (Tag == vtypeWord) FValue = reader.ReadWord();
  if constexpr (Tag == vtypeLongWord) FValue = reader.ReadLongWord();
  if constexpr (Tag == vtypeSingle) FValue = reader.ReadSingle();
  if constexpr (Tag == vtypeDouble) FValue = reader.ReadDouble();
  if constexpr (Tag == vtypeExtended) FValue = reader.ReadExtended();
  if constexpr (Tag == vtypeCurrency) FValue = reader.ReadCurrency();
  if constexpr (Tag == vtypeDateTime) FValue = reader.ReadDateTime();
  if constexpr (Tag == vtypeString) FValue = reader.ReadString();
  if constexpr (Tag == vtypeUtf8String) FValue = reader.ReadUtf8String();
  if constexpr (Tag == vtypeGuid) FValue = reader.ReadGuid();
}

// The member definitions live only in this file, so each kind needs an explicit instantiation
// here.
template class THalvernScalar<bool, vtypeBoolean>;
template class THalvernScalar<char16_t, vtypeChar>;
template class THalvernScalar<int16_t, vtypeSmallInt>;
template class THalvernScalar<int8_t, vtypeShortInt>;
template class THalvernScalar<int32_t, vtypeLongInt>;
template class THalvernScalar<int64_t, vtypeInt64>;
template class THalvernScalar<uint8_t, vtypeByte>;
template class THalvernScalar<uint16_t, vtypeWord>;
template class THalvernScalar<uint32_t, vtypeLongWord>;
template class THalvernScalar<float, vtypeSingle>;
template class THalvernScalar<double, vtypeDouble>;
template class THalvernScalar<long double, vtypeExtended>;
template class THalvernScalar<TCurrency, vtypeCurrency>;
template class THalvernScalar<TDateTime, vtypeDateTime>;
template class THalvernScalar<std::string, vtypeString>;
template class THalvernScalar<std::string, vtypeUtf8String>;
template class THalvernScalar<TGUID, vtypeGuid>;

// --- THalvernReference ------------------------------------------------------------

void THalvernReference::SetValue(THalvernObject* value) {
  // Returns early for the same pointer, so an owned object is not deleted by Clear and then stored
  // again.
  if (value == FValue) return;
  Clear();
  FValue = value;
}

void THalvernReference::Clear() {
  if (FOwner) delete FValue;
  FValue = nullptr;
}

THalvernObject* THalvernReference::Extract() {
  THalvernObject* value = FValue;
  // A non-owning reference keeps its pointer; an owning one hands the object over and forgets it.
  if (FOwner) FValue = nullptr;
  return value;
}

bool THalvernReference::Equals(const THalvernObject* other) const {
  const auto* reference = dynamic_cast<const THalvernReference*>(other);
  if (reference == nullptr) return false;
  // Two empty references are equal. Otherwise the held object decides, and it may be passed a null
  // pointer.
  if (FValue == nullptr) return reference->FValue == nullptr;
  return FValue->Equals(reference->FValue);
}

int32_t THalvernReference::GetHashCode() const {
  return FValue == nullptr ? 0 : FValue->GetHashCode();
}

void THalvernReference::WriteFields(THalvernObjectWriter& writer) {
  auto* persistent = dynamic_cast<THalvernPersistent*>(FValue);
  // An empty reference is written as a null object; a held object that is not persistent cannot be
  // written.
  if (FValue != nullptr && persistent == nullptr) {
    throw EHalvernPersistentError(
        "Serialisierung der Eigenschaft \"Value\" wird nicht unterstützt.");
  }
  writer.WriteObject(persistent);
}

void THalvernReference::ReadFields(THalvernObjectReader& reader) {
  Clear();
  // The reader returns what it read; the line below decides who owns it.
  THalvernPersistent* value = reader.ReadObject();
  // An object that appears twice in one graph has one owner: the first
  // holder to read it. Later holders only refer to it.
  if (FOwner) FOwner = reader.TryAdopt(value);
  FValue = value;
}

// --- THalvernBinary ---------------------------------------------------------------

void THalvernBinary::SetStream(THalvernMemoryStream* stream) {
  if (stream == FStream) return;
  Clear();
  FStream = stream;
}

void THalvernBinary::Clear() {
  // Only an owned stream is deleted; a borrowed one is just forgotten.
  if (FOwner) delete FStream;
  FStream = nullptr;
}

THalvernMemoryStream* THalvernBinary::Extract() {
  THalvernMemoryStream* stream = FStream;
  // Unlike THalvernReference::Extract, this always forgets the stream, whatever Owner is.
  FStream = nullptr;
  return stream;
}

bool THalvernBinary::Equals(const THalvernObject* other) const {
  const auto* binary = dynamic_cast<const THalvernBinary*>(other);
  // Stream identity only: two holders of separate streams with equal bytes are unequal.
  return binary != nullptr && binary->FStream == FStream;
}

void THalvernBinary::WriteFields(THalvernObjectWriter& writer) {
  writer.WriteBinary(FStream);
}

void THalvernBinary::ReadFields(THalvernObjectReader& reader) {
  Clear();
  // release() takes the stream out of the unique_ptr, so the holder must own it from here on.
  FStream = reader.ReadBinary().release();
  FOwner = true;
}

// --- graphics ---------------------------------------------------------------------

void THalvernGraphicType::SetGraphic(std::unique_ptr<TGraphic>& graphic) {
  // The old image is freed first, so a rejected image leaves the holder empty.
  FGraphic.reset();
  if (graphic && IsOfGraphicClass(*graphic)) FGraphic = std::move(graphic);
}

void THalvernGraphicType::WriteFields(THalvernObjectWriter& writer) {
  writer.WriteGraphic(FGraphic.get());
}

void THalvernGraphicType::ReadFields(THalvernObjectReader& reader) {
  // A fresh image of the holder's class is made first; if reading into it fails, the holder stays
  // empty and the image is freed at scope end.
  std::unique_ptr<TGraphic> graphic = NewGraphic();
  FGraphic.reset();
  if (reader.ReadGraphicInto(*graphic)) FGraphic = std::move(graphic);
}

bool THalvernBitmap::IsOfGraphicClass(const TGraphic& graphic) const {
  // Accepts TBitmap and any class derived from it.
  return dynamic_cast<const TBitmap*>(&graphic) != nullptr;
}

bool THalvernIcon::IsOfGraphicClass(const TGraphic& graphic) const {
  return dynamic_cast<const TIcon*>(&graphic) != nullptr;
}
