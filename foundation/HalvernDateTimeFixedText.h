// The fixed, region-independent text of a date-time:
// "yyyy-mm-ddThh:nn:ss.zzzZ" ("2024-03-05T14:07:09.042Z"). The value is
// written as it is: there is no time-zone conversion, whatever the "Z" may
// suggest.
#pragma once

#include <string>
#include <string_view>

#include "foundation/HalvernDateTime.h"

// Fails with EConvertError for a value outside years 1..9999.
std::string DateTimeToFixedText(TDateTime value);

// Reads the fields from their fixed places (1-based character positions):
// year 1-4; month 6-7 when the text has at least 5 characters, else 1; day
// 9-10 when at least 8, else 1; when at least 12: hour 12-13 and minute
// 15-16, second 18-19 when at least 19; when longer than 20 with "." at 20,
// the milliseconds run from 21 up to the first "Z", else "+", else "-".
// Fields that are not read stay 0. A text whose fields all read as 0 gives 0.
//
// A year, month, day, hour or minute that is no integer, or fields that
// form no valid date and time, fail with EConvertError; seconds or
// milliseconds that are no integer read as 0.
TDateTime FixedTextToDateTime(std::string_view text);
