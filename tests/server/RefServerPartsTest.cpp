// The reference server's parts on their own: the command line, the client
// versions, the users with their password hashes and profiles, the sessions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/RefServerOptions.h"
#include "server/RefSessions.h"
#include "server/RefUsers.h"
#include "support/TempFolder.h"

namespace {

// --- command line --------------------------------------------------------------------

TEST(RefServerOptionsTest, DefaultsWithoutArguments) {
  // Each field is checked against the value left by an empty argument list and an empty
  // environment value. DataFolder stays empty because neither source names a folder.
  const TRefServerOptions options = ParseRefServerOptions({}, "");
  EXPECT_EQ(options.ListenHost, "127.0.0.1");
  EXPECT_EQ(options.ListenPort, 8100);
  EXPECT_EQ(options.Threads, 16);
  EXPECT_EQ(options.SessionTimeoutSeconds, 1800);
  EXPECT_EQ(options.MinVersion, (TRefVersion{6, 0, 0}));
  EXPECT_TRUE(options.DataFolder.empty());
  EXPECT_FALSE(options.ShowHelp);
  EXPECT_FALSE(options.ShowVersion);
  EXPECT_FALSE(options.HashPassword);
}

TEST(RefServerOptionsTest, EveryOptionIsTaken) {
  const TRefServerOptions options = ParseRefServerOptions(
      {"--listen", "0.0.0.0:0", "--data", "/tmp/plans", "--threads", "3", "--session-timeout", "90",
       "--min-version", "6.1.2", "--hash-password", "--help", "--version"},
      "/from/environment");
  EXPECT_EQ(options.ListenHost, "0.0.0.0");
  EXPECT_EQ(options.ListenPort, 0);
  EXPECT_EQ(options.DataFolder, "/tmp/plans");
  EXPECT_EQ(options.Threads, 3);
  EXPECT_EQ(options.SessionTimeoutSeconds, 90);
  EXPECT_EQ(options.MinVersion, (TRefVersion{6, 1, 2}));
  EXPECT_TRUE(options.HashPassword);
  EXPECT_TRUE(options.ShowHelp);
  EXPECT_TRUE(options.ShowVersion);
}

TEST(RefServerOptionsTest, EnvironmentGivesTheDataFolderWhenNoOptionDoes) {
  // With no --data, the second argument is taken as the data folder exactly as given.
  EXPECT_EQ(ParseRefServerOptions({}, "/srv/plans").DataFolder, "/srv/plans");
}

TEST(RefServerOptionsTest, BadCommandLinesAreRefused) {
  // Each case fails for its own reason: a listen address with no host part, a port beyond 65535,
  // an empty host, zero or non-numeric threads, a negative time-out, a version that is not a
  // number or has four parts, --data with no value after it, an unknown option, and a bare word
  // that is no option at all.
  const std::vector<std::vector<std::string>> cases = {
      {"--listen", "8100"},
      {"--listen", "host:99999"},
      {"--listen", ":80"},
      {"--threads", "0"},
      {"--threads", "many"},
      {"--session-timeout", "-5"},
      {"--min-version", "six"},
      {"--min-version", "6.0.0.1"},
      {"--data"},
      {"--unknown", "x"},
      {"stray"},
  };
  for (const auto& arguments : cases) {
    // PrintToString puts the failing argument list into the message, because the loop alone would
    // not show which case was accepted.
    EXPECT_THROW(ParseRefServerOptions(arguments, ""), ERefServerUsageError)
        << testing::PrintToString(arguments);
  }
}

// The checkout is made in a temporary folder, so that no path of this
// machine (which may exist as a link elsewhere) decides the outcome.
TEST(RefServerOptionsTest, DemoFolderLiesBesideTheBuildFolder) {
  namespace fs = std::filesystem;
  // canonical resolves any links in the temporary path itself. The expected demo path can then be
  // compared as text with what DefaultRefDataFolder returns after it follows the program's link
  // below.
  TTempFolder temp;
  const fs::path checkout = fs::canonical(temp.Path()) / "checkout";
  fs::create_directories(checkout / "build" / "bin");
  const fs::path program = checkout / "build" / "bin" / "ferulan-refserver";
  // The program file must exist so that the link made below points at a real file. Its content
  // does not matter.
  std::ofstream(program) << "program";
  // The checkout's demo folder is derived from the program's place under build/bin. It is never
  // created, so the checkout case does not require the folder to exist.
  const std::string demo = (checkout / "server" / "demo").string();

  EXPECT_EQ(DefaultRefDataFolder(program.string()), demo);
  // Started through a link, the program still finds the demo of its checkout.
  fs::create_directories(temp.Path() / "elsewhere");
  // The link lies outside the checkout. Only by following the link to the real program does
  // DefaultRefDataFolder reach the checkout's server/demo, as the next expectation requires.
  fs::create_symlink(program, temp.Path() / "elsewhere" / "ferulan-refserver");
  EXPECT_EQ(DefaultRefDataFolder((temp.Path() / "elsewhere" / "ferulan-refserver").string()), demo);
  // A program path that does not exist is taken as it stands.
  EXPECT_EQ(DefaultRefDataFolder((checkout / "gone" / "bin" / "ferulan-refserver").string()),
            (checkout / "server" / "demo").string());
}

TEST(RefServerOptionsTest, InstalledDemoFolderLiesUnderShare) {
  namespace fs = std::filesystem;
  TTempFolder temp;
  // The layout is an installation prefix: bin beside share/ferulan/refserver/demo. Unlike in the
  // checkout test, the demo folder here is created.
  const fs::path prefix = fs::canonical(temp.Path()) / "usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share" / "ferulan" / "refserver" / "demo");
  const fs::path program = prefix / "bin" / "ferulan-refserver";
  std::ofstream(program) << "program";
  EXPECT_EQ(DefaultRefDataFolder(program.string()),
            (prefix / "share" / "ferulan" / "refserver" / "demo").string());
}

