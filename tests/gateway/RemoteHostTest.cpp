// Who made a call: browser, operating system, device type and language
// classified from real and made-up user agents and Accept-Language headers,
// the display names, and the server variables read through the control
// block with their 4096-byte limit.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gateway/FRLRemoteHost.h"
#include "gateway/FRLServerVariables.h"
#include "support/FakeControlBlock.h"

namespace {

// Checks how TFRLInfoServerRemoteHost classifies a call from the server variables it reads through
// a control block, and how FRLGetServerVariable reads a single variable. Classify builds one
// TFakeCall per table row: it sets the user agent and Accept-Language only when they are given,
// always sets REMOTE_ADDR, and constructs the host from the call's block. The tables deliberately
// include agents and headers where several rules could hold, so the expected values pin down the
// order in which the rules are tried, not just which words are recognised. The server-variable
// tests fix the 4095-byte boundary and what a host reporting impossible sizes gets back.
TFRLInfoServerRemoteHost Classify(const std::string& user_agent,
                                  const std::optional<std::string>& accept_language) {
  TFakeCall call;
  // An empty user agent leaves HTTP_USER_AGENT out entirely, so the "empty user agent" row tests a
  // missing variable rather than an empty one.
  if (!user_agent.empty()) call.Variables["HTTP_USER_AGENT"] = user_agent;
  // std::nullopt leaves the header out, while an empty string sets it to empty; the language table
  // expects both to behave alike.
  if (accept_language) call.Variables["HTTP_ACCEPT_LANGUAGE"] = *accept_language;
  call.Variables["REMOTE_ADDR"] = "198.51.100.23";
  // The host is used after call and block have gone out of scope, so everything it reports must be
  // taken during construction.
  EXTENSION_CONTROL_BLOCK block = call.Block();
  return TFRLInfoServerRemoteHost(block);
}

// --- browser, system, device --------------------------------------------------

struct TAgentCase {
  // Label handed to SCOPED_TRACE so a failing row names itself.
  const char* What;
  std::string UserAgent;
  TFRLInfoServerRequestBrowser Browser;
  TFRLInfoServerRequestOS OperatingSystem;
  TFRLInfoServerRequestDeviceType DeviceType;
};

// In every row the device type follows the system: desktop for rosWindows, rosLinux and
// rosMacintosh, mobile for rosIOS and rosAndroid, unknown otherwise. The precedence rows show the
// order. An agent naming both Linux and Android gives rosLinux and dtDesktop. A phone agent that
// also names Windows gives rosWindows, not rosWinPhone7. A Chrome token without Safari gives
// rbUnknown. Opera wins over Safari, and the Firefox token wins over MSIE.
TEST(RemoteHostTest, UserAgentsClassifyByTheFirstRuleThatHolds) {
  const TAgentCase cases[] = {
      {"Firefox on Windows",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:121.0) Gecko/20100101 Firefox/121.0",
       rbFireFox, rosWindows, dtDesktop},
      {"Firefox on Linux", "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
       rbFireFox, rosLinux, dtDesktop},
      {"Internet Explorer 8", "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 6.1; Trident/4.0)",
       rbInternetExplorer, rosWindows, dtDesktop},
      {"Chrome on Windows",
       "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Safari/537.36",
       rbChrome, rosWindows, dtDesktop},
      {"Safari on a Mac",
       "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
       "Version/17.1 Safari/605.1.15",
       rbSafari, rosMacintosh, dtDesktop},
      {"Safari on an iPhone",
       "Mozilla/5.0 (iPhone; CPU iPhone OS 17_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
       "Gecko) Version/17.1 Mobile/15E148 Safari/604.1",
       rbSafari, rosIOS, dtMobile},
      {"Android phone, which also says Linux",
       "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) "
       "Chrome/120.0.0.0 Mobile Safari/537.36",
       rbChrome, rosLinux, dtDesktop},
      {"Android without Linux", "Dalvik/2.1.0 (U; Android 14; Pixel 8)", rbUnknown, rosAndroid,
       dtMobile},
      {"Windows Phone 7, which also says Windows",
       "Mozilla/4.0 (compatible; MSIE 7.0; Windows Phone OS 7.0; Trident/3.1; IEMobile/7.0)",
       rbInternetExplorer, rosWindows, dtDesktop},
      {"Chrome without Safari", "Mozilla/5.0 (X11; Linux) Chrome/120.0", rbUnknown, rosLinux,
       dtDesktop},
      {"Opera before Safari", "Opera/9.80 (Macintosh) Version/11.52 Safari/533", rbOpera,
       rosMacintosh, dtDesktop},
      {"Firefox before Internet Explorer", "MSIE 9.0 Firefox/3.0", rbFireFox, rosUnknown,
       dtUnknown},
      {"Windows before Macintosh", "Macintosh; Windows NT", rbUnknown, rosWindows, dtDesktop},
      {"Linux before iPhone", "iPhone Linux", rbUnknown, rosLinux, dtDesktop},
      {"iPhone before Android", "Android iPhone", rbUnknown, rosIOS, dtMobile},
      {"letter case does not count", "mozilla FIREFOX wInDoWs", rbFireFox, rosWindows, dtDesktop},
      {"safari and chrome in any case", "CHROME safari", rbChrome, rosUnknown, dtUnknown},
      {"nothing known", "curl/8.5.0", rbUnknown, rosUnknown, dtUnknown},
      {"empty user agent", "", rbUnknown, rosUnknown, dtUnknown},
  };
  // Each row is a fresh call, so no classification carries over from the previous row.
  for (const TAgentCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TFRLInfoServerRemoteHost host = Classify(c.UserAgent, std::nullopt);
    // The agent is returned exactly as sent, letter case included, even though matching ignores
    // case.
    EXPECT_EQ(host.UserAgentString(), c.UserAgent);
    EXPECT_EQ(host.Browser(), c.Browser);
    // The display names are compared with the functions' own output for the expected enum, so this
    // checks that the string and the enum agree; their texts are fixed separately below.
    EXPECT_EQ(host.BrowserAsString(), BrowserDisplayName(c.Browser));
    EXPECT_EQ(host.OperatingSystem(), c.OperatingSystem);
    EXPECT_EQ(host.OperatingSystemAsString(), OperatingSystemDisplayName(c.OperatingSystem));
    EXPECT_EQ(host.DeviceType(), c.DeviceType);
    // REMOTE_ADDR is set by Classify for every row, so the address never depends on the user
    // agent.
    EXPECT_EQ(host.IPAddress(), "198.51.100.23");
  }
}

