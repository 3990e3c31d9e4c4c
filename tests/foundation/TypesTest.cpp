// Typed values: their text form, equality and hash, and the holders of
// objects, memory blocks and images.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernTypes.h"

namespace {

// Each case pairs a value with the exact text AsString must give: booleans give "J" or "N",
// decimals use a comma, and a GUID gives its braced form.
TEST(TypedValues, AsStringOfEveryScalarKind) {
  const TGUID guid = *TGUID::Parse("{00112233-4455-6677-8899-AABBCCDDEEFF}");
  // The cases are built in a lambda because a vector of unique_ptr cannot be filled from an
  // initializer list, whose elements can only be copied.
  const std::vector<std::pair<std::unique_ptr<THalvernSimpleType>, std::string>> cases = [&] {
    std::vector<std::pair<std::unique_ptr<THalvernSimpleType>, std::string>> v;
    v.emplace_back(std::make_unique<THalvernBoolean>(true), "J");
    v.emplace_back(std::make_unique<THalvernBoolean>(false), "N");
    v.emplace_back(std::make_unique<THalvernChar>(u'\u00E4'), "\xC3\xA4");
    v.emplace_back(std::make_unique<THalvernSmallInt>(-300), "-300");
    v.emplace_back(std::make_unique<THalvernShortInt>(-5), "-5");
    v.emplace_back(std::make_unique<THalvernLongInt>(123456), "123456");
    v.emplace_back(std::make_unique<THalvernInt64>(-9000000000LL), "-9000000000");
    v.emplace_back(std::make_unique<THalvernByte>(255), "255");
    v.emplace_back(std::make_unique<THalvernWord>(65535), "65535");
    v.emplace_back(std::make_unique<THalvernLongWord>(4000000000u), "4000000000");
    v.emplace_back(std::make_unique<THalvernSingle>(1.5f), "1,5");
    v.emplace_back(std::make_unique<THalvernDouble>(-0.25), "-0,25");
    v.emplace_back(std::make_unique<THalvernExtended>(2.5L), "2,5");
    // TCurrency holds ten-thousandths, so 15000 / 10000 = 1.5, shown as "1,5".
    v.emplace_back(std::make_unique<THalvernCurrency>(TCurrency{15000}), "1,5");
    // The fraction 0.75 is a time of day; the text carries only the date, so the read-back check
    // compares dates.
    v.emplace_back(std::make_unique<THalvernDateTime>(EncodeDate(2026, 12, 14) + 0.75),
                   "14.12.2026");
    v.emplace_back(std::make_unique<THalvernString>("Raum 101"), "Raum 101");
    v.emplace_back(std::make_unique<THalvernUtf8String>("Gr\xC3\xB6\xC3\x9F"
                                                        "e"),
                   "Gr\xC3\xB6\xC3\x9F"
                   "e");
    v.emplace_back(std::make_unique<THalvernGuid>(guid), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    return v;
  }();
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(value->ClassName());
    EXPECT_EQ(value->AsString(), text);
    // The text reads back to an equal value (the date-time to its date).
    auto copy = value->ClassType().Create();
    auto* simple = static_cast<THalvernSimpleType*>(copy.get());
    simple->SetAsString(text);
    EXPECT_EQ(simple->AsString(), text);
  }
}

TEST(TypedValues, BooleanAndCharTextRules) {
  THalvernBoolean flag(true);
  // Lower-case "j" also counts as True.
  flag.SetAsString("j");
  EXPECT_TRUE(flag.Value());
  flag.SetAsString("Ja");  // only "J" itself is True
  EXPECT_FALSE(flag.Value());

  THalvernChar letter(u'x');
  letter.SetAsString("ab");  // not one character: the value stays
  EXPECT_EQ(letter.Value(), u'x');
  // An empty text is not one character either, so the value again stays.
  letter.SetAsString("");
  EXPECT_EQ(letter.Value(), u'x');
  // Three bytes that form one character are accepted, so the one-character rule counts characters,
  // not bytes.
  letter.SetAsString("\xE2\x82\xAC");
  EXPECT_EQ(letter.Value(), u'\u20AC');
}

TEST(TypedValues, InvalidTextIsAConversionError) {
  THalvernLongInt number;
  EXPECT_THROW(number.SetAsString("zwölf"), EConvertError);
  THalvernDouble real;
  EXPECT_THROW(real.SetAsString("1.5"), EConvertError);  // the decimal separator is ','
  THalvernGuid guid;
  // Without the braces of the form used in the first test, the GUID text is rejected.
  EXPECT_THROW(guid.SetAsString("00112233-4455-6677-8899-AABBCCDDEEFF"), EConvertError);
}

TEST(TypedValues, EqualsNeedsTheSameClassAndValue) {
  EXPECT_TRUE(THalvernLongInt(5).Equals(std::make_unique<THalvernLongInt>(5).get()));
  EXPECT_FALSE(THalvernLongInt(5).Equals(std::make_unique<THalvernLongInt>(6).get()));
  // The number is the same but the classes differ, so Equals checks the class before the value;
  // the next line shows the same for the two string kinds.
  EXPECT_FALSE(THalvernLongInt(5).Equals(std::make_unique<THalvernSmallInt>(5).get()));
  EXPECT_FALSE(THalvernString("a").Equals(std::make_unique<THalvernUtf8String>("a").get()));
  // A null argument gives false rather than raising.
  EXPECT_FALSE(THalvernLongInt(5).Equals(nullptr));
  // Doubles compare by value, so positive and negative zero are equal though their bits differ.
  EXPECT_TRUE(THalvernDouble(0.0).Equals(std::make_unique<THalvernDouble>(-0.0).get()));
  // UTF-8 strings compare as the text they stand for.
  EXPECT_TRUE(
      THalvernUtf8String("\xFF").Equals(std::make_unique<THalvernUtf8String>("\xFE").get()));
}

TEST(TypedValues, HashCodes) {
  EXPECT_EQ(THalvernBoolean(true).GetHashCode(), 1);
  EXPECT_EQ(THalvernChar(u'A').GetHashCode(), 65);
  EXPECT_EQ(THalvernShortInt(-3).GetHashCode(), -3);
  // The 32 bits are read as a signed int, so 0xFFFFFFFF gives -1.
  EXPECT_EQ(THalvernLongWord(0xFFFFFFFFu).GetHashCode(), -1);
  // The two 32-bit halves, 1 and 2, combine to 3.
  EXPECT_EQ(THalvernInt64(0x0000000100000002LL).GetHashCode(), 3);
  // Floating values are truncated toward zero: 41.9 gives 41 and -41.9 gives -41.
  EXPECT_EQ(THalvernDouble(41.9).GetHashCode(), 41);
  EXPECT_EQ(THalvernDouble(-41.9).GetHashCode(), -41);
  // A NaN gives 0, and so does a value such as 1e30 that an int cannot hold.
  EXPECT_EQ(THalvernDouble(std::nan("")).GetHashCode(), 0);
  EXPECT_EQ(THalvernExtended(1e30L).GetHashCode(), 0);
  // The currency's 123456 ten-thousandths are 12.3456, truncated to 12.
  EXPECT_EQ(THalvernCurrency(TCurrency{123456}).GetHashCode(), 12);
  // A date-time hashes to its whole day number, 46000.
  EXPECT_EQ(THalvernDateTime(46000.5).GetHashCode(), 46000);
  EXPECT_EQ(THalvernString("Klasse 7a").GetHashCode(), THalvernString("Klasse 7a").GetHashCode());
  const TGUID guid = TGUID::Create();
  // A GUID hashes the same as the string of its text.
  EXPECT_EQ(THalvernGuid(guid).GetHashCode(), THalvernString(guid.ToString()).GetHashCode());
}

// Counts its live instances, to see who frees what.
class TTracked : public THalvernPersistent {
 public:
  // All instances share this counter; the checks compare it with the number of objects that should
  // still exist.
  static inline int live = 0;
  TTracked() { ++live; }
  ~TTracked() override { --live; }
};

TEST(ValueHolders, ReferenceFreesOnlyWhatItOwns) {
  {
    // The owning reference frees its object when it leaves scope; the borrowing one is destroyed
    // first and must leave the object alone, which the count of 0 afterwards confirms.
    THalvernReference owning(new TTracked, true);
    THalvernReference borrowing(owning.Value(), false);
    EXPECT_EQ(TTracked::live, 1);
  }
  EXPECT_EQ(TTracked::live, 0);

  THalvernReference reference(new TTracked, true);
  reference.SetValue(new TTracked);  // a different object: the first is freed
  EXPECT_EQ(TTracked::live, 1);
  // Extract from an owner hands over ownership; the unique_ptr now frees the object at the end of
  // the test, so the count stays at 1.
  std::unique_ptr<THalvernObject> taken(reference.Extract());
  EXPECT_EQ(reference.Value(), nullptr);  // an owner forgets what it hands out
  EXPECT_EQ(TTracked::live, 1);

  // The object lives on the stack, so the borrower must never free it.
  TTracked kept;
  THalvernReference borrower(&kept, false);
  EXPECT_EQ(borrower.Extract(), &kept);
  EXPECT_EQ(borrower.Value(), &kept);  // a borrower keeps pointing to it
}

TEST(ValueHolders, ReferenceEqualityAsksTheHeldObjects) {
  THalvernReference a(new THalvernLongInt(1), true);
  THalvernReference b(new THalvernLongInt(1), true);
  THalvernReference c(new THalvernLongInt(2), true);
  EXPECT_TRUE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(&c));
  // A reference hashes as its held object does (the LongInt 1 gives 1); an empty reference gives
  // 0.
  EXPECT_EQ(a.GetHashCode(), 1);
  EXPECT_EQ(THalvernReference().GetHashCode(), 0);
}

