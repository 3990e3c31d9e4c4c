// The plans the reference server serves: every DATA/plans/*.json of the
// data folder, read at start and keyed by the file GUID written in the
// file. Answers the gateway's page calls from them (TRefPageService) and
// keeps the rendered pages for calls that ask again (TRefPageCache).
// Reload reads the folder anew and starts a new generation of plans, whose
// pages are rendered afresh. Safe on many threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "server/RefPageCache.h"
#include "server/RefPageService.h"
#include "server/RefPlan.h"
#include "server/RefUsers.h"

class TRefPlanLibrary : public TRefPageService {
 public:
  // Reads `data_folder`/plans/*.json; ERefPlanError names a file that does
  // not read or a GUID used twice. A folder without plans serves none.
  // Rendered pages take at most `page_cache_bytes`; 0 keeps none.
  explicit TRefPlanLibrary(const std::string& data_folder,
                           size_t page_cache_bytes = kRefPageCacheBytes);

  std::string Answer(const TGUID& file_id, THalvernRemoteParamsQueue& values, bool json) override;

  // Reads the plans folder again, as the constructor does, and serves what
  // it read from then on. A folder that does not read raises ERefPlanError
  // and leaves the plans served as they were.
  void Reload() HALVERN_EXCLUDES(FLock);

  // The plan of a file GUID, or nullptr.
  std::shared_ptr<const TRefPlan> Find(const TGUID& file_id) const HALVERN_EXCLUDES(FLock);
  std::vector<TGUID> FileIDs() const HALVERN_EXCLUDES(FLock);
  const TRefPageCache& PageCache() const { return FPages; }

 private:
  using TPlans = std::unordered_map<TGUID, std::shared_ptr<const TRefPlan>, TGUIDHash>;
  // One reading of the folder.
  struct TGeneration {
    TPlans Plans;
    uint64_t Number = 0;
  };

  static TPlans ReadPlans(const std::string& data_folder);
  std::shared_ptr<const TGeneration> Current() const HALVERN_EXCLUDES(FLock);

  const std::string FDataFolder;
  mutable THalvernStdMutex FLock;
  std::shared_ptr<const TGeneration> FGeneration HALVERN_GUARDED_BY(FLock);
  TRefPageCache FPages;
};

// Checks a password against a crypt(3) hash (CheckRefPassword); a parameter
// so that tests can see which checks are made.
using TRefPasswordCheck = bool (*)(const std::string& password, const std::string& hash);

// Whether the percent-decoded user name and password match a user of the
// protected plan (crypt(3) hashes). An unknown or empty name costs one check
// against a hash no password matches, as a known one costs the check of its
// hash, so that the time of a refusal does not tell which names exist.
bool RefPlanAccepts(const TRefPlan& plan, const std::string& user, const std::string& password,
                    TRefPasswordCheck check = CheckRefPassword);
