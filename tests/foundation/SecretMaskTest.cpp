// The masking of secrets in logged query strings, shared by the gateway's
// request log and the host's access log.
#include <gtest/gtest.h>

#include <ostream>

#include "foundation/HalvernSecretMask.h"

namespace {

struct TMaskCase {
  const char* Query;
  const char* Expected;
};

void PrintTo(const TMaskCase& mask_case, std::ostream* out) {
  *out << mask_case.Query;
}

const TMaskCase kMaskCases[] = {
    {"", ""},
    {"TYPE=class&NAME=5a", "TYPE=class&NAME=5a"},
    {"PASSWORD=x", "PASSWORD=***"},
    {"password=x", "password=***"},
    {"PassWord=geheim,zweites", "PassWord=***"},
    {"KEY=0815", "KEY=***"},
    {"key=0815&TYPE=class", "key=***&TYPE=class"},
    {"USERNAME=anna&PASSWORD=x&TYPE=class", "USERNAME=anna&PASSWORD=***&TYPE=class"},
    {"TYPE=class&USERNAME=anna&PASSWORD=s%26cret", "TYPE=class&USERNAME=anna&PASSWORD=***"},
    {"PASSWORD=a=b&KEY=c", "PASSWORD=***&KEY=***"},
    // Other names that only look alike stay.
    {"PASSWORDX=y&XKEY=z&KEYS=k&PASS=p", "PASSWORDX=y&XKEY=z&KEYS=k&PASS=p"},
    {"NAME=PASSWORD=x", "NAME=PASSWORD=x"},
    // Nothing to hide without a value.
    {"PASSWORD&KEY=&login", "PASSWORD&KEY=&login"},
    {"&&PASSWORD=x&", "&&PASSWORD=***&"},
    // The call parameters also end an item at a space and read a quoted
    // item to its closing quote.
    {"TYPE=class PASSWORD=x", "TYPE=class PASSWORD=***"},
    {"\"PASSWORD=a&b\"&TYPE=class", "\"PASSWORD=***\"&TYPE=class"},
    {"\"password=a\"\"b\"", "\"password=***\""},
    {"\"NAME=a&PASSWORD=x\"", "\"NAME=a&PASSWORD=x\""},
};

class MaskQuerySecretsTest : public ::testing::TestWithParam<TMaskCase> {};

TEST_P(MaskQuerySecretsTest, ValuesOfPasswordAndKeyBecomeStars) {
  EXPECT_EQ(MaskQuerySecrets(GetParam().Query), GetParam().Expected);
}

INSTANTIATE_TEST_SUITE_P(Queries, MaskQuerySecretsTest, ::testing::ValuesIn(kMaskCases));

}  // namespace
