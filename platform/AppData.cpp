#include "platform/AppData.h"

#include <cstdlib>

std::string CommonAppDataFolder() {
  const char* value = std::getenv(kCommonAppDataVariable);
  std::string folder = value != nullptr && *value != '\0' ? value : kDefaultCommonAppDataFolder;
  // Callers append "/name"; a trailing separator would double it.
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}