// --- versions ----------------------------------------------------------------------------

TEST(RefServerVersionTest, ParsesAndOrders) {
  struct TCase {
    std::string Text;
    bool Valid;
    TRefVersion Expected;
  };
  // Missing parts count as zero: "6" is 6.0.0 and "7.1" is 7.1.0. Any of the following makes the
  // text invalid: empty text, an empty part, a non-digit, a fourth part, a sign, or a trailing
  // dot.
  const TCase cases[] = {
      {"6.0.173", true, {6, 0, 173}},
      {"6", true, {6, 0, 0}},
      {"7.1", true, {7, 1, 0}},
      {"", false, {}},
      {"6..1", false, {}},
      {"6.0.x", false, {}},
      {"6.0.0.0", false, {}},
      {"-6.0.0", false, {}},
      {"6.0.", false, {}},
  };
  for (const TCase& c : cases) {
    // The version starts as 99.99.99. A parse that reported success without writing the result
    // would then fail the comparison with Expected.
    TRefVersion version{99, 99, 99};
    EXPECT_EQ(TRefVersion::TryParse(c.Text, version), c.Valid) << c.Text;
    if (c.Valid) {
      EXPECT_EQ(version, c.Expected) << c.Text;
    }
  }
  // Versions compare by major, then minor, then patch, each part as a number. 6.0.9 lies below
  // 6.0.10 even though "9" sorts after "10" as text, and 5.9.999 lies below 6.0.0 despite its
  // larger later parts.
  EXPECT_LT((TRefVersion{5, 9, 999}), (TRefVersion{6, 0, 0}));
  EXPECT_LT((TRefVersion{6, 0, 9}), (TRefVersion{6, 0, 10}));
  EXPECT_LT((TRefVersion{6, 0, 173}), (TRefVersion{6, 1, 0}));
}

// --- users -------------------------------------------------------------------------------

TEST(RefServerUsersTest, HashesAreSaltedSha512AndCheckTheirPassword) {
  // The two hashes of one password differ, so each carries its own salt. "$6$" at position 0 is
  // the SHA-512 crypt prefix, and the clear password must not appear anywhere inside the hash.
  const std::string first = HashRefPassword("geheim");
  const std::string second = HashRefPassword("geheim");
  EXPECT_EQ(first.rfind("$6$", 0), 0u) << first;
  EXPECT_NE(first, second);
  EXPECT_EQ(first.find("geheim"), std::string::npos);
  EXPECT_TRUE(CheckRefPassword("geheim", first));
  EXPECT_TRUE(CheckRefPassword("geheim", second));
  // Passwords are case-sensitive: "Geheim" fails against the hash of "geheim", and an empty
  // password fails too.
  EXPECT_FALSE(CheckRefPassword("Geheim", first));
  EXPECT_FALSE(CheckRefPassword("", first));
}

TEST(RefServerUsersTest, OnlySha512HashesAreAccepted) {
  // A clear-text entry or another crypt method never lets anyone in.
  EXPECT_FALSE(CheckRefPassword("demo", "demo"));
  // An empty entry with an empty password is refused, so a user whose hash field is blank can
  // never log in.
  EXPECT_FALSE(CheckRefPassword("", ""));
  // A "$1$" entry uses another crypt method and is refused whatever its digest holds. A bare "$6$"
  // with neither salt nor digest is refused as well.
  EXPECT_FALSE(CheckRefPassword("demo", "$1$abcdefgh$XXXXXXXXXXXXXXXXXXXXXX"));
  EXPECT_FALSE(CheckRefPassword("demo", "$6$"));
}

