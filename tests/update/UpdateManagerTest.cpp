// The update check and the verified download without a window: the version
// comparison, the address test, the update information's file format, and
// THalvernUpdateManager against a local update server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

#include "UpdateTestSupport.h"
#include "update/HalvernComLibrary.h"
#include "update/HalvernSHA256.h"
#include "update/HalvernURLDownload.h"
#include "update/HalvernUpdateInfo.h"
#include "update/HalvernUpdateManager.h"
#include "update/HalvernVersionCompare.h"

namespace {

namespace fs = std::filesystem;

// Only the sign of CompareVersions is checked, so any positive or negative magnitude passes.
int Sign(int64_t value) {
  return value > 0 ? 1 : value < 0 ? -1 : 0;
}

TEST(VersionCompareTest, VersionsCompareByTheirFirstFourNumbers) {
  struct TCase {
    const char* A;
    const char* B;
    int Sign;
  };
  const TCase cases[] = {
      {"6.1", "6.0.173.8", 1},
      {"6.0.173", "6.0.173.0", 0},
      {"6.0.173.8", "6.0.173.9", -1},
      {"6.0.0.1", "", 1},
      {"", "", 0},
      {"0.0.0.0", "", 0},
      {"6.x.5", "6.0.5", 0},
      {"6..5", "6.0.5", 0},
      {"6.0.0.0.9", "6.0.0.0", 0},
      {"10.0", "9.99.999.9999", 1},
      {"6.0.174", "6.0.173.99", 1},
      {"abc", "0", 0},
  };
  // Each pair is also checked reversed, which expects the opposite sign. Per the cases, missing or
  // non-numeric parts count as 0, a fifth number is ignored, and "10.0" beats "9.99.999.9999" by
  // number rather than by text.
  for (const TCase& c : cases) {
    EXPECT_EQ(Sign(CompareVersions(c.A, c.B)), c.Sign) << c.A << " vs " << c.B;
    EXPECT_EQ(Sign(CompareVersions(c.B, c.A)), -c.Sign) << c.B << " vs " << c.A;
  }
}

TEST(URLDownloadTest, OnlyFtpHttpAndHttpsAddressesAreURLs) {
  const std::pair<const char*, bool> cases[] = {
      {"HTTPS://download.example/x", true},
      {"http://x", true},
      {"Ftp:x", true},
      {"https", true},
      {"C:\\dir\\file", false},
      {"\\\\server\\share\\f", false},
      {"/srv/updates/setup.sh", false},
      {"file:///etc/x", false},
      {"httpx://x", false},
      {"", false},
  };
  // Per the cases, the scheme is matched without regard to case, needs no slashes, and even a bare
  // "https" counts. Drive, UNC and absolute paths, file: and httpx: do not count.
  for (const auto& [address, is_url] : cases) EXPECT_EQ(IsURL(address), is_url) << address;
}

TEST(URLDownloadTest, ErrorTextsNameTheKnownCodes) {
  const std::pair<int32_t, const char*> cases[] = {
      {kDownloadAborted, "Download-Fehler: Vorzeitiger Abbruch durch Benutzer."},
      {kDownloadResourceNotFound, "Download-Fehler: Domäne wurde nicht gefunden."},
      {kDownloadObjectNotFound, "Download-Fehler: Datei wurde nicht gefunden."},
      {0, "Download-Fehler: "},
      {-5, "Download-Fehler: Unbekannter Fehler (-5)."},
      {500, "Download-Fehler: Unbekannter Fehler (500)."},
  };
  // Code 0 gives the bare prefix. Any other unknown code, negative or positive, gives "Unbekannter
  // Fehler" with the code in brackets.
  for (const auto& [code, text] : cases) {
    const EHalvernURLDownloadError error(code);
    EXPECT_STREQ(error.what(), text);
    EXPECT_EQ(error.ErrorCode(), code);
  }
}

TEST(SHA256Test, DigestsMatchTheStandardVectorsInAnyLetterCase) {
  EXPECT_EQ(TextSHA256("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_TRUE(SameDigest(TextSHA256(""),
                         "E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"));
  // Two empty digests do not count as equal, so an empty announced digest matches nothing.
  EXPECT_FALSE(SameDigest("", ""));
}

TEST(UpdateInfoTest, TheWrittenFileIsReadBackWithEveryPackage) {
  THalvernUpdateInfo info;
  info.Packages = {{"ferulan6", "6.1.0.2", "setup.sh", 5000000000, "https://d.example/s.sh", ""},
                   {"other", "1.0", "o.sh", 12, "\\\\server\\share\\o.sh", "abcd"}};
  std::ostringstream written;
  // The size is above 32 bits, so it checks the 64-bit round trip. The empty digest of the first
  // package leaves out SetupSHA256, and backslashes are written as they are.
  info.SaveToStream(written);
  EXPECT_EQ(written.str(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<UpdateInfo>\n"
            "  <UpdatePackage Product=\"ferulan6\" ProductVersion=\"6.1.0.2\" "
            "SetupFileName=\"setup.sh\" SetupSize=\"5000000000\" "
            "SetupURL=\"https://d.example/s.sh\" />\n"
            "  <UpdatePackage Product=\"other\" ProductVersion=\"1.0\" SetupFileName=\"o.sh\" "
            "SetupSize=\"12\" SetupURL=\"\\\\server\\share\\o.sh\" SetupSHA256=\"abcd\" />\n"
            "</UpdateInfo>\n");
  std::istringstream stream(written.str());
  THalvernUpdateInfo read;
  read.LoadFromStream(stream);
  ASSERT_EQ(read.Packages.size(), 2u);
  EXPECT_EQ(read.Packages[0].SetupSize, 5000000000);
  EXPECT_EQ(read.Packages[1].SetupURL, "\\\\server\\share\\o.sh");
  EXPECT_EQ(read.Packages[1].SetupSHA256, "abcd");
}

TEST(UpdateInfoTest, ReadingSkipsOtherNodesAndNeedsEveryAttributeButTheDigest) {
  THalvernUpdateInfo info;
  std::istringstream lenient(
      "<AnyRoot><!-- note -->text<Other Product=\"x\"/>"
      "<updatepackage Product=\"ferulan6\" ProductVersion=\"6.1\" SetupFileName=\"s\" "
      "SetupSize=\"zwölf\" SetupURL=\"https://x\"/></AnyRoot>");
  // The lenient input expects the element name to be matched without regard to case, comments,
  // text and other elements to be skipped, and an unreadable size to become 0.
  info.LoadFromStream(lenient);
  ASSERT_EQ(info.Packages.size(), 1u);
  EXPECT_EQ(info.Packages[0].SetupSize, 0);
  EXPECT_EQ(info.Packages[0].SetupSHA256, "");

  std::istringstream no_size(
      "<UpdateInfo><UpdatePackage Product=\"ferulan6\" ProductVersion=\"6.1\" "
      "SetupFileName=\"s\" SetupURL=\"https://x\"/></UpdateInfo>");
  EXPECT_THROW(info.LoadFromStream(no_size), EHalvernUpdateInfoError);
  // After the throw, the package from the earlier load is gone too, so loading starts from an
  // empty list.
  EXPECT_TRUE(info.Packages.empty());
  std::istringstream not_xml("<UpdateInfo>");
  EXPECT_THROW(info.LoadFromStream(not_xml), EHalvernUpdateInfoError);
}

TEST(UpdateInfoTest, TheHighestVersionForTheProductDecides) {
  THalvernUpdateInfo info;
  info.Packages = {{"ferulan6", "6.0.180", "a", 1, "https://a", ""},
                   {"FERULAN6", "6.1", "b", 1, "https://b", ""},
                   {"ferulan7", "7.0", "c", 1, "https://c", ""},
                   {"ferulan6", "6.0.190", "d", 1, "https://d", ""}};
  // The product is matched without regard to case; "6.1" beats the later "6.0.190", so list order
  // does not decide.
  ASSERT_NE(info.PackageFor("Ferulan6"), nullptr);
  EXPECT_EQ(info.PackageFor("Ferulan6")->SetupFileName, "b");
  EXPECT_EQ(info.PackageFor("ferulan8"), nullptr);
}

TEST(ComLibraryTest, EveryInfoObjectCountsItsThreadInWhileItLives) {
  THalvernComLibrary& library = THalvernComLibrary::Instance();
  const int before = library.ThreadCount();
  {
    THalvernUpdateInfo first;
    THalvernUpdateInfo second;
    // The two live objects add 2 on this thread, while a new thread sees 0, so the count is kept
    // per thread.
    EXPECT_EQ(library.ThreadCount(), before + 2);
    std::thread([&library] { EXPECT_EQ(library.ThreadCount(), 0); }).join();
  }
  EXPECT_EQ(library.ThreadCount(), before);
  library.Uninitialize();  // not counted in: nothing happens
  EXPECT_EQ(library.ThreadCount(), before);
  // Only the instance returned by Instance may exist; constructing another throws.
  EXPECT_THROW(THalvernComLibrary second_instance, EHalvernSingletonError);
}

TEST(UpdateLocationTest, EnglishOnlyForEnAndTheServerFromTheEnvironment) {
  {
    const TEnvironmentVariable unset("FERULAN_UPDATE_URL", std::nullopt);
    // With the variable unset, the default server is used, and "EN" picks the English path.
    EXPECT_EQ(UpdateInfoURL("EN"), std::string(kDefaultUpdateServer) + kEnglishInfoPath);
    EXPECT_TRUE(UpdateInfoURL("").starts_with("https://"));
  }
  const TEnvironmentVariable mirror("FERULAN_UPDATE_URL", "http://127.0.0.1:8999/");
  const std::pair<const char*, const char*> cases[] = {
      {"en", kEnglishInfoPath}, {"EN", kEnglishInfoPath}, {"DE", kGermanInfoPath},
      {"IT", kGermanInfoPath},  {"", kGermanInfoPath},    {"english", kGermanInfoPath},
  };
  for (const auto& [language, path] : cases) {
    // Only "en" in any case is English; everything else, "english" included, gets the German path.
    // The mirror's trailing slash is not doubled.
    EXPECT_EQ(UpdateInfoURL(language), std::string("http://127.0.0.1:8999") + path) << language;
  }
}

// --- the manager against the local server ------------------------------------------------

class UpdateManagerTest : public testing::Test {
 protected:
  UpdateManagerTest() {
    Manager.ProductVersion = "6.0.173.8";
    // The constructor body runs after Fixture is built, because Fixture is declared before
    // Manager, so the fixture exists when the URL is computed.
    Manager.UpdateURL = UpdateInfoURL("DE");
  }

  // Checks and downloads; the exception's text, or "" when it succeeded.
  std::string DownloadError() {
    try {
      // If either call returns false without throwing, the EXPECT fails and "" is still returned.
      EXPECT_TRUE(Manager.CheckForUpdate());
      EXPECT_TRUE(Manager.DownloadUpdate());
      return "";
    } catch (const std::exception& error) {
      return error.what();
    }
  }

  TUpdateServerFixture Fixture;
  THalvernUpdateManager Manager{kFerulanProductID};
};

TEST_F(UpdateManagerTest, AnEqualOrOlderVersionOrAnotherProductIsNoUpdate) {
  const std::string setup = SetupBytes(100);
  for (const char* version : {"6.0.173.8", "6.0.173", "5.9"}) {
    Fixture.ServeInfo({Fixture.Offer(version, setup)});
    EXPECT_FALSE(Manager.CheckForUpdate()) << version;
  }
  THalvernUpdatePackage other = Fixture.Offer("9.0", setup);
  other.ProductID = "ferulan7";
  Fixture.ServeInfo({other});
  EXPECT_FALSE(Manager.CheckForUpdate());
}

TEST_F(UpdateManagerTest, ANewerVersionIsOfferedWithItsSetup) {
  const std::string setup = SetupBytes(100);
  Fixture.ServeInfo({Fixture.Offer("6.1", setup, "../../etc/x")});
  ASSERT_TRUE(Manager.CheckForUpdate());
  EXPECT_EQ(Manager.SetupProductVersion(), "6.1");
  EXPECT_EQ(Manager.SetupSize(), 100);
  // Only the last component of "../../etc/x" is kept as the setup's name.
  EXPECT_EQ(Manager.SetupFileName(), "x");
  EXPECT_EQ(Manager.SetupURL(), Fixture.Server.Address() + "/setup/x");
  // An empty installed version: anything is newer.
  Manager.ProductVersion = "";
  EXPECT_TRUE(Manager.CheckForUpdate());
}

TEST_F(UpdateManagerTest, OfSeveralPackagesTheHighestForThisProductDecides) {
  const std::string setup = SetupBytes(10);
  THalvernUpdatePackage other = Fixture.Offer("9.0", setup, "other.sh");
  other.ProductID = "ferulan7";
  Fixture.ServeInfo(
      {Fixture.Offer("6.2", setup, "new.sh"), Fixture.Offer("6.1", setup, "old.sh"), other});
  ASSERT_TRUE(Manager.CheckForUpdate());
  EXPECT_EQ(Manager.SetupProductVersion(), "6.2");
  EXPECT_EQ(Manager.SetupFileName(), "new.sh");
}

TEST_F(UpdateManagerTest, AnyFailureOfTheCheckIsNoUpdateInformation) {
  // ".." has no last component that names a file.
  THalvernUpdatePackage no_name = Fixture.Offer("6.1", "x", "..");
  const std::string without_size =
      "<UpdateInfo><UpdatePackage Product=\"ferulan6\" ProductVersion=\"6.1\" "
      "SetupFileName=\"s\" SetupURL=\"https://x\"/></UpdateInfo>";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"no file", ""},
      {"without SetupSize", without_size},
      {"not XML", "<UpdateInfo>"},
      {"larger than 1 MiB", "<UpdateInfo>" + std::string(1024 * 1024, ' ') + "</UpdateInfo>"},
      {"SetupFileName names no file", UpdateInfoXml({no_name})},
  };
  // Each case, including a body of 1 MiB of spaces plus the tags, expects the same message. So
  // does a host that cannot be resolved.
  for (const auto& [what, body] : cases) {
    SCOPED_TRACE(what);
    if (body.empty()) {
      Fixture.Server.Serve(kGermanInfoPath, HttpStatus(404));
    } else {
      Fixture.Server.Serve(kGermanInfoPath, HttpBody(body));
    }
    try {
      Manager.CheckForUpdate();
      ADD_FAILURE() << "no error";
    } catch (const EHalvernUpdateError& error) {
      EXPECT_STREQ(error.what(), "Es stehen keine Update-Informationen zur Verfügung!");
    }
  }
  Manager.UpdateURL = "https://nohost.invalid/info";
  EXPECT_THROW(Manager.CheckForUpdate(), EHalvernUpdateError);
}

