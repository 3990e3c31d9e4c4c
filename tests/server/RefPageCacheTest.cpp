// The rendered pages that the plan library keeps: one stamp at a time, the
// least recently used dropped first within the bound, and a reload of the
// plans that makes their pages be rendered afresh.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "server/RefPageCache.h"
#include "server/RefPagesCall.h"
#include "server/RefPlanLibrary.h"
#include "support/TempFolder.h"

namespace {

TRefPageCache::TPage Page(const std::string& text) {
  // The second field is the same 16 characters for every page, so pages differ only in their text.
  return std::make_shared<const TRefRenderedPage>(TRefRenderedPage{text, "0123456789abcdef"});
}

// --- the cache on its own --------------------------------------------------------------

TEST(RefPageCache, FindsAPageOnlyWithTheStampItWasStoredWith) {
  TRefPageCache cache(64 * 1024);
  const auto page = Page("<html>7c</html>");
  // The first argument is the stamp and the second the page's key; a page is found only under
  // both.
  cache.Store("1 15.12.2025 08:05", "7c", page);
  EXPECT_EQ(cache.Find("1 15.12.2025 08:05", "7c"), page);
  EXPECT_EQ(cache.Find("1 15.12.2025 08:05", "7d"), nullptr);
  EXPECT_EQ(cache.Hits(), 1u);

  // A new generation of plans, or a new minute: every page goes.
  EXPECT_EQ(cache.Find("2 15.12.2025 08:05", "7c"), nullptr);
  EXPECT_EQ(cache.Count(), 0u);
  EXPECT_EQ(cache.Bytes(), 0u);
  // The cache keeps only its current stamp, so going back to the earlier one finds nothing.
  EXPECT_EQ(cache.Find("1 15.12.2025 08:05", "7c"), nullptr) << "an older stamp came back";
}

TEST(RefPageCache, DropsTheLeastRecentlyUsedPageWhenFull) {
  const std::string text(1000, 'x');
  // Measures what one entry with this text adds to Bytes(), whatever the cache counts beyond the
  // text itself.
  TRefPageCache probe(1024 * 1024);
  probe.Store("s", "a", Page(text));
  const size_t entry = probe.Bytes();
  // Room for three entries.
  TRefPageCache cache(3 * entry + entry / 2);
  cache.Store("s", "a", Page(text));
  cache.Store("s", "b", Page(text));
  cache.Store("s", "c", Page(text));
  // Find counts as a use, so "a" moves ahead of "b".
  ASSERT_NE(cache.Find("s", "a"), nullptr);  // "b" is now the one used least recently
  cache.Store("s", "d", Page(text));
  EXPECT_EQ(cache.Count(), 3u);
  EXPECT_EQ(cache.Find("s", "b"), nullptr);
  EXPECT_NE(cache.Find("s", "a"), nullptr);
  EXPECT_NE(cache.Find("s", "c"), nullptr);
  EXPECT_NE(cache.Find("s", "d"), nullptr);
  EXPECT_LE(cache.Bytes(), cache.MaxBytes());
}

TEST(RefPageCache, KeepsNoPageLargerThanItsWholeBound) {
  TRefPageCache cache(4096);
  cache.Store("s", "small", Page("small"));
  // 8192 characters are more than the whole bound of 4096, so the page is not kept at all.
  cache.Store("s", "large", Page(std::string(8192, 'x')));
  EXPECT_EQ(cache.Find("s", "large"), nullptr);
  // Refusing the large page must not evict anything first.
  EXPECT_NE(cache.Find("s", "small"), nullptr) << "the large page pushed the small one out";
}

TEST(RefPageCache, StoringAPageAgainReplacesIt) {
  TRefPageCache cache(64 * 1024);
  cache.Store("s", "a", Page("first"));
  const size_t bytes = cache.Bytes();
  cache.Store("s", "a", Page("again"));
  EXPECT_EQ(cache.Count(), 1u);
  // "first" and "again" are equally long, so a replacement leaves Bytes unchanged; a duplicate key
  // would have doubled it.
  EXPECT_EQ(cache.Bytes(), bytes);
  EXPECT_EQ(cache.Find("s", "a")->Text, "again");
}

// --- the plan library's pages ----------------------------------------------------------------

class RefPlanLibraryPages : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(FFolder.Path() / "plans");
    WritePlan("Testschule");
  }
  void WritePlan(const std::string& school) {
    // Rewrites the small plan under a new school name, so a test can tell which version of the
    // plan a page was rendered from.
    nlohmann::json plan = SmallPlan(kSmallPlanGuid);
    plan["school"] = school;
    WriteFileText(FFolder.File("plans/small.json"), plan.dump());
  }
  static std::string Answer(TRefPlanLibrary& library, const TPageCall& call) {
    auto values = PushPageCall(call);
    return library.Answer(*TGUID::Parse(kSmallPlanGuid), *values, false);
  }
  static TPageCall ClassPage(const std::string& name) {
    TPageCall call;
    call.ContentType = TRefPageKind::Class;
    call.Identifier = name;
    return call;
  }

  TTempFolder FFolder;
};