// --- language --------------------------------------------------------------------

struct TLanguageCase {
  // std::nullopt sends no header at all, which is not the same call as an empty header.
  std::optional<std::string> AcceptLanguage;
  std::string UserAgent;
  TFRLInfoServerRequestLanguage Language;
};

// The rows show that a non-empty header decides on its own, even when it names nothing known: "en"
// with an English agent gives rlUnknown. The header is matched from its first byte and by case:
// "de" and "en-US" are recognised, but "EN-us", " de" and "it-IT,de;q=0.5" are not. Only an absent
// or empty header falls back to the agent. There, case is ignored ("EN-gb", "FR"). The agent
// carrying de-DE, fr and en-GB gives English, and "de-DE)" on its own gives unknown.
TEST(RemoteHostTest, LanguageComesFromTheHeaderElseFromTheUserAgent) {
  const char* kEnglishAgent = "Mozilla/5.0 (Windows; U; Windows NT 5.1; en-US; rv:1.9)";
  const TLanguageCase cases[] = {
      {"de-DE,de;q=0.9,en;q=0.8", kEnglishAgent, rlGerman},
      {"de", "", rlGerman},
      {"en-US,en;q=0.5", "", rlEnglish},
      {"en", kEnglishAgent, rlUnknown},
      {"EN-us", "", rlUnknown},
      {"DE-de", "", rlUnknown},
      {"fr-FR", "", rlFrench},
      {"ru", "", rlRussian},
      {"it-IT,de;q=0.5", kEnglishAgent, rlUnknown},
      {" de", "", rlUnknown},
      // An empty header counts as none.
      {"", kEnglishAgent, rlEnglish},
      {std::nullopt, kEnglishAgent, rlEnglish},
      {std::nullopt, "Mozilla/5.0 (X11; U; Linux i686; EN-gb)", rlEnglish},
      {std::nullopt, "Opera/9.80 (Windows NT 6.1; U; de; rv:1.9)", rlGerman},
      {std::nullopt, "Opera/9.80 (Windows NT 6.1; U; FR; rv:1.9)", rlFrench},
      {std::nullopt, "Opera/9.80 (Windows NT 6.1; U; ru; rv:1.9)", rlRussian},
      {std::nullopt, "Opera/9.80 (Windows NT 6.1; U; de-DE) fr; en-GB", rlEnglish},
      {std::nullopt, "Mozilla/5.0 (Windows NT 10.0; de-DE)", rlUnknown},
      {std::nullopt, "", rlUnknown},
  };
  for (const TLanguageCase& c : cases) {
    // value_or gives the trace a readable label for the rows without a header.
    SCOPED_TRACE(c.AcceptLanguage.value_or("(no header)") + " | " + c.UserAgent);
    const TFRLInfoServerRemoteHost host = Classify(c.UserAgent, c.AcceptLanguage);
    EXPECT_EQ(host.Language(), c.Language);
    EXPECT_EQ(host.LanguageAsString(), LanguageDisplayName(c.Language));
  }
}

