// Arbitrary bytes as the gateway's configuration file, which administrators
// edit by hand: loading the store, walking every key and reading every value
// as each type, and loading the gateway's configuration from it. A file that
// does not read may only raise the store's own errors; anything else (a crash,
// a foreign exception, a leak) is a fault.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "config/HalvernPreferences.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernStringList.h"
#include "options/FRLInfoServerOptions.h"
#include "platform/AppData.h"
#include "platform/Registry.h"

namespace {

// Keys nest as deep as the file says; the walk stops here, as no real
// configuration goes this deep.
constexpr int kMaxDepth = 16;

std::string& Folder() {
  static std::string folder;
  return folder;
}

std::string FilePath() {
  return Folder() + "/ferulanInfoServerConfig.xml";
}

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(Folder(), ignored);
}

// Reads the value as every type; a text that does not convert may raise.
void ReadAsEveryType(THalvernXMLPreferences& store, const std::string& name) {
  const auto tolerate = [](auto&& read) {
    try {
      read();
    } catch (const EConvertError&) {
    }
  };
  tolerate([&] { store.ReadBoolean(name, false); });
  tolerate([&] { store.ReadInteger(name, 0); });
  tolerate([&] { store.ReadFloat(name, 0); });
  tolerate([&] { store.ReadCurrency(name, TCurrency{}); });
  tolerate([&] { store.ReadDateTime(name, 0); });
  tolerate([&] {
    uint8_t buffer[64];
    store.ReadBinary(name, buffer, sizeof buffer);
  });
  store.ReadChar(name, u' ');
  store.ReadString(name, "");
  store.ReadGuid(name, TGUID{});
}

void WalkKey(THalvernXMLPreferences& store, const std::string& key, int depth) {
  if (depth > kMaxDepth || !store.OpenKey(key, false)) return;
  TStringList values;
  store.GetValueNames(values);
  for (const std::string& name : values) ReadAsEveryType(store, name);
  TStringList keys;
  store.GetKeyNames(keys);
  for (const std::string& name : keys) WalkKey(store, key + "/" + name, depth + 1);
}

void LoadStore() {
  try {
    THalvernXMLPreferences store(FilePath(), false);
    WalkKey(store, "/", 0);
    (void)store.AsStream();
  } catch (const EHalvernXMLParseError&) {
  }
}

void LoadOptions() {
  TFRLInfoServerOptions options(false);
  options.SetFilePath(FilePath());
  try {
    options.LoadPreferences();
  } catch (const EHalvernXMLParseError&) {
  } catch (const EConvertError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The registry and application-data stand-ins point into a folder of the
  // run's own, never at /etc or /var/lib. The file is rewritten for every
  // input: in memory (/dev/shm) when there is one, since a disk file system
  // flushes each truncated file.
  char folder[] = "/dev/shm/fuzz-preferences-XXXXXX";
  char fallback[] = "/tmp/fuzz-preferences-XXXXXX";
  const char* made = mkdtemp(folder);
  if (made == nullptr) made = mkdtemp(fallback);
  if (made == nullptr) std::abort();
  setenv(kRegistryFileVariable, (std::string(made) + "/registry.xml").c_str(), 1);
  setenv(kCommonAppDataVariable, made, 1);
  Folder() = made;
  std::atexit(RemoveFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream file(FilePath(), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  LoadStore();
  LoadOptions();
  return 0;
}