TEST(ValueHolders, BinaryAlwaysHandsOutItsStream) {
  auto* stream = new THalvernMemoryStream(3);
  // Both holders point at one stream, and only the owning one may free it.
  THalvernBinary owning(stream, true);
  THalvernBinary same(stream, false);
  EXPECT_TRUE(owning.Equals(&same));  // stream identity
  // Extract hands the stream to the unique_ptr and clears the holder, which then has nothing to
  // free.
  std::unique_ptr<THalvernMemoryStream> taken(owning.Extract());
  EXPECT_EQ(owning.Stream(), nullptr);
}

TEST(ValueHolders, GraphicHolderTakesOnlyItsOwnImageClass) {
  std::unique_ptr<TGraphic> icon = std::make_unique<TIcon>();
  THalvernBitmap bitmap_holder;
  // The bitmap holder refuses an icon and leaves the caller's unique_ptr untouched.
  bitmap_holder.SetGraphic(icon);
  EXPECT_TRUE(bitmap_holder.IsEmpty());
  EXPECT_NE(icon, nullptr);  // still the caller's

  THalvernIcon icon_holder;
  // The icon holder accepts its own class and moves the image out of the caller's pointer.
  icon_holder.SetGraphic(icon);
  EXPECT_FALSE(icon_holder.IsEmpty());
  EXPECT_EQ(icon, nullptr);
  EXPECT_NE(icon_holder.Extract(), nullptr);
  EXPECT_TRUE(icon_holder.IsEmpty());
}

}  // namespace