// The display names are fixed texts, and rbUnknown, rosUnknown and rlUnknown all share
// "Unbekannt".
TEST(RemoteHostTest, DisplayNamesAreTheGermanTexts) {
  const std::pair<TFRLInfoServerRequestBrowser, const char*> browsers[] = {
      {rbInternetExplorer, "Microsoft Internet Explorer"},
      {rbFireFox, "Mozilla Firefox"},
      {rbSafari, "Apple Safari"},
      {rbOpera, "Opera"},
      {rbChrome, "Google Chrome"},
      {rbUnknown, "Unbekannt"}};
  // EXPECT_STREQ compares the characters, because the display-name functions return C strings.
  for (const auto& [browser, text] : browsers) EXPECT_STREQ(BrowserDisplayName(browser), text);

  const std::pair<TFRLInfoServerRequestOS, const char*> systems[] = {
      {rosWindows, "Microsoft Windows"},
      {rosLinux, "Linux"},
      {rosIOS, "Apple iOS"},
      {rosAndroid, "Android"},
      {rosWinPhone7, "Windows Phone 7"},
      {rosMacintosh, "Apple Macintosh"},
      {rosUnknown, "Unbekannt"}};
  for (const auto& [os, text] : systems) EXPECT_STREQ(OperatingSystemDisplayName(os), text);

  const std::pair<TFRLInfoServerRequestLanguage, const char*> languages[] = {
      {rlGerman, "Deutsch"},
      {rlEnglish, "Englisch"},
      {rlFrench, "Franz\xC3\xB6sisch"},
      {rlRussian, "Russisch"},
      {rlUnknown, "Unbekannt"}};
  for (const auto& [language, text] : languages) {
    EXPECT_STREQ(LanguageDisplayName(language), text);
  }
}

// A call with no variables at all still yields a host: every classification is unknown, and the
// address and agent are empty strings.
TEST(RemoteHostTest, ClientWithoutAnyVariableIsUnknownWithEmptyAddress) {
  TFakeCall call;
  EXTENSION_CONTROL_BLOCK block = call.Block();
  const TFRLInfoServerRemoteHost host(block);
  EXPECT_EQ(host.Browser(), rbUnknown);
  EXPECT_EQ(host.BrowserAsString(), "Unbekannt");
  EXPECT_EQ(host.OperatingSystem(), rosUnknown);
  EXPECT_EQ(host.DeviceType(), dtUnknown);
  EXPECT_EQ(host.Language(), rlUnknown);
  EXPECT_EQ(host.LanguageAsString(), "Unbekannt");
  EXPECT_EQ(host.IPAddress(), "");
  EXPECT_EQ(host.UserAgentString(), "");
}

