/*
 * Reads the version texts a program file carries in an ELF section and turns them into numbers and
 * flags. ReadElfSection checks the ELF identification bytes, then ReadSection, built for the 32-
 * or 64-bit header layout, loads the section header table and the section-name table and returns
 * the bytes of the first section whose name matches. THalvernFileVersion parses those bytes once
 * in its constructor into a key-to-text map, derives the two version numbers and the flag bits
 * from three of its keys, and answers every text getter from that map, empty for an absent key.
 */
#include "control/HalvernFileVersion.h"

#include <elf.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

// Header fields are copied straight into the ELF structs, which only gives the right values for a
// little-endian file on a little-endian machine; ReadElfSection rejects other files.
static_assert(std::endian::native == std::endian::little,
              "the section reader takes ELF fields in the machine's byte order");

// Version texts are a few hundred bytes; a larger section is not ours.
constexpr uint64_t kLargestSection = 64 * 1024;

constexpr const char* kFlagNames[] = {"Debug",      "InfoInferred", "Patched",
                                      "PreRelease", "PrivateBuild", "SpecialBuild"};

// Empty when the seek or read fails or the file ends before offset + size, so a failed read looks
// the same as an empty section.
std::string ReadBytes(std::ifstream& file, uint64_t offset, uint64_t size) {
  std::string bytes(size, '\0');
  file.seekg(static_cast<std::streamoff>(offset));
  file.read(bytes.data(), static_cast<std::streamsize>(size));
  return file ? bytes : std::string();
}

template <class TFileHeader, class TSectionHeader>
std::string ReadSection(std::ifstream& file, const std::string& section_name) {
  TFileHeader header{};
  file.read(reinterpret_cast<char*>(&header), sizeof header);
  // A file without a section header table, with entries of another size, or with a name-table
  // index out of range has no section to find.
  if (!file || header.e_shoff == 0 || header.e_shentsize != sizeof(TSectionHeader) ||
      header.e_shstrndx >= header.e_shnum) {
    return "";
  }
  std::vector<TSectionHeader> sections(header.e_shnum);
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  file.read(reinterpret_cast<char*>(sections.data()),
            static_cast<std::streamsize>(sections.size() * sizeof(TSectionHeader)));
  if (!file) return "";
  const TSectionHeader& name_table_header = sections[header.e_shstrndx];
  if (name_table_header.sh_size > kLargestSection * 16) return "";
  // If this read fails, names is empty and every section is skipped by the size check below.
  const std::string names = ReadBytes(file, name_table_header.sh_offset, name_table_header.sh_size);
  for (const TSectionHeader& section : sections) {
    if (section.sh_name >= names.size() || section.sh_type == SHT_NOBITS) continue;
    if (std::strcmp(names.c_str() + section.sh_name, section_name.c_str()) != 0) continue;
    // Only the first section with the name counts; an oversized one ends the search rather than
    // trying a later one.
    if (section.sh_size > kLargestSection) return "";
    return ReadBytes(file, section.sh_offset, section.sh_size);
  }
  return "";
}

// "6.0.173.2" as four numbers; a part that is missing or no number is 0.
THalvernVersionNumber ParseVersionNumber(const std::string& text) {
  uint16_t parts[4] = {};
  std::istringstream stream(text);
  std::string part;
  for (uint16_t& number : parts) {
    if (!std::getline(stream, part, '.')) break;
    std::from_chars(part.data(), part.data() + part.size(), number);
  }
  return {parts[0], parts[1], parts[2], parts[3]};
}

uint8_t ParseFlags(const std::string& text) {
  uint8_t flags = 0;
  std::istringstream stream(text);
  std::string name;
  while (std::getline(stream, name, ',')) {
    for (uint8_t flag = 0; flag < std::size(kFlagNames); ++flag) {
      // Bit i stands for kFlagNames[i], the same order as THalvernFileFlag, which HasFlag tests;
      // names must match exactly, so "Debug, Patched" sets only Debug.
      if (name == kFlagNames[flag]) flags |= static_cast<uint8_t>(1u << flag);
    }
  }
  return flags;
}

// "Key=Value" lines, ended by line feeds or the section's closing zero bytes.
std::map<std::string, std::string> ParseTexts(const std::string& section) {
  std::map<std::string, std::string> texts;
  std::istringstream stream(section.substr(0, section.find('\0')));
  std::string line;
  while (std::getline(stream, line)) {
    const size_t equals = line.find('=');
    // Split at the first '=' so a value may itself hold '='; a repeated key keeps its last value,
    // and lines without '=' are dropped.
    if (equals != std::string::npos) texts[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return texts;
}

}  // namespace

std::string ReadElfSection(const std::string& file_name, const std::string& section_name) {
  std::ifstream file(file_name, std::ios::binary);
  unsigned char ident[EI_NIDENT] = {};
  if (!file.read(reinterpret_cast<char*>(ident), EI_NIDENT)) return "";
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0 || ident[EI_DATA] != ELFDATA2LSB) return "";
  // ReadSection reads the whole file header from offset 0, which includes the identification bytes
  // just read.
  file.seekg(0);
  switch (ident[EI_CLASS]) {
    case ELFCLASS32:
      return ReadSection<Elf32_Ehdr, Elf32_Shdr>(file, section_name);
    case ELFCLASS64:
      return ReadSection<Elf64_Ehdr, Elf64_Shdr>(file, section_name);
    default:
      return "";
  }
}

// /proc/self/exe is the Linux link to the running executable; std::filesystem::read_symlink throws
// filesystem_error when it cannot be read.
THalvernFileVersion::THalvernFileVersion()
    : THalvernFileVersion(std::filesystem::read_symlink("/proc/self/exe").string()) {}

THalvernFileVersion::THalvernFileVersion(const std::string& file_name)
    : FFileName(file_name), FTexts(ParseTexts(ReadElfSection(file_name, kHalvernVersionSection))) {
  FFileNumber = ParseVersionNumber(Text("FileVersion"));
  FProductNumber = ParseVersionNumber(Text("ProductVersion"));
  FFlags = ParseFlags(Text("FileFlags"));
}

std::string THalvernFileVersion::Text(const std::string& key) const {
  const auto found = FTexts.find(key);
  return found == FTexts.end() ? std::string() : found->second;
}
