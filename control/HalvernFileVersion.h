// THalvernFileVersion: the version texts of a program file. A program of
// this system carries them in the ELF section ".halvern_version" as lines
// "Key=Value" (CompanyName, LegalCopyright, ProductVersion, ...), written at
// build time; the reader finds that section in any ELF file, so a file
// without it, or one that is no ELF file or missing, reads as empty.
//
// The version numbers are the four dotted parts of FileVersion and
// ProductVersion; FileFlags lists flag names separated by commas ("Debug",
// "InfoInferred", "Patched", "PreRelease", "PrivateBuild", "SpecialBuild").
#pragma once

#include <cstdint>
#include <map>
#include <string>

inline constexpr const char* kHalvernVersionSection = ".halvern_version";

enum THalvernFileFlag : uint8_t {
  fflagDebug,
  fflagInfoInferred,
  fflagPatched,
  fflagPreRelease,
  fflagPrivateBuild,
  fflagSpecialBuild
};

struct THalvernVersionNumber {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Revision = 0;
  uint16_t Build = 0;
};

class THalvernFileVersion {
 public:
  // The running program's own file.
  THalvernFileVersion();
  explicit THalvernFileVersion(const std::string& file_name);

  const std::string& FileName() const { return FFileName; }

  const THalvernVersionNumber& FileNumber() const { return FFileNumber; }
  const THalvernVersionNumber& ProductNumber() const { return FProductNumber; }
  bool HasFlag(THalvernFileFlag flag) const { return (FFlags & (1u << flag)) != 0; }

  std::string LanguageName() const { return Text("LanguageName"); }
  std::string Comment() const { return Text("Comment"); }
  std::string CompanyName() const { return Text("CompanyName"); }
  std::string FileDescription() const { return Text("FileDescription"); }
  std::string FileVersion() const { return Text("FileVersion"); }
  std::string InternalName() const { return Text("InternalName"); }
  std::string LegalCopyright() const { return Text("LegalCopyright"); }
  std::string LegalTradeMarks() const { return Text("LegalTradeMarks"); }
  std::string OriginalFileName() const { return Text("OriginalFileName"); }
  std::string PrivateBuild() const { return Text("PrivateBuild"); }
  std::string ProductName() const { return Text("ProductName"); }
  std::string ProductVersion() const { return Text("ProductVersion"); }
  std::string SpecialBuild() const { return Text("SpecialBuild"); }
  std::string BuildDateStamp() const { return Text("BuildDatestamp"); }

 private:
  std::string Text(const std::string& key) const;

  std::string FFileName;
  std::map<std::string, std::string> FTexts;
  THalvernVersionNumber FFileNumber;
  THalvernVersionNumber FProductNumber;
  uint8_t FFlags = 0;
};

// The bytes of the named section of an ELF file (32 or 64 bit, little
// endian); empty when the file is missing, no such ELF file, or lacks it.
std::string ReadElfSection(const std::string& file_name, const std::string& section_name);
