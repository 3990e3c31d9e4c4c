// The version texts of program files: the configuration program's own, the
// same file without its version section, 32- and 64-bit ELF objects made
// here with objcopy, and files that are no ELF file at all.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>
#include <filesystem>
#include <string>

#include "control/HalvernFileVersion.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

// A sample of fields is checked: texts, numeric parts and a flag. Each of them is empty, zero or
// unset when no version section could be read.
void ExpectEmpty(const THalvernFileVersion& version) {
  EXPECT_EQ(version.CompanyName(), "");
  EXPECT_EQ(version.LegalCopyright(), "");
  EXPECT_EQ(version.ProductVersion(), "");
  EXPECT_EQ(version.FileVersion(), "");
  EXPECT_EQ(version.FileNumber().Major, 0);
  EXPECT_EQ(version.ProductNumber().Build, 0);
  EXPECT_FALSE(version.HasFlag(fflagDebug));
}

void Objcopy(const QStringList& arguments) {
  // QProcess::execute returns the program's exit code, or a negative value when objcopy cannot be
  // started, so both cases stop the test. ASSERT inside a void helper returns only from the
  // helper, and the caller continues.
  ASSERT_EQ(QProcess::execute("objcopy", arguments), 0) << arguments.join(' ').toStdString();
}

TEST(FileVersionTest, TheProgramCarriesItsVersionTexts) {
  // The constructor reads the file named by the FERULAN_CONTROL_PROGRAM macro and keeps that name
  // unchanged in FileName.
  const THalvernFileVersion version(FERULAN_CONTROL_PROGRAM);
  EXPECT_EQ(version.FileName(), FERULAN_CONTROL_PROGRAM);
  EXPECT_EQ(version.CompanyName(), "Quelmar Systems");
  EXPECT_EQ(version.LegalCopyright(), "Copyright © Quelmar Systems. Alle Rechte vorbehalten.");
  EXPECT_EQ(version.ProductName(), "Ferulan InfoServer");
  EXPECT_EQ(version.ProductVersion(), "6.0.173.0");
  EXPECT_EQ(version.InternalName(), "ferulanInfoServerControl");
  EXPECT_EQ(version.ProductNumber().Major, 6);
  EXPECT_EQ(version.ProductNumber().Revision, 173);
  EXPECT_EQ(version.FileNumber().Minor, 0);
  EXPECT_EQ(version.Comment(), "");
}

TEST(FileVersionTest, TheSameProgramWithoutTheSectionReadsEmpty) {
  const TTempFolder folder;
  const std::string stripped = folder.File("stripped");
  // Only the version section is removed and the rest of the program is copied unchanged, so
  // reading empty shows the texts come from that section alone.
  Objcopy({"--remove-section", kHalvernVersionSection, FERULAN_CONTROL_PROGRAM,
           QString::fromStdString(stripped)});
  ExpectEmpty(THalvernFileVersion(stripped));
}

TEST(FileVersionTest, TheSectionIsFoundInThirtyTwoAndSixtyFourBitFiles) {
  const TTempFolder folder;
  const std::string texts = folder.File("texts");
  // The texts are key=value lines. The Comment value contains a second '=', so only the first '='
  // may split key from value. FileFlags lists flag names separated by commas.
  WriteFileText(texts,
                "CompanyName=Beispiel GmbH\nFileVersion=1.2.3.4\nProductVersion=7.8\n"
                "FileFlags=Debug,PreRelease\nLanguageName=Deutsch (Deutschland)\n"
                "BuildDatestamp=2025-01-31\nComment=mit = im Text\n");
  for (const char* format : {"elf32-i386", "elf64-x86-64"}) {
    SCOPED_TRACE(format);
    const std::string object = folder.File(std::string(format) + ".o");
    // objcopy wraps the raw text file in an ELF object of the given format and renames its .data
    // section to the version section's name.
    Objcopy({"-I", "binary", "-O", format, "--rename-section",
             QString(".data=") + kHalvernVersionSection, QString::fromStdString(texts),
             QString::fromStdString(object)});
    const THalvernFileVersion version(object);
    EXPECT_EQ(version.CompanyName(), "Beispiel GmbH");
    EXPECT_EQ(version.LanguageName(), "Deutsch (Deutschland)");
    EXPECT_EQ(version.BuildDateStamp(), "2025-01-31");
    EXPECT_EQ(version.Comment(), "mit = im Text");
    EXPECT_EQ(version.FileNumber().Major, 1);
    EXPECT_EQ(version.FileNumber().Minor, 2);
    EXPECT_EQ(version.FileNumber().Revision, 3);
    EXPECT_EQ(version.FileNumber().Build, 4);
    EXPECT_EQ(version.ProductNumber().Major, 7);
    EXPECT_EQ(version.ProductNumber().Minor, 8);
    // "7.8" has only two parts, so the missing Revision reads 0.
    EXPECT_EQ(version.ProductNumber().Revision, 0);
    EXPECT_TRUE(version.HasFlag(fflagDebug));
    EXPECT_TRUE(version.HasFlag(fflagPreRelease));
    EXPECT_FALSE(version.HasFlag(fflagPatched));
    EXPECT_EQ(version.LegalCopyright(), "");

    const std::string other = folder.File(std::string(format) + "-other.o");
    // This object holds the same texts under .data, so the texts count only when they sit in the
    // version section.
    Objcopy({"-I", "binary", "-O", format, QString::fromStdString(texts),
             QString::fromStdString(other)});
    ExpectEmpty(THalvernFileVersion(other));
  }
}

TEST(FileVersionTest, FilesThatAreNoElfFilesReadEmpty) {
  const TTempFolder folder;
  WriteFileText(folder.File("text"), "CompanyName=Beispiel\n");
  // "short" holds only the first three bytes of the ELF signature.
  WriteFileText(folder.File("short"),
                "\x7f"
                "EL");
  // A 64-byte header is exactly as long as the file, so a section header table at offset 0x40 lies
  // entirely past its end and must not be read.
  std::string header(64, '\0');
  // A 64-bit header naming three sections at its end, where the file ends.
  header.replace(0, 6,
                 "\x7f"
                 "ELF\x02\x01");
  header[0x28] = 0x40;  // e_shoff
  header[0x3A] = 0x40;  // e_shentsize
  header[0x3C] = 3;     // e_shnum
  header[0x3E] = 1;     // e_shstrndx
  WriteFileText(folder.File("truncated"), header);
  // "missing" is never written, which covers a file that does not exist.
  for (const char* name : {"text", "short", "truncated", "missing"}) {
    SCOPED_TRACE(name);
    ExpectEmpty(THalvernFileVersion(folder.File(name)));
  }
}

TEST(FileVersionTest, TheOwnFileIsTheRunningProgram) {
  // The default constructor reads the running test executable itself.
  const THalvernFileVersion version;
  EXPECT_EQ(fs::path(version.FileName()).filename(), "control_window_tests");
  // The tests carry no version texts of their own.
  ExpectEmpty(version);
}

}  // namespace
