// A temporary folder that lives as long as the test that makes it, and
// whole-file reads and writes inside it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "halvern-test-XXXXXX").string();
    // mkdtemp replaces the six X characters inside pattern's own buffer, so pattern names the
    // folder that was actually made.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    FPath = pattern;
  }
  ~TTempFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  // Only joins the name to the folder's path; no file is created.
  std::string File(const std::string& name) const { return (FPath / name).string(); }
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

// Binary mode returns the bytes unchanged; a file that cannot be opened gives an empty string.
inline std::string ReadFileText(const std::string& file_name) {
  std::ifstream file(file_name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// trunc drops any earlier content, and binary mode writes LF without translation.
inline void WriteFileText(const std::string& file_name, const std::string& text) {
  std::ofstream file(file_name, std::ios::binary | std::ios::trunc);
  file << text;
}
