// TExtensionLibrary: the loaded extension library and its three entry
// points. The library is loaded once at start-up and unloaded after
// TerminateExtension, when no call runs any more.
#pragma once

#include <string>

#include "foundation/HalvernExceptions.h"
#include "platform/ExtensionAdmin.h"
#include "platform/Isapi.h"

// The extension cannot be loaded, lacks an entry point or refuses to start.
class EExtensionLoadError : public EHalvernException {
  using EHalvernException::EHalvernException;
};

class TExtensionLibrary {
 public:
  // Loads the library and resolves the three entry points. Throws EExtensionLoadError.
  explicit TExtensionLibrary(const std::string& path);
  ~TExtensionLibrary();
  TExtensionLibrary(const TExtensionLibrary&) = delete;
  TExtensionLibrary& operator=(const TExtensionLibrary&) = delete;

  // Calls GetExtensionVersion; throws EExtensionLoadError when the extension
  // answers false, with the reason the extension left in the description.
  HSE_VERSION_INFO GetExtensionVersion();
  // One HTTP call. An exception that escapes the extension counts as HSE_STATUS_ERROR.
  uint32_t HttpExtensionProc(EXTENSION_CONTROL_BLOCK& block);
  bool TerminateExtension(uint32_t flags);
  // The optional admin entry points (ExtensionAdmin.h). The extension's
  // metric families; empty when it does not export FerulanWriteMetrics.
  std::string WriteMetrics();
  // Whether the extension can serve calls; when not, `reason` says why. An
  // extension without FerulanCheckReadiness is ready once it has started:
  // it has no other way to say more.
  bool CheckReadiness(std::string& reason);
  // Unloads the library now; the destructor does the same. No entry point may run any more.
  void Unload();

  const std::string& Path() const { return FPath; }

 private:
  void* Resolve(const char* name);

  std::string FPath;
  void* FHandle = nullptr;
  PFN_GETEXTENSIONVERSION FGetExtensionVersion = nullptr;
  PFN_HTTPEXTENSIONPROC FHttpExtensionProc = nullptr;
  PFN_TERMINATEEXTENSION FTerminateExtension = nullptr;
  PFN_FERULANWRITEMETRICS FWriteMetrics = nullptr;
  PFN_FERULANCHECKREADINESS FCheckReadiness = nullptr;
};