// --- server variables ----------------------------------------------------------------

TEST(ServerVariablesTest, ValueUpTo4095BytesReadsWholeLongerReadsEmpty) {
  // Length of the value in bytes, and whether it comes back whole or as an empty string.
  struct TCase {
    size_t Length;
    bool Whole;
  };
  // The boundary is at 4095: a value of that length comes back whole, while 4096 and longer come
  // back empty rather than cut off.
  const TCase cases[] = {{0, true},    {1, true},     {4094, true},
                         {4095, true}, {4096, false}, {10000, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Length);
    TFakeCall call;
    std::string value;
    // The letter depends on the position (i = 4 gives 28 % 26 = 2, which is 'c'), so a value
    // shifted or cut inside the buffer would differ.
    for (size_t i = 0; i < c.Length; ++i) value += static_cast<char>('a' + i * 7 % 26);
    call.Variables["HTTP_USER_AGENT"] = value;
    EXTENSION_CONTROL_BLOCK block = call.Block();
    EXPECT_EQ(FRLGetServerVariable("HTTP_USER_AGENT", block), c.Whole ? value : "");
  }
}

// Lookups are by exact name through this path. Once the callback is removed, every read gives
// empty instead of failing.
TEST(ServerVariablesTest, UnknownVariableAndMissingCallbackReadEmpty) {
  TFakeCall call;
  call.Variables["SCRIPT_NAME"] = "/ferulan/ferulanIS.dll";
  EXTENSION_CONTROL_BLOCK block = call.Block();
  EXPECT_EQ(FRLGetServerVariable("SCRIPT_NAME", block), "/ferulan/ferulanIS.dll");
  // Only the name differs from the line above in letter case, and it is not found.
  EXPECT_EQ(FRLGetServerVariable("script_name", block), "");
  EXPECT_EQ(FRLGetServerVariable("HTTP_REFERER", block), "");
  // With no callback to call, FRLGetServerVariable returns an empty string.
  block.GetServerVariable = nullptr;
  EXPECT_EQ(FRLGetServerVariable("SCRIPT_NAME", block), "");
}

TEST(ServerVariablesTest, ValueIsTakenByteForByte) {
  TFakeCall call;
  // Bytes that are not valid UTF-8 come through unchanged here, unlike the query string and body
  // in RequestTest, which get replacement sequences.
  call.Variables["HTTP_USER_AGENT"] = "Sch\xC3\xBCler \xFF\x01 ende";
  EXTENSION_CONTROL_BLOCK block = call.Block();
  EXPECT_EQ(FRLGetServerVariable("HTTP_USER_AGENT", block), "Sch\xC3\xBCler \xFF\x01 ende");
}

// A host that reports a size beyond its buffer is not believed.
TEST(ServerVariablesTest, ReportedSizeBeyondTheBufferReadsEmpty) {
  TFakeCall call;
  EXTENSION_CONTROL_BLOCK block = call.Block();
  // The callback writes an empty string but reports 5000 bytes and success. The reported size is
  // larger than the buffer, so it must not be used to read the value.
  block.GetServerVariable = [](HCONN, const char*, void* buffer, uint32_t* size) -> HSE_BOOL {
    static_cast<char*>(buffer)[0] = '\0';
    *size = 5000;
    return 1;
  };
  EXPECT_EQ(FRLGetServerVariable("REMOTE_ADDR", block), "");
  // A reported size of zero with success, and nothing written, also gives empty.
  block.GetServerVariable = [](HCONN, const char*, void*, uint32_t* size) -> HSE_BOOL {
    *size = 0;
    return 1;
  };
  EXPECT_EQ(FRLGetServerVariable("REMOTE_ADDR", block), "");
}

}  // namespace
