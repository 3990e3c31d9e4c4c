// The plans the reference server serves: every DATA/plans/*.json of the
// data folder, read once at start and keyed by the file GUID written in the
// file. Answers the gateway's page calls from them (TRefPageService). The
// plans do not change after loading, so any number of threads may read.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/RefPageService.h"
#include "server/RefPlan.h"
#include "server/RefUsers.h"

class TRefPlanLibrary : public TRefPageService {
 public:
  // Reads `data_folder`/plans/*.json; ERefPlanError names a file that does
  // not read or a GUID used twice. A folder without plans serves none.
  explicit TRefPlanLibrary(const std::string& data_folder);

  std::string Answer(const TGUID& file_id, THalvernRemoteParamsQueue& values, bool json) override;

  // The plan of a file GUID, or nullptr.
  const TRefPlan* Find(const TGUID& file_id) const;
  std::vector<TGUID> FileIDs() const;

 private:
  std::unordered_map<TGUID, std::unique_ptr<const TRefPlan>, TGUIDHash> FPlans;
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
