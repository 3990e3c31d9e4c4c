/*
 * Reads resident memory and the open descriptor count from files under a configurable proc folder.
 * Each result is an empty optional when its file or folder cannot be read or parsed.
 */
#include "foundation/HalvernProcessFacts.h"

#include <dirent.h>
#include <unistd.h>

#include <charconv>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/HalvernWholeFile.h"

namespace {

// The second field of "statm" ("size resident shared text lib data dt", in
// pages).
std::optional<uint64_t> ResidentPages(std::string_view statm) {
  // For example, "1200 345 80 ...\n" yields the field after the first space, "345".
  const size_t first_end = statm.find(' ');
  if (first_end == std::string_view::npos) return std::nullopt;
  const size_t start = first_end + 1;
  // When no space or newline follows, the length is npos and substr takes the rest of the text.
  const std::string_view field = statm.substr(start, statm.find_first_of(" \n", start) - start);
  uint64_t pages = 0;
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), pages);
  // Rejects an empty field or trailing characters, so "34x" gives no value.
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return pages;
}

}  // namespace

THalvernProcessFacts::THalvernProcessFacts(std::filesystem::path proc_folder)
    : FProcFolder(std::move(proc_folder)) {}

std::optional<uint64_t> THalvernProcessFacts::ResidentMemoryBytes() const {
  std::string statm;
  // A nonzero result from ReadWholeFile counts as failure.
  if (ReadWholeFile((FProcFolder / "statm").string(), statm)) return std::nullopt;
  const std::optional<uint64_t> pages = ResidentPages(statm);
  if (!pages) return std::nullopt;
  // For example, 345 pages with a page size of 4096 give 1413120 bytes.
  return *pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

std::optional<uint64_t> THalvernProcessFacts::OpenDescriptors() const {
  DIR* folder = opendir((FProcFolder / "fd").c_str());
  if (folder == nullptr) return std::nullopt;
  // Reading the folder takes a descriptor of its own, which it lists too.
  const std::string own = std::to_string(dirfd(folder));
  uint64_t count = 0;
  while (const dirent* entry = readdir(folder)) {
    const std::string_view name = entry->d_name;
    // Skips the dot entries and the folder's own descriptor, so the count holds only descriptors
    // open before the call.
    if (name != "." && name != ".." && name != own) ++count;
  }
  closedir(folder);
  return count;
}
