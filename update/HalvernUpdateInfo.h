// THalvernUpdateInfo: one update-information file, the small XML file on
// the download server that offers setups. Its root element (any name) holds
// "UpdatePackage" elements whose attributes describe one setup each:
//
//   <UpdateInfo>
//     <UpdatePackage Product="ferulan6" ProductVersion="6.1.0.0"
//       SetupFileName="ferulan6-setup.sh" SetupSize="123456"
//       SetupURL="https://.../ferulan6-setup.sh" SetupSHA256="9f86d0..."/>
//   </UpdateInfo>
//
// "SetupSHA256", the setup's SHA-256 digest in hexadecimal, is optional, so
// that files without it stay readable here and files with it stay readable
// by older readers; every other attribute must be present. All packages are
// kept; PackageFor picks the one that decides for a product.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "foundation/HalvernExceptions.h"

// An update-information file that cannot be read: not XML, or a package
// without one of its attributes.
class EHalvernUpdateInfoError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

struct THalvernUpdatePackage {
  std::string ProductID;
  std::string SetupProductVersion;
  std::string SetupFileName;
  // The announced size in bytes; 0 when the attribute is no number.
  int64_t SetupSize = -1;
  std::string SetupURL;
  // Lower- or upper-case hexadecimal; empty when the file gives none.
  std::string SetupSHA256;
};

class THalvernUpdateInfo {
 public:
  THalvernUpdateInfo();
  ~THalvernUpdateInfo();
  THalvernUpdateInfo(const THalvernUpdateInfo&) = delete;
  THalvernUpdateInfo& operator=(const THalvernUpdateInfo&) = delete;

  // The packages in the order of the file.
  std::vector<THalvernUpdatePackage> Packages;

  // Of the packages for `product_id` (letters in any case), the one with
  // the highest version; none when the file offers nothing for it.
  const THalvernUpdatePackage* PackageFor(const std::string& product_id) const;

  // Replace Packages with those of the file; raise EHalvernUpdateInfoError
  // (or the file's read error) and leave Packages empty on failure.
  void LoadFromFile(const std::string& file_name);
  void LoadFromStream(std::istream& stream);
  // Write the packages as UTF-8 XML, indented by two spaces.
  void SaveToFile(const std::string& file_name) const;
  void SaveToStream(std::ostream& stream) const;
};