TEST_F(RefPlanLibraryPages, AfterAReloadTheChangedPlansPageIsServed) {
  TRefPlanLibrary library(FFolder.Path().string());
  const TPageCall call = ClassPage("7c");
  // The first answer leaves one page in the cache; after the reload that cached page must not be
  // served again.
  ASSERT_NE(Answer(library, call).find("Testschule"), std::string::npos);
  ASSERT_EQ(library.PageCache().Count(), 1u);
  WritePlan("Neue Schule");
  library.Reload();
  const std::string page = Answer(library, call);
  EXPECT_NE(page.find("Neue Schule"), std::string::npos) << page.substr(0, 300);
  EXPECT_EQ(page.find("Testschule"), std::string::npos) << "the old plan's page was served";
}

TEST_F(RefPlanLibraryPages, AFolderThatDoesNotReadKeepsThePlansServed) {
  TRefPlanLibrary library(FFolder.Path().string());
  const TPageCall call = ClassPage("7c");
  WriteFileText(FFolder.File("plans/small.json"), "{ not json");
  // The reload throws on the broken file, and the plans read before it go on being served.
  EXPECT_THROW(library.Reload(), ERefPlanError);
  EXPECT_NE(Answer(library, call).find("Testschule"), std::string::npos);
  WritePlan("Neue Schule");
  library.Reload();
  EXPECT_NE(Answer(library, call).find("Neue Schule"), std::string::npos);
}

TEST_F(RefPlanLibraryPages, PagesAreServedWhileThePlansAreReadAnew) {
  TRefPlanLibrary library(FFolder.Path().string());
  std::atomic<bool> reading{true};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&, i] {
      // Even readers ask for a real class, odd ones for a name that no class has, which gets a
      // refusal page.
      const TPageCall call = ClassPage(i % 2 == 0 ? "7c" : "nobody");
      while (reading) {
        const std::string page = Answer(library, call);
        // A page is wrong if it names neither school and is no 902 refusal, that is a page from a
        // half-read plan.
        if (page.find("Testschule") == std::string::npos &&
            page.find("Neue Schule") == std::string::npos && !page.starts_with("902"))
          ++wrong;
      }
    });
  }
  for (int i = 0; i < 20; ++i) {
    WritePlan(i % 2 == 0 ? "Neue Schule" : "Testschule");
    library.Reload();
  }
  reading = false;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_NE(Answer(library, ClassPage("7c")).find("Testschule"), std::string::npos);
}

TEST_F(RefPlanLibraryPages, ManyDistinctCallsKeepTheCacheWithinItsBound) {
  constexpr size_t kBound = 64 * 1024;
  TRefPlanLibrary library(FFolder.Path().string(), kBound);
  constexpr int kCalls = 2000;
  size_t most = 0;
  for (int i = 0; i < kCalls; ++i) {
    // Unknown names (refusal pages that repeat the name) and one real page
    // in as many shapes as there are calls.
    TPageCall call = ClassPage(i % 2 == 0 ? "x" + std::to_string(i) + std::string(200, 'y') : "7c");
    call.Items = static_cast<uint16_t>(i);
    Answer(library, call);
    most = std::max(most, library.PageCache().Bytes());
  }
  EXPECT_LE(most, kBound);
  // More than half the bound shows the cache really kept pages and was not simply left empty.
  EXPECT_GT(most, kBound / 2) << "the cache kept hardly any page";
  EXPECT_LT(library.PageCache().Count(), static_cast<size_t>(kCalls));

  // A call whose name alone passes the bound is answered, and not kept.
  const std::string huge(2 * kBound, 'z');
  EXPECT_TRUE(Answer(library, ClassPage(huge)).starts_with("902 Not found"));
  EXPECT_LE(library.PageCache().Bytes(), kBound);
}

TEST_F(RefPlanLibraryPages, ALibraryWithoutCacheKeepsNothing) {
  // A bound of 0 keeps no page, yet pages are still rendered and answered.
  TRefPlanLibrary library(FFolder.Path().string(), 0);
  const std::string first = Answer(library, ClassPage("7c"));
  EXPECT_NE(first.find("Testschule"), std::string::npos);
  EXPECT_EQ(library.PageCache().Count(), 0u);
}

}  // namespace
