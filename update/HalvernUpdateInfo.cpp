/*
 * Reads and writes the update information with pugixml. LoadFromStream reads the whole stream,
 * parses it and collects each UpdatePackage child of the root through ReadPackage; SaveToStream
 * builds the same shape back. Each object counts itself in with THalvernComLibrary on construction
 * and out on destruction, on the current thread, so the counts balance only when it is destroyed
 * on the thread that made it. PackageFor chooses among matching packages with CompareVersions.
 */
#include "update/HalvernUpdateInfo.h"

#include <pugixml.hpp>

#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include "foundation/HalvernNumberText.h"
#include "foundation/HalvernText.h"
#include "update/HalvernComLibrary.h"
#include "update/HalvernVersionCompare.h"

namespace {

constexpr const char* kPackageElement = "UpdatePackage";

std::string RequiredAttribute(const pugi::xml_node& package, const char* name) {
  const pugi::xml_attribute attribute = package.attribute(name);
  if (!attribute) {
    // A single missing required attribute rejects the whole file, not just that package.
    throw EHalvernUpdateInfoError(std::string("UpdatePackage without the attribute ") + name);
  }
  return attribute.value();
}

THalvernUpdatePackage ReadPackage(const pugi::xml_node& element) {
  THalvernUpdatePackage package;
  package.ProductID = RequiredAttribute(element, "Product");
  package.SetupProductVersion = RequiredAttribute(element, "ProductVersion");
  package.SetupFileName = RequiredAttribute(element, "SetupFileName");
  int64_t size = 0;
  package.SetupSize = TryStrToInt64(RequiredAttribute(element, "SetupSize"), size) ? size : 0;
  package.SetupURL = RequiredAttribute(element, "SetupURL");
  package.SetupSHA256 = element.attribute("SetupSHA256").value();
  return package;
}

}  // namespace

THalvernUpdateInfo::THalvernUpdateInfo() {
  THalvernComLibrary::Instance().Initialize();
}

THalvernUpdateInfo::~THalvernUpdateInfo() {
  THalvernComLibrary::Instance().Uninitialize();
}

const THalvernUpdatePackage* THalvernUpdateInfo::PackageFor(const std::string& product_id) const {
  const THalvernUpdatePackage* best = nullptr;
  for (const THalvernUpdatePackage& package : Packages) {
    if (!SameTextAscii(package.ProductID, product_id)) continue;
    // Only a strictly greater version replaces `best`, so among packages of the same version the
    // first in the file wins.
    if (best == nullptr ||
        CompareVersions(package.SetupProductVersion, best->SetupProductVersion) > 0) {
      best = &package;
    }
  }
  return best;
}

void THalvernUpdateInfo::LoadFromFile(const std::string& file_name) {
  std::ifstream file(file_name, std::ios::binary);
  if (!file) throw EHalvernUpdateInfoError("cannot open " + file_name);
  LoadFromStream(file);
}

void THalvernUpdateInfo::LoadFromStream(std::istream& stream) {
  // Cleared first, so that any failure below leaves Packages empty.
  Packages.clear();
  // The whole stream is read into one buffer; load_buffer detects the encoding.
  const std::string bytes{std::istreambuf_iterator<char>(stream), {}};
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(bytes.data(), bytes.size());
  if (!parsed) throw EHalvernUpdateInfoError(std::string("not XML: ") + parsed.description());
  std::vector<THalvernUpdatePackage> packages;
  for (const pugi::xml_node& child : document.document_element().children()) {
    // Element names are compared without regard to case. Comments, text and other elements are
    // skipped, and only direct children of the root are read.
    if (child.type() == pugi::node_element && SameTextAscii(child.name(), kPackageElement)) {
      packages.push_back(ReadPackage(child));
    }
  }
  // Packages is assigned only after every package has been read, so a partial list never becomes
  // visible.
  Packages = std::move(packages);
}

void THalvernUpdateInfo::SaveToFile(const std::string& file_name) const {
  std::ofstream file(file_name, std::ios::binary | std::ios::trunc);
  SaveToStream(file);
  // Closed before the check, so a failure of the final flush also counts as a write error.
  file.close();
  if (!file) throw EHalvernUpdateInfoError("cannot write " + file_name);
}

void THalvernUpdateInfo::SaveToStream(std::ostream& stream) const {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-8";
  declaration.append_attribute("standalone") = "yes";
  pugi::xml_node root = document.append_child("UpdateInfo");
  for (const THalvernUpdatePackage& package : Packages) {
    pugi::xml_node element = root.append_child(kPackageElement);
    element.append_attribute("Product") = package.ProductID.c_str();
    element.append_attribute("ProductVersion") = package.SetupProductVersion.c_str();
    element.append_attribute("SetupFileName") = package.SetupFileName.c_str();
    element.append_attribute("SetupSize") = IntToStr(package.SetupSize).c_str();
    element.append_attribute("SetupURL") = package.SetupURL.c_str();
    // Left out when empty, so ReadPackage reads the package back with an empty digest.
    if (!package.SetupSHA256.empty()) {
      element.append_attribute("SetupSHA256") = package.SetupSHA256.c_str();
    }
  }
  document.save(stream, "  ", pugi::format_indent, pugi::encoding_utf8);
}