TRefUsers SampleUsers(bool guest) {
  // The password fields hold hashes made at run time, so the sample JSON contains no fixed hash
  // text. lehrer carries the profile fields and admin carries "admin": true. The workspace has one
  // folder with one document, and the guest argument sets the "guest" flag.
  return TRefUsers::LoadFromText(
      std::string("{\"guest\": ") + (guest ? "true" : "false") +
      ", \"users\": [{\"name\": \"lehrer\", \"password\": \"" + HashRefPassword("demo") +
      "\", \"tenant\": \"Nord\", \"firstName\": \"Lena\", \"lastName\": \"Lehmann\", "
      "\"email\": \"l@example.org\"},"
      "{\"name\": \"admin\", \"password\": \"" +
      HashRefPassword("root") +
      "\", \"admin\": true}],"
      "\"workspace\": {\"folder\": \"Schule\", \"documents\": [{\"id\": "
      "\"{11111111-2222-3333-4444-555555555555}\", \"name\": \"Plan\", \"description\": "
      "\"Der Plan\"}]}}");
}

TEST(RefServerUsersTest, AuthenticatesByNameAndPassword) {
  struct TCase {
    std::string User;
    std::string Password;
    bool Guest;
    std::optional<std::string> Expected;
  };
  // Names match case-sensitively ("LEHRER" fails), and a password works only for its own user. The
  // guest is an empty name with an empty password, accepted only when guest logins are allowed; an
  // empty name with a non-empty password is refused even then.
  const TCase cases[] = {
      {"lehrer", "demo", false, "lehrer"},     {"admin", "root", false, "admin"},
      {"lehrer", "root", false, std::nullopt}, {"LEHRER", "demo", false, std::nullopt},
      {"nobody", "demo", false, std::nullopt}, {"", "", true, kRefGuestUserName},
      {"", "", false, std::nullopt},           {"", "demo", true, std::nullopt},
  };
  const TRefUsers with_guest = SampleUsers(true);
  const TRefUsers without_guest = SampleUsers(false);
  for (const TCase& c : cases) {
    const TRefUsers& users = c.Guest ? with_guest : without_guest;
    const std::optional<TRefUser> user = users.Authenticate(c.User, c.Password);
    // ASSERT ends the test on a mismatch, so *c.Expected below is reached only when both sides
    // have a value.
    ASSERT_EQ(user.has_value(), c.Expected.has_value()) << c.User << "/" << c.Password;
    if (user) {
      EXPECT_EQ(user->Name, *c.Expected);
    }
  }
}

TEST(RefServerUsersTest, ProfileCarriesIdentityAndTheWorkspaceFolder) {
  const TRefUsers users = SampleUsers(true);
  THalvernRemoteUserWorkspace profile;
  // The result of Authenticate is dereferenced without a check; the login test above shows that
  // lehrer/demo succeeds.
  users.FillProfile(*users.Authenticate("lehrer", "demo"), profile);
  EXPECT_EQ(profile.UserName(), "lehrer");
  EXPECT_EQ(profile.FirstName(), "Lena");
  EXPECT_EQ(profile.Lastname(), "Lehmann");
  EXPECT_EQ(profile.EMail(), "l@example.org");
  EXPECT_EQ(profile.Tenant(), "Nord");
  EXPECT_FALSE(profile.Admin());
  ASSERT_EQ(profile.FileSpace().Folders().Count(), 1);
  const auto* folder = profile.FileSpace().Folders().Item(0);
  EXPECT_EQ(folder->Name(), "Schule");
  ASSERT_EQ(folder->Documents().Count(), 1);
  const auto* document = folder->Documents().Item(0);
  EXPECT_EQ(document->ID().ToString(), "{11111111-2222-3333-4444-555555555555}");
  EXPECT_EQ(document->Name(), "Plan");
  EXPECT_EQ(document->Description(), "Der Plan");
  // FillProfile also gives the document a "Read" policy value above zero.
  EXPECT_GT(profile.GetPolicyValue(document->ID(), "Read"), 0);

  // Filling again replaces the tree instead of adding a second folder.
  users.FillProfile(*users.Authenticate("admin", "root"), profile);
  // Count staying 1 after the second FillProfile shows that the folder tree was replaced, not
  // appended to.
  EXPECT_EQ(profile.UserName(), "admin");
  EXPECT_TRUE(profile.IsAdmin());
  EXPECT_EQ(profile.FileSpace().Folders().Count(), 1);
}

