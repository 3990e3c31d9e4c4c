// The pieces of the metrics page: names, escapes and numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>

#include "foundation/HalvernMetricText.h"

namespace {

// A candidate name and whether it is expected to pass as a metric name and as a label name; the
// two differ for colons and a leading double underscore.
struct TNameCase {
  const char* Name;
  bool MetricName;
  bool LabelName;
};

void PrintTo(const TNameCase& name_case, std::ostream* out) {
  *out << '"' << name_case.Name << '"';
}

// Colons are allowed in metric names but not in label names; digits may not come first; any byte
// outside ASCII letters, digits, underscore and colon makes a name invalid.
const TNameCase kNameCases[] = {
    {"ferulan_requests_total", true, true},
    {"_hidden", true, true},
    {"Upper9", true, true},
    {"job:rate5m", true, false},
    {":leading_colon", true, false},
    {"__name__", true, false},  // reserved for the monitoring's own labels
    {"", false, false},
    {"9lives", false, false},
    {"with space", false, false},
    {"dash-ed", false, false},
    {"dot.ted", false, false},
    {"quote\"", false, false},
    {"line\nfeed", false, false},
    {"umlaut_\xC3\xA4", false, false},
};

class MetricNameTest : public ::testing::TestWithParam<TNameCase> {};

// Each name is checked against both validators in one run.
TEST_P(MetricNameTest, OnlyTheFormatsCharactersMakeAName) {
  EXPECT_EQ(IsValidMetricName(GetParam().Name), GetParam().MetricName);
  EXPECT_EQ(IsValidLabelName(GetParam().Name), GetParam().LabelName);
}

INSTANTIATE_TEST_SUITE_P(Names, MetricNameTest, ::testing::ValuesIn(kNameCases));

TEST(MetricTextTest, LabelValuesEscapeBackslashQuoteAndLineFeed) {
  EXPECT_EQ(EscapeLabelValue("plain"), "plain");
  EXPECT_EQ(EscapeLabelValue("say \"hi\""), "say \\\"hi\\\"");
  EXPECT_EQ(EscapeLabelValue("C:\\dir\\"), "C:\\\\dir\\\\");
  EXPECT_EQ(EscapeLabelValue("two\nlines"), "two\\nlines");
  // A backslash already followed by n is doubled, so the text keeps a literal backslash and n
  // instead of turning into a line feed.
  EXPECT_EQ(EscapeLabelValue("\\n is not a line feed"), "\\\\n is not a line feed");
  // Everything else passes unchanged, UTF-8 and tabs included.
  EXPECT_EQ(EscapeLabelValue("\xC3\x84rger\t{a=b},}"), "\xC3\x84rger\t{a=b},}");
}

TEST(MetricTextTest, HelpTextsEscapeBackslashAndLineFeedButNotQuotes) {
  // Help texts keep double quotes as they are; only backslash and line feed get escaped.
  EXPECT_EQ(EscapeHelpText("Requests \"answered\""), "Requests \"answered\"");
  EXPECT_EQ(EscapeHelpText("a\\b\nc"), "a\\\\b\\nc");
}

TEST(MetricTextTest, LabelsAreJoinedWithCommasInTheirOrder) {
  // No labels give an empty string; given labels are joined without spaces, values escaped like
  // EscapeLabelValue.
  EXPECT_EQ(MetricLabelsText({}, {}), "");
  EXPECT_EQ(MetricLabelsText({"class", "client"}, {"2xx", "a\"b"}),
            "class=\"2xx\",client=\"a\\\"b\"");
}

TEST(MetricTextTest, WholeNumbersKeepEveryDigit) {
  EXPECT_EQ(MetricNumberText(uint64_t{0}), "0");
  // The integer overloads write the full value; through a double, 2^64 - 1 would lose its last
  // digits.
  EXPECT_EQ(MetricNumberText(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(MetricNumberText(int64_t{-42}), "-42");
  EXPECT_EQ(MetricNumberText(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

TEST(MetricTextTest, SpecialDoublesAreWrittenAsTheFormatSpellsThem) {
  EXPECT_EQ(MetricNumberText(std::numeric_limits<double>::infinity()), "+Inf");
  EXPECT_EQ(MetricNumberText(-std::numeric_limits<double>::infinity()), "-Inf");
  EXPECT_EQ(MetricNumberText(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(MetricNumberText(1.0), "1");
  EXPECT_EQ(MetricNumberText(0.1), "0.1");
  // Plain decimals stay plain, while small values use the two-digit exponent shown here.
  EXPECT_EQ(MetricNumberText(2.5e-5), "2.5e-05");
}

class MetricDoubleTest : public ::testing::TestWithParam<double> {};

TEST_P(MetricDoubleTest, ReadsBackAsTheSameDouble) {
  const std::string text = MetricNumberText(GetParam());
  char* end = nullptr;
  // strtod must consume all of the text, so *end is checked to be the terminating zero.
  const double read = std::strtod(text.c_str(), &end);
  EXPECT_EQ(*end, '\0') << text;
  // Bytes are compared so that -0.0 must come back with its sign; EXPECT_EQ would treat -0.0 and
  // 0.0 as equal.
  EXPECT_EQ(std::memcmp(&read, &GetParam(), sizeof read), 0) << text;
}

INSTANTIATE_TEST_SUITE_P(Doubles, MetricDoubleTest,
                         ::testing::Values(0.0, -0.0, 0.1 + 0.2, 1.0 / 3.0, 123456.789,
                                           9007199254740993.0, 1e21, -2.5e-300,
                                           std::numeric_limits<double>::max(),
                                           std::numeric_limits<double>::min(),
                                           std::numeric_limits<double>::denorm_min(),
                                           std::numeric_limits<double>::epsilon()));

TEST(MetricTextTest, AFamilyStartsWithHelpAndTypeAndHasOneLineASample) {
  THalvernMetricTextWriter writer;
  // BeginFamily writes the HELP and TYPE lines, escaping the line feed in the help; Sample writes
  // the name, braces only when labels are given, and the value.
  writer.BeginFamily("x_total", "Things\ncounted", mtCounter);
  writer.Sample("x_total", "", uint64_t{3});
  // An empty help still yields the HELP line, ending in a space after the name.
  writer.BeginFamily("y", "", mtGauge);
  writer.Sample("y", "k=\"v\"", int64_t{-1});
  writer.BeginFamily("z_seconds", "Durations.", mtHistogram);
  writer.Sample("z_seconds_sum", "", 0.5);
  EXPECT_EQ(writer.Text(),
            "# HELP x_total Things\\ncounted\n"
            "# TYPE x_total counter\n"
            "x_total 3\n"
            "# HELP y \n"
            "# TYPE y gauge\n"
            "y{k=\"v\"} -1\n"
            "# HELP z_seconds Durations.\n"
            "# TYPE z_seconds histogram\n"
            "z_seconds_sum 0.5\n");
}

}  // namespace
