// The fixed date-time text "yyyy-mm-ddThh:nn:ss.zzzZ": how values are
// written, that every written text reads back, which places a shorter or
// different text is read from, and which texts are refused.
#include "foundation/HalvernDateTimeFixedText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernExceptions.h"

namespace {

// Brace order of the parts is year, month, day, hour, minute, second, millisecond, so each table
// row below reads the way its text is written.
TDateTime Moment(int year, int month, int day, int hour, int minute, int second, int ms) {
  return EncodeDateTime({year, month, day, hour, minute, second, ms});
}

// One value paired with its fixed text, so the same rows can check writing in one direction and
// reading in the other.
struct TFixedTextCase {
  TDateTime Value;
  const char* Text;
};

// The rows span the whole calendar, from 0001-01-01 to the last millisecond of 9999-12-31, and
// include serials 0 and -1.25 taken directly as numbers. For -1.25, the whole part -1 is
// 1899-12-29 and 0.25 of a day is 06:00.
const TFixedTextCase kWritten[] = {
    {Moment(2024, 3, 5, 14, 7, 9, 42), "2024-03-05T14:07:09.042Z"},
    {Moment(987, 12, 31, 0, 0, 0, 0), "0987-12-31T00:00:00.000Z"},
    {Moment(1, 1, 1, 0, 0, 0, 0), "0001-01-01T00:00:00.000Z"},
    {Moment(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999Z"},
    {0, "1899-12-30T00:00:00.000Z"},
    {-1.25, "1899-12-29T06:00:00.000Z"},  // the fraction counts forward from the day
};

TEST(DateTimeFixedText, WritesEveryFieldWithItsFixedWidth) {
  for (const TFixedTextCase& c : kWritten) {
    // Every field is zero-padded to its width, so year 987 becomes "0987" and 42 ms becomes "042".
    EXPECT_EQ(DateTimeToFixedText(c.Value), c.Text);
  }
}

TEST(DateTimeFixedText, EveryWrittenTextReadsBackToItsValue) {
  for (const TFixedTextCase& c : kWritten) {
    // Equality is exact, so reading must rebuild the same double that writing started from.
    EXPECT_EQ(FixedTextToDateTime(c.Text), c.Value) << c.Text;
  }
}

TEST(DateTimeFixedText, ValuesOutsideTheCalendarCannotBeWritten) {
  // One day past 9999-12-31 00:00 is 10000-01-01, which has no four-digit year. NaN has no day at
  // all.
  EXPECT_THROW(DateTimeToFixedText(Moment(9999, 12, 31, 0, 0, 0, 0) + 1), EConvertError);
  EXPECT_THROW(DateTimeToFixedText(std::nan("")), EConvertError);
}

// A missing month reads as January and a missing day as the 1st. Missing time fields read as zero.
// "0000-00-00" gives serial 0 rather than an error, unlike "0000" in the refused list.
TEST(DateTimeFixedText, ShorterTextsLeaveTheLaterFields) {
  const TFixedTextCase cases[] = {
      {Moment(2024, 1, 1, 0, 0, 0, 0), "2024"},
      {Moment(2024, 3, 1, 0, 0, 0, 0), "2024-03"},
      {Moment(2024, 3, 5, 0, 0, 0, 0), "2024-03-05"},
      {Moment(2024, 3, 5, 14, 7, 0, 0), "2024-03-05T14:07"},
      {Moment(2024, 3, 5, 14, 7, 0, 0), "2024-03-05T14:07:0"},  // seconds need 19 characters
      {Moment(2024, 3, 5, 14, 7, 9, 0), "2024-03-05T14:07:09"},
      {Moment(2024, 3, 5, 14, 7, 9, 0), "2024-03-05T14:07:09."},  // milliseconds need 21
      {0, "0000-00-00"},                                          // all fields zero
  };
  for (const TFixedTextCase& c : cases) {
    EXPECT_EQ(FixedTextToDateTime(c.Text), c.Value) << c.Text;
  }
}

// The text after the "." at index 19 is read as a plain number up to the first "Z", "+" or "-". So
// "5" is 5 ms and not half a second, and no end mark leaves the milliseconds at zero.
TEST(DateTimeFixedText, MillisecondsRunUpToTheFirstEndMark) {
  const TFixedTextCase cases[] = {
      {Moment(2024, 3, 5, 14, 7, 9, 5), "2024-03-05T14:07:09.5Z"},  // a number, not a fraction
      {Moment(2024, 3, 5, 14, 7, 9, 42), "2024-03-05T14:07:09.042+01:00"},
      {Moment(2024, 3, 5, 14, 7, 9, 42), "2024-03-05T14:07:09.042-05:00"},
      {Moment(2024, 3, 5, 14, 7, 9, 42), "2024-03-05T14:07:09.042Z+01"},  // "Z" comes first
      {Moment(2024, 3, 5, 14, 7, 9, 0), "2024-03-05T14:07:09.042"},       // no end mark
      {Moment(2024, 3, 5, 14, 7, 9, 0), "2024-03-05T14:07:09,042Z"},      // no "." at 20
  };
  for (const TFixedTextCase& c : cases) {
    EXPECT_EQ(FixedTextToDateTime(c.Text), c.Value) << c.Text;
  }
}

TEST(DateTimeFixedText, BadSecondsAndMillisecondsReadAsZero) {
  // Unlike the date, hour and minute fields, unreadable seconds or milliseconds give zero instead
  // of an error.
  EXPECT_EQ(FixedTextToDateTime("2024-03-05T14:07:xx.042Z"), Moment(2024, 3, 5, 14, 7, 0, 42));
  EXPECT_EQ(FixedTextToDateTime("2024-03-05T14:07:09.abcZ"), Moment(2024, 3, 5, 14, 7, 9, 0));
}

// These cover a bad digit in each of the year, month, day, hour and minute fields, and texts that
// stop after "-" or after the hour. They also cover impossible dates and times (month 13, 30
// February, hour 24), the empty text and a bare "0000".
TEST(DateTimeFixedText, OtherBadFieldsOrImpossibleDatesRaiseAConversionError) {
  for (const char* bad :
       {"", "20x4-03-05", "2024-", "2024-0a-05", "2024-03-x5", "2024-03-05T1x:07", "2024-03-05T14",
        "2024-03-05T14:x7", "2024-13-05", "2024-02-30", "2024-03-05T24:00", "0000"}) {
    EXPECT_THROW(FixedTextToDateTime(bad), EConvertError) << bad;
  }
}

}  // namespace
