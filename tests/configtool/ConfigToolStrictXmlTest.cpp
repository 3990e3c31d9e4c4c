// ferulan-config check reads the file as a strict XML parser does: a file
// that the gateway's lenient parser takes but that is not XML (a reference
// to U+0001, bytes that are not UTF-8, the password form of an older
// version, an undefined entity, ...) is an error with its line, and a file
// that `set` writes, whatever it holds, is not.
#include <gtest/gtest.h>

#include <string>

#include "ConfigToolTestSupport.h"
#include "options/FRLInfoServerOptions.h"

namespace {

using ConfigToolStrictXmlTest = ConfigToolTest;

// The line of each entry in the files of ConfigText: the declaration, the
// root element and the configuration key come first.
constexpr int kPlanDateiLine = 7;
constexpr int kPasswordLine = 10;

TEST_F(ConfigToolStrictXmlTest, CheckReportsAFileThatIsNotXmlThoughTheGatewayTakesIt) {
  const struct {
    std::string File;
    int Line;
    std::string Reason;
  } cases[] = {
      {SoundFileWith("PlanDatei", "Plan&#1;"), kPlanDateiLine,
       "reference to invalid character number"},
      {SoundFileWith("PlanDatei", "Plan&#0;"), kPlanDateiLine,
       "reference to invalid character number"},
      {SoundFileWith("PlanDatei", "Plan&#x1B;"), kPlanDateiLine,
       "reference to invalid character number"},
      {SoundFileWith("PlanDatei", "Plan&#xFFFE;"), kPlanDateiLine,
       "reference to invalid character number"},
      {SoundFileWith("PlanDatei", "Plan&#xD800;"), kPlanDateiLine,
       "reference to invalid character number"},
      {SoundFileWith("PlanDatei", "Plan\x01"), kPlanDateiLine, "not well-formed (invalid token)"},
      {SoundFileWith("PlanDatei", "Plan \xFF"), kPlanDateiLine, "not well-formed (invalid token)"},
      {SoundFileWith("PlanDatei", "Plan \xED\xA0\x80"), kPlanDateiLine,
       "not well-formed (invalid token)"},
      // What an older version wrote for the password 5€: a surrogate alone.
      {SoundFileWith("Password", FRLTransformPassword("5€")), kPasswordLine,
       "not well-formed (invalid token)"},
      {SoundFileWith("PlanDatei", "Plan&nbsp;"), kPlanDateiLine, "undefined entity"},
      {SoundFileWith("PlanDatei", "A & B"), kPlanDateiLine, "not well-formed (invalid token)"},
      {SoundFileWith("PlanDatei", "a<b"), kPlanDateiLine, "not well-formed (invalid token)"},
      {SoundFileWith("PlanDatei", "Plan\" Value=\"2"), kPlanDateiLine, "duplicate attribute"},
      {SoundFileText() + "<Preferences/>\n", 25, "junk after document element"},
      {SoundFileText() + "Rest\n", 25, "junk after document element"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Reason + " on line " + std::to_string(c.Line));
    WriteFileText(ConfigFile(), c.File);
    const TRun run = RunTool({"check"});
    EXPECT_EQ(run.Code, 1);
    EXPECT_TRUE(run.Out.starts_with(ConfigFile() + ":" + std::to_string(c.Line) + ":")) << run.Out;
    EXPECT_TRUE(Contains(run.Out, ": error: not well-formed XML: " + c.Reason + "\n")) << run.Out;
    EXPECT_TRUE(run.Out.ends_with(ConfigFile() + ": 1 error, 0 warnings\n")) << run.Out;
    EXPECT_EQ(ReadFileText(ConfigFile()), c.File);
  }
}

TEST_F(ConfigToolStrictXmlTest, AFileThatSetWritesIsXmlWhateverItHolds) {
  const TRun run = RunTool({"set", "PlanDatei=<Plan & \"Co\"> 'neu' ]]> &#1; &amp;",
                            "Username=Ünïcödé 😀", "Password=✀€ <&> 😀 ü",
                            "SitesPath=" + SitesFolder(), "LogFilePath=" + LogFolder() + "/ö.log"});
  ASSERT_EQ(run.Code, 0) << run.Err;
  const TRun checked = RunTool({"check"});
  EXPECT_EQ(checked.Code, 0);
  EXPECT_EQ(checked.Out, ConfigFile() + ": no problems found\n");
  EXPECT_EQ(LoadedOptions().PlanDatei(), "<Plan & \"Co\"> 'neu' ]]> &#1; &amp;");
}

TEST_F(ConfigToolStrictXmlTest, AValueThatIsNoNumberInAFileThatIsNotXmlIsReportedAfterTheXml) {
  TEntries main = SoundMainEntries();
  main[1].second = "acht";      // ServerPort
  main[3].second = "Plan&#1;";  // PlanDatei
  WriteFileText(ConfigFile(), ConfigText(main, SoundLogEntries()));
  TRun run = RunTool({"check"});
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(Contains(run.Out, ": error: not well-formed XML: reference to invalid character"))
      << run.Out;

  main[3].second = "Plan";
  WriteFileText(ConfigFile(), ConfigText(main, SoundLogEntries()));
  run = RunTool({"check"});
  EXPECT_EQ(run.Out, ConfigFile() + ": error: ServerPort: 'acht' is not a valid integer value\n" +
                         ConfigFile() + ": 1 error, 0 warnings\n");
}

}  // namespace