TEST(RefServerUsersTest, MalformedFilesAreRefused) {
  // The cases are, in order: empty text, an array instead of an object, "users" given as an
  // object, a user without a name, a name that is a number, "guest" given as a string, and a
  // document id that is not a GUID.
  const std::string cases[] = {
      "",
      "[]",
      "{\"users\": {}}",
      "{\"users\": [{\"password\": \"$6$x$y\"}]}",
      "{\"users\": [{\"name\": 5}]}",
      "{\"guest\": \"yes\"}",
      "{\"workspace\": {\"documents\": [{\"id\": \"not a guid\"}]}}",
  };
  for (const std::string& text : cases) {
    EXPECT_THROW(TRefUsers::LoadFromText(text), ERefUsersError) << text;
  }
  // A missing file raises the same ERefUsersError as malformed text.
  EXPECT_THROW(TRefUsers::LoadFromFile("/nonexistent/users.json"), ERefUsersError);
}

TEST(RefServerUsersTest, DemoUsersLogInWithTheDocumentedPasswords) {
  // HALVERN_SOURCE_DIR points at the source tree, so this test reads the demo users.json that is
  // shipped there. It fails if that file's users or hashes no longer match the passwords checked
  // here.
  const auto file = std::filesystem::path(HALVERN_SOURCE_DIR) / "server" / "demo" / "users.json";
  const TRefUsers users = TRefUsers::LoadFromFile(file.string());
  EXPECT_TRUE(users.GuestAllowed());
  EXPECT_TRUE(users.Authenticate("", "").has_value());
  ASSERT_TRUE(users.Authenticate("lehrer", "demo").has_value());
  EXPECT_FALSE(users.Authenticate("lehrer", "demo")->Admin);
  // admin logs in with "demo" as well and is flagged as an admin, while "admin" as the password is
  // refused.
  ASSERT_TRUE(users.Authenticate("admin", "demo").has_value());
  EXPECT_TRUE(users.Authenticate("admin", "demo")->Admin);
  EXPECT_FALSE(users.Authenticate("admin", "admin").has_value());
  EXPECT_EQ(users.Documents().size(), 1u);
}

// --- sessions ------------------------------------------------------------------------------

class RefServerSessionsTest : public testing::Test {
 protected:
  // Moves the injected clock. The sessions read FNow only through the lambda below, so time passes
  // only when a test calls this.
  void Advance(std::chrono::seconds by) { FNow += by; }

  std::chrono::steady_clock::time_point FNow{};
  // The 60-second idle limit is measured on FNow, so expiry happens exactly when Advance crosses
  // it, with no sleeping.
  TRefSessions FSessions{std::chrono::seconds(60), [this] { return FNow; }};
  TRefUser FUser = [] {
    TRefUser user;
    user.Name = "lehrer";
    return user;
  }();
};

TEST_F(RefServerSessionsTest, OpenGivesDistinctUsableSessions) {
  const TGUID first = FSessions.Open(FUser);
  const TGUID second = FSessions.Open(FUser);
  EXPECT_FALSE(first.IsNull());
  EXPECT_NE(first, second);
  ASSERT_TRUE(FSessions.Use(first).has_value());
  EXPECT_EQ(FSessions.Use(first)->Name, "lehrer");
  // The null GUID never names a session.
  EXPECT_FALSE(FSessions.Use(TGUID{}).has_value());
  EXPECT_EQ(FSessions.Count(), 2u);
}

// Trace: both sessions open at 0 s. At 50 s "used" is touched. At 100 s "used" has been idle 50 s
// and is accepted, while "idle" has been idle 100 s and is refused, and Count drops to 1. At 161 s
// "used" has been idle 61 s, past 60, and goes too.
TEST_F(RefServerSessionsTest, IdleSessionsExpireAndUseRestartsTheIdleTime) {
  const TGUID used = FSessions.Open(FUser);
  const TGUID idle = FSessions.Open(FUser);
  Advance(std::chrono::seconds(50));
  EXPECT_TRUE(FSessions.Use(used).has_value());
  Advance(std::chrono::seconds(50));
  EXPECT_TRUE(FSessions.Use(used).has_value());
  EXPECT_FALSE(FSessions.Use(idle).has_value());
  EXPECT_EQ(FSessions.Count(), 1u);
  Advance(std::chrono::seconds(61));
  EXPECT_FALSE(FSessions.Use(used).has_value());
  EXPECT_EQ(FSessions.Count(), 0u);
}

TEST_F(RefServerSessionsTest, CloseEndsOnlyALiveSession) {
  const TGUID session = FSessions.Open(FUser);
  // Close reports whether it ended a live session. It returns false for an id that was already
  // closed and for one that has expired.
  EXPECT_TRUE(FSessions.Close(session));
  EXPECT_FALSE(FSessions.Use(session).has_value());
  EXPECT_FALSE(FSessions.Close(session));
  const TGUID expired = FSessions.Open(FUser);
  Advance(std::chrono::seconds(61));
  EXPECT_FALSE(FSessions.Close(expired));
}

}  // namespace
