/*
 * Holds the plans of the data folder as one unchanging generation behind a shared pointer and
 * answers page calls from it. ReadPlans loads the plan files into a map by file GUID. The
 * constructor stores the first generation, and Reload swaps in a new one under the lock. Current
 * hands out a copy of the pointer, so a call keeps its generation through a reload. Answer checks
 * the credentials, then takes the rendered page from the cache or renders and stores it.
 */
#include "server/RefPlanLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "foundation/HalvernDateTime.h"
#include "server/RefPages.h"
#include "server/RefPagesHtml.h"
#include "server/RefPagesRequest.h"
#include "server/RefUsers.h"

namespace {

const char* const kUnauthorized = "900 Unauthorized";

std::vector<std::filesystem::path> PlanFiles(const std::string& data_folder) {
  std::vector<std::filesystem::path> files;
  const std::filesystem::path folder = std::filesystem::path(data_folder) / "plans";
  std::error_code error;
  // A folder that is missing or cannot be examined gives no files, so the library then serves no
  // plans.
  if (!std::filesystem::is_directory(folder, error)) return files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      files.push_back(entry.path());
  // Sorted so the order of reading does not depend on the directory. With two files of one GUID,
  // the one later in this order is named in the error.
  std::sort(files.begin(), files.end());
  return files;
}

std::string UnauthorizedPage() {
  // The status text and a newline come before the HTML message page.
  return std::string(kUnauthorized) + "\n" +
         RefHtmlMessagePage("Anmeldung erforderlich",
                            "Dieser Plan ist geschützt. Bitte mit Benutzername und Passwort "
                            "anmelden.");
}

}  // namespace

bool RefPlanAccepts(const TRefPlan& plan, const std::string& user, const std::string& password,
                    TRefPasswordCheck check) {
  if (!plan.IsProtected()) return true;
  if (!user.empty()) {
    for (const TRefPlanUser& entry : plan.Users)
      if (entry.Name == user) return check(password, entry.PasswordHash);
  }
  // The result is dropped; the call only spends the time of one check.
  check(password, kRefDummyPasswordHash);
  return false;
}

TRefPlanLibrary::TRefPlanLibrary(const std::string& data_folder, size_t page_cache_bytes)
    : FDataFolder(data_folder),
      FGeneration(std::make_shared<const TGeneration>(TGeneration{ReadPlans(data_folder), 1})),
      FPages(page_cache_bytes) {}

TRefPlanLibrary::TPlans TRefPlanLibrary::ReadPlans(const std::string& data_folder) {
  TPlans plans;
  for (const auto& file : PlanFiles(data_folder)) {
    auto plan = std::make_shared<const TRefPlan>(LoadRefPlanFile(file.string()));
    const TGUID file_id = plan->FileID;
    if (!plans.emplace(file_id, std::move(plan)).second)
      throw ERefPlanError(file.string() + ": die Plandatei " + file_id.ToString() +
                          " gibt es schon.");
  }
  return plans;
}

void TRefPlanLibrary::Reload() {
  // Reading happens outside the lock, so calls are answered meanwhile, and a read that throws
  // leaves FGeneration as it was.
  TPlans plans = ReadPlans(FDataFolder);
  THalvernLockGuard guard(FLock);
  FGeneration =
      std::make_shared<const TGeneration>(TGeneration{std::move(plans), FGeneration->Number + 1});
}

std::shared_ptr<const TRefPlanLibrary::TGeneration> TRefPlanLibrary::Current() const {
  THalvernLockGuard guard(FLock);
  // Copies the pointer under the lock; the generation it points to stays alive while the copy is
  // held.
  return FGeneration;
}

std::shared_ptr<const TRefPlan> TRefPlanLibrary::Find(const TGUID& file_id) const {
  const auto generation = Current();
  const auto found = generation->Plans.find(file_id);
  return found == generation->Plans.end() ? nullptr : found->second;
}

std::vector<TGUID> TRefPlanLibrary::FileIDs() const {
  std::vector<TGUID> ids;
  for (const auto& [id, plan] : Current()->Plans) ids.push_back(id);
  return ids;
}

std::string TRefPlanLibrary::Answer(const TGUID& file_id, THalvernRemoteParamsQueue& values,
                                    bool /*json*/) {
  // The answer format travels in the values; call 6 only says that the
  // gateway waits for JSON, which the format byte already tells.
  const auto generation = Current();
  const auto found = generation->Plans.find(file_id);
  if (found == generation->Plans.end())
    throw ERefServiceError(1, "Die Plandatei " + file_id.ToString() + " ist nicht bekannt.");
  const TRefPlan& plan = *found->second;
  const TRefPageRequest request = ReadRefPageRequest(values);
  // The gateway pushes the raw query texts of the credentials.
  if (!RefPlanAccepts(plan, RefPercentDecode(request.User1), RefPercentDecode(request.Password1)))
    return UnauthorizedPage();
  // A page shows the minute it was rendered in, so it is kept for that minute.
  const TDateTime now = Now();
  const std::string generated = FormatDateTime("dd.mm.yyyy hh:nn", now);
  // The stamp changes with every reload and every minute, and goes to the cache together with the
  // key of file and page shape.
  const std::string stamp = std::to_string(generation->Number) + " " + generated;
  const auto file_bytes = file_id.ToBytes();
  const std::string key = std::string(file_bytes.begin(), file_bytes.end()) + RefPageShape(request);
  TRefPageCache::TPage page = FPages.Find(stamp, key);
  if (!page) {
    page = std::make_shared<const TRefRenderedPage>(
        RenderRefPage(plan, request, static_cast<int>(std::floor(now)), generated));
    FPages.Store(stamp, key, page);
  }
  return RefPageAnswer(*page, request.ETag);
}
