// What the running process holds of the system, for its metrics: resident
// memory and open descriptors, read from the process's /proc folder at the
// moment of asking.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

class THalvernProcessFacts {
 public:
  // `proc_folder` is the process's /proc folder; another one serves tests.
  explicit THalvernProcessFacts(std::filesystem::path proc_folder = "/proc/self");

  // The bytes of the process's memory that are in RAM: the resident pages of
  // "statm" times the page size. Empty when the file cannot be read or does
  // not hold the number.
  std::optional<uint64_t> ResidentMemoryBytes() const;

  // The descriptors the process has open: the entries of its "fd" folder,
  // without the one the count itself uses to read the folder. Empty when the
  // folder cannot be read.
  std::optional<uint64_t> OpenDescriptors() const;

 private:
  std::filesystem::path FProcFolder;
};
