// A built-in text lookup for the life of a test: texts found in the table
// are replaced by their entry, others pass unchanged. Every text asked for
// is recorded.
#pragma once

#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/HalvernBuiltInText.h"

class TInstalledLookup {
 public:
  explicit TInstalledLookup(std::initializer_list<std::pair<const std::string, std::string>> table)
      : FTable(table) {
    SetHalvernBuiltInTextLookup([this](std::string_view text) { return Lookup(text); });
  }
  ~TInstalledLookup() { SetHalvernBuiltInTextLookup(nullptr); }
  TInstalledLookup(const TInstalledLookup&) = delete;
  TInstalledLookup& operator=(const TInstalledLookup&) = delete;

  std::vector<std::string> Asked() const {
    std::lock_guard lock(FLock);
    return FAsked;
  }

 private:
  std::string Lookup(std::string_view text) {
    std::lock_guard lock(FLock);
    FAsked.emplace_back(text);
    const auto found = FTable.find(std::string(text));
    return found == FTable.end() ? std::string(text) : found->second;
  }

  const std::map<std::string, std::string> FTable;
  mutable std::mutex FLock;
  std::vector<std::string> FAsked;
};
