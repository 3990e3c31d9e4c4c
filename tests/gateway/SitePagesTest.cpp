// The pages shipped in the web-site folder: the gateway recognises an HTML
// answer by the literal "<html>" and puts its message where "%MESSAGE%"
// stands, so every page must begin with that tag and hold the placeholder.
// The pages are small, UTF-8, and load nothing from elsewhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "gateway/FRLInfoServerRequest.h"
#include "gateway/FRLInfoServerResponse.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"
#include "support/FakeControlBlock.h"
#include "support/TempFolder.h"
#include "support/TextHelpers.h"

namespace {

namespace fs = std::filesystem;

// site/ at the root of the source tree, found from this file's place in it.
fs::path SiteFolder() {
  return fs::path(HALVERN_SOURCE_DIR) / "site";
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length;
    unsigned min, max = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, min = lead == 0xE0 ? 0xA0 : 0x80, max = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, min = lead == 0xF0 ? 0x90 : 0x80, max = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second < min || second > max) return false;
    for (size_t k = 2; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

struct TSitePage {
  const char* File;
  const char* StatusText;
};

void PrintTo(const TSitePage& page, std::ostream* os) {
  *os << page.File;
}

const TSitePage kSitePages[] = {
    {"login.html", "200 OK"},
    {"AuthentificationError.html", "401 Unauthorized"},
    {"NoConnectionError.html", "503 Service unavailable"},
    {"ISAPIError.html", "910 FerulanIS Wrong Username/password"},
    {"CallParameterError.html", "920 FerulanIS Wrong parameters"},
};

class SitePageTest : public testing::TestWithParam<TSitePage> {
 protected:
  std::string Page() const { return ReadFileText((SiteFolder() / GetParam().File).string()); }
};

TEST_P(SitePageTest, IsASmallSelfContainedUtf8HtmlPage) {
  const fs::path file = SiteFolder() / GetParam().File;
  ASSERT_TRUE(fs::is_regular_file(file)) << file;
  const std::string page = Page();

  EXPECT_TRUE(page.starts_with("<html>")) << "no byte-order mark, doctype or attribute before it";
  EXPECT_TRUE(Contains(page, "%MESSAGE%"));
  EXPECT_TRUE(IsValidUtf8(page));
  EXPECT_LT(page.size(), 4096u);
  EXPECT_TRUE(Contains(page, "<meta charset=\"utf-8\">"));
  EXPECT_TRUE(Contains(page, "name=\"viewport\""));
  EXPECT_TRUE(Contains(page, "<title>"));
  EXPECT_TRUE(Contains(page, "lang=\"de\""));
  EXPECT_FALSE(Contains(page, "<script"));
  EXPECT_FALSE(Contains(page, "http:"));
  EXPECT_FALSE(Contains(page, "https:"));
  EXPECT_FALSE(Contains(page, "src="));
  EXPECT_FALSE(Contains(page, "url("));
  EXPECT_FALSE(Contains(page, "@import"));
}

// Loaded by the gateway with a message, the page carries the message in
// place of the placeholder and goes out as HTML.
TEST_P(SitePageTest, CarriesTheMessageAndIsSentAsHtml) {
  TGatewayFolders folders;
  auto options = std::make_shared<TFRLInfoServerOptions>(false);
  options->SetSitesPath(SiteFolder().string());
  TFakeCall call;
  EXTENSION_CONTROL_BLOCK block = call.Block();
  TFRLInfoServerRequest request(block, options);
  request.SetError(ieOther, "Meldung <1> & \"2\"");
  TFRLInfoServerResponse response(request);

  response.LoadPage(GetParam().File, GetParam().StatusText, request.ErrorMsg());
  response.WriteResponse(ctJSON);

  EXPECT_EQ(request.HTTPCode(), GetParam().StatusText);
  EXPECT_FALSE(Contains(request.HTTPContent(), "%MESSAGE%"));
  EXPECT_TRUE(Contains(request.HTTPContent(), "Meldung &lt;1&gt; &amp; &quot;2&quot;"));
  ASSERT_EQ(call.Writes.size(), 2u);
  EXPECT_TRUE(Contains(call.Writes[0].Bytes, "Content-Type: text/html; charset=utf-8\r\n"));
  EXPECT_EQ(call.Writes[1].Bytes, request.HTTPContent());
}

INSTANTIATE_TEST_SUITE_P(Shipped, SitePageTest, testing::ValuesIn(kSitePages),
                         [](const auto& info) {
                           std::string name = info.param.File;
                           return name.substr(0, name.find('.'));
                         });

TEST(SiteLoginPageTest, PostsUserNameAndPasswordToTheSameAddress) {
  const std::string page = ReadFileText((SiteFolder() / "login.html").string());

  EXPECT_TRUE(Contains(page, "<form method=\"post\" action=\"?\""));
  EXPECT_TRUE(Contains(page, "name=\"USERNAME\""));
  EXPECT_TRUE(Contains(page, "name=\"PASSWORD\" type=\"password\""));
  EXPECT_TRUE(Contains(page, "type=\"submit\""));
}

}  // namespace