TEST_F(UpdateManagerTest, TheUpdateInformationMayBeAFile) {
  WriteFileText(Fixture.Temp.File("info.xml"), UpdateInfoXml({Fixture.Offer("6.1", "x")}));
  // A plain local path is accepted in place of an http address.
  Manager.UpdateURL = Fixture.Temp.File("info.xml");
  EXPECT_TRUE(Manager.CheckForUpdate());
}

TEST_F(UpdateManagerTest, TheSetupLandsVerifiedInAPrivateFolderWithProgress) {
  const std::string setup = SetupBytes(300000);
  Fixture.ServeInfo({Fixture.Offer("6.1", setup, "../../etc/x")});
  std::vector<std::pair<int64_t, int64_t>> progress;
  Manager.OnDownloadProgress = [&](int64_t total, int64_t transferred, bool&) {
    progress.emplace_back(total, transferred);
  };
  // The expectations below mean that "../../etc/x" lands as "x" in a new folder directly inside
  // the fixture's temp folder, readable only by its owner (mode 0700). The last progress call
  // reports the full 300000 bytes.
  ASSERT_EQ(DownloadError(), "");
  const fs::path file = Manager.SetupFileName();
  EXPECT_EQ(file.filename(), "x");
  EXPECT_EQ(file.parent_path().parent_path(), fs::path(Fixture.TempFolder()));
  struct stat folder {};
  ASSERT_EQ(stat(file.parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_EQ(ReadFileText(file), setup);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, 300000);
  EXPECT_EQ(progress.back().second, 300000);
}

TEST_F(UpdateManagerTest, AStoppedDownloadLeavesNothing) {
  const std::string setup = SetupBytes(200000);
  THalvernUpdatePackage package = Fixture.Offer("6.1", setup);
  Fixture.Server.Serve("/setup/ferulan6-setup.sh", HttpBody(setup, std::chrono::milliseconds(20)));
  Fixture.ServeInfo({package});
  // This sets the abort flag as soon as any bytes have arrived. At 4096 bytes per 20 ms, the
  // 200000 bytes would take about a second, so the stop falls mid-body.
  Manager.OnDownloadProgress = [](int64_t, int64_t transferred, bool& user_abort) {
    user_abort = transferred > 0;
  };
  ASSERT_TRUE(Manager.CheckForUpdate());
  EXPECT_FALSE(Manager.DownloadUpdate());
  EXPECT_TRUE(Fixture.LeftDownloadFolders().empty());
}

TEST_F(UpdateManagerTest, ASetupThatIsNotTheAnnouncedOneIsRemoved) {
  const std::string setup = SetupBytes(5000);
  struct TCase {
    const char* What;
    int64_t Size;
    std::string Digest;
  };
  // The first two cases announce a size one byte off the real 5000. The third case announces the
  // right size with a wrong digest. All three expect the same message and no folder left behind.
  const TCase cases[] = {
      {"longer than announced", 4999, TextSHA256(setup)},
      {"shorter than announced", 5001, TextSHA256(setup)},
      {"another digest", 5000, TextSHA256("something else")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    THalvernUpdatePackage package = Fixture.Offer("6.1", setup);
    package.SetupSize = c.Size;
    package.SetupSHA256 = c.Digest;
    Fixture.ServeInfo({package});
    EXPECT_EQ(DownloadError(), "Die heruntergeladene Datei ist beschädigt oder unvollständig.");
    EXPECT_TRUE(Fixture.LeftDownloadFolders().empty());
  }
}

TEST_F(UpdateManagerTest, DownloadErrorsNameTheirCause) {
  THalvernUpdatePackage missing = Fixture.Offer("6.1", "x");
  missing.SetupURL = Fixture.Server.Address() + "/setup/missing.sh";
  Fixture.ServeInfo({missing});
  // A 404 maps to the "Datei" text, and an unresolvable host below maps to the "Domäne" text.
  EXPECT_EQ(DownloadError(), "Download-Fehler: Datei wurde nicht gefunden.");

  THalvernUpdatePackage unknown_host = Fixture.Offer("6.1", "x");
  unknown_host.SetupURL = "https://nohost.invalid/setup.sh";
  Fixture.ServeInfo({unknown_host});
  EXPECT_EQ(DownloadError(), "Download-Fehler: Domäne wurde nicht gefunden.");
  EXPECT_TRUE(Fixture.LeftDownloadFolders().empty());
}

TEST_F(UpdateManagerTest, AnUnverifiableSetupIsRefusedBeforeItIsFetched) {
  const std::string setup = SetupBytes(100);
  THalvernUpdatePackage over_http = Fixture.Offer("6.1", setup);
  over_http.SetupSHA256 = "";
  const std::string local_file = Fixture.Temp.File("setup.sh");
  WriteFileText(local_file, setup);
  THalvernUpdatePackage from_file = over_http;
  from_file.SetupURL = local_file;
  // With no digest, both a plain-http URL and a local file are refused. The loop below confirms
  // that no /setup/ path was ever requested, so the refusal comes before any fetch.
  for (const THalvernUpdatePackage& package : {over_http, from_file}) {
    SCOPED_TRACE(package.SetupURL);
    Fixture.ServeInfo({package});
    EXPECT_EQ(DownloadError(),
              "Das Update wird nicht geladen: Es kommt nicht über eine sichere Verbindung "
              "(https), und die Update-Informationen nennen keine Prüfsumme dafür.");
  }
  for (const std::string& path : Fixture.Server.RequestedPaths()) {
    EXPECT_FALSE(path.starts_with("/setup/")) << path;
  }
}

TEST_F(UpdateManagerTest, ASetupFileWithItsDigestIsCopied) {
  const std::string setup = SetupBytes(200000);
  const std::string local_file = Fixture.Temp.File("setup.sh");
  WriteFileText(local_file, setup);
  THalvernUpdatePackage package = Fixture.Offer("6.1", setup);
  package.SetupURL = local_file;
  Fixture.ServeInfo({package});
  int calls = 0;
  Manager.OnDownloadProgress = [&](int64_t total, int64_t, bool&) {
    EXPECT_EQ(total, 200000);
    ++calls;
  };
  ASSERT_EQ(DownloadError(), "");
  EXPECT_EQ(ReadFileText(Manager.SetupFileName()), setup);
  // More than one progress call, each with total 200000, shows that the local file is copied in
  // parts.
  EXPECT_GT(calls, 1);
}

TEST_F(UpdateManagerTest, ARedirectAwayFromHttpsIsNotFollowed) {
  const std::string setup = SetupBytes(100);
  THalvernUpdatePackage package = Fixture.Offer("6.1", setup);
  Fixture.Server.Serve(
      "/setup/ferulan6-setup.sh",
      HttpStatus(302, {"Location: " + Fixture.Server.Address() + "/setup/real.sh"}));
  Fixture.Server.Serve("/setup/real.sh", HttpBody(setup));
  Fixture.ServeInfo({package});
  const std::string error = DownloadError();
  EXPECT_TRUE(error.starts_with("Download-Fehler: Unbekannter Fehler (")) << error;
  // The redirect target /setup/real.sh is never requested. The error is the one for an unknown
  // code.
  EXPECT_EQ(Fixture.Server.RequestedPaths().back(), "/setup/ferulan6-setup.sh");
}

TEST_F(UpdateManagerTest, TheSetupIsStartedFromItsFolderWhichThenStays) {
  const std::string setup = SetupBytes(100);
  Fixture.ServeInfo({Fixture.Offer("6.1", setup)});
  std::string launched;
  Manager.Launcher = [&](const std::string& file) {
    launched = file;
    return true;
  };
  // Before any download, LaunchUpdate returns false and the launcher is not called.
  EXPECT_FALSE(Manager.LaunchUpdate());  // nothing downloaded yet
  ASSERT_EQ(DownloadError(), "");
  EXPECT_TRUE(Manager.LaunchUpdate());
  EXPECT_EQ(launched, Manager.SetupFileName());
  {
    THalvernUpdateManager other(kFerulanProductID);
    other.UpdateURL = Manager.UpdateURL;
    ASSERT_TRUE(other.CheckForUpdate());
    ASSERT_TRUE(other.DownloadUpdate());
    // Both managers' folders exist here. After other is destroyed without launching, only the
    // launched setup's folder is left.
    EXPECT_EQ(Fixture.LeftDownloadFolders().size(), 2u);
  }
  // The manager that did not launch took its folder with it.
  EXPECT_EQ(Fixture.LeftDownloadFolders().size(), 1u);
}

TEST(URLDownloadCacheTest, TheCacheFileLiesInTheUsersCacheFolderUntilDeleted) {
  TUpdateServerFixture fixture;
  fixture.Server.Serve("/info", HttpBody("<UpdateInfo/>"));
  THalvernURLDownload download;
  download.URL = fixture.Server.Address() + "/info";
  std::vector<THalvernURLDownloadStatus> statuses;
  download.OnProgress = [&](uint64_t, uint64_t, THalvernURLDownloadStatus status, bool&) {
    // Only changes of status are recorded, so repeated calls with the same status add one entry.
    if (statuses.empty() || statuses.back() != status) statuses.push_back(status);
  };
  std::string cache_file = "stale";
  // The "stale" value passed in is replaced with the path of the new cache file.
  ASSERT_TRUE(download.DownloadToCacheFile(cache_file));
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(statuses.front(), udsFindingResource);
  EXPECT_EQ(statuses.back(), udsEndDownloadData);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), udsBeginDownloadData), statuses.end());
  EXPECT_EQ(fs::path(cache_file).parent_path(),
            fs::path(fixture.Temp.File("cache")) / "ferulan-infoserver");
  EXPECT_EQ(ReadFileText(cache_file), "<UpdateInfo/>");
  download.DeleteCache();
  EXPECT_FALSE(fs::exists(cache_file));
  download.URL = fixture.Server.Address() + "/missing";
  EXPECT_THROW(download.DownloadToCacheFile(cache_file), EHalvernURLDownloadError);
  // A failed download throws, empties the name and leaves no file in the cache folder.
  EXPECT_EQ(cache_file, "");
  EXPECT_TRUE(fs::is_empty(fs::path(fixture.Temp.File("cache")) / "ferulan-infoserver"));
}

}  // namespace
