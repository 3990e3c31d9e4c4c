/*
 * Loads the extension with dlopen and resolves its entry points with dlsym, keeping the handle and
 * function pointers until Unload clears them. Each wrapper calls through its pointer inside
 * try/catch, so an exception thrown by the extension becomes a failure result and does not leave
 * the wrapper. The two admin entry points are optional and are skipped when absent. Both write
 * their text through AppendText into a std::string the host owns.
 */
#include "host/ExtensionLibrary.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

TExtensionLibrary::TExtensionLibrary(const std::string& path) : FPath(path) {
  // RTLD_NOW binds every symbol at load, so unresolved dependencies fail here and not during a
  // call; RTLD_LOCAL keeps the library's symbols from other libraries.
  FHandle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (FHandle == nullptr) {
    const char* reason = dlerror();
    throw EExtensionLoadError("cannot load the extension " + path + ": " +
                              (reason != nullptr ? reason : "unknown error"));
  }
  // A throw from Resolve comes after dlopen succeeded; the destructor does not run for a
  // constructor that throws, so this catch closes the handle.
  try {
    FGetExtensionVersion =
        reinterpret_cast<PFN_GETEXTENSIONVERSION>(Resolve("GetExtensionVersion"));
    FHttpExtensionProc = reinterpret_cast<PFN_HTTPEXTENSIONPROC>(Resolve("HttpExtensionProc"));
    FTerminateExtension = reinterpret_cast<PFN_TERMINATEEXTENSION>(Resolve("TerminateExtension"));
    // Optional: an extension without them is loaded all the same.
    FWriteMetrics =
        reinterpret_cast<PFN_FERULANWRITEMETRICS>(dlsym(FHandle, kFerulanWriteMetricsName));
    FCheckReadiness =
        reinterpret_cast<PFN_FERULANCHECKREADINESS>(dlsym(FHandle, kFerulanCheckReadinessName));
  } catch (...) {
    Unload();
    throw;
  }
}

TExtensionLibrary::~TExtensionLibrary() {
  Unload();
}

void* TExtensionLibrary::Resolve(const char* name) {
  // Clearing dlerror first makes any error reported afterwards belong to this dlsym.
  dlerror();
  void* symbol = dlsym(FHandle, name);
  if (symbol == nullptr) {
    throw EExtensionLoadError("the extension " + FPath + " does not export " + name);
  }
  return symbol;
}

HSE_VERSION_INFO TExtensionLibrary::GetExtensionVersion() {
  HSE_VERSION_INFO version;
  // Zeroed so that the description reads as empty when the extension writes nothing into it.
  std::memset(&version, 0, sizeof(version));
  bool accepted = false;
  try {
    accepted = FGetExtensionVersion(&version) != 0;
  } catch (...) {
    accepted = false;
  }
  // lpszExtensionDesc is NUL-padded, but an extension may fill all of it.
  version.lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN - 1] = '\0';
  if (!accepted) {
    // An extension that refuses says why in the description, if it can.
    const std::string reason = version.lpszExtensionDesc;
    throw EExtensionLoadError("the extension " + FPath + " refused to start" +
                              (reason.empty() ? "" : ": " + reason));
  }
  return version;
}

uint32_t TExtensionLibrary::HttpExtensionProc(EXTENSION_CONTROL_BLOCK& block) {
  try {
    return FHttpExtensionProc(&block);
  } catch (...) {
    return HSE_STATUS_ERROR;
  }
}

bool TExtensionLibrary::TerminateExtension(uint32_t flags) {
  try {
    return FTerminateExtension(flags) != 0;
  } catch (...) {
    return false;
  }
}

namespace {

// The PFN_ADMIN_WRITE of the host: appends to the std::string in `context`.
void AppendText(void* context, const char* bytes, uint32_t length) {
  static_cast<std::string*>(context)->append(bytes, length);
}

}  // namespace

std::string TExtensionLibrary::WriteMetrics() {
  std::string text;
  if (FWriteMetrics == nullptr) return text;
  try {
    // If the writer throws, nothing is returned, not the part it had written.
    FWriteMetrics(AppendText, &text);
  } catch (...) {
    return std::string();
  }
  return text;
}

bool TExtensionLibrary::CheckReadiness(std::string& reason) {
  // Without the entry point the extension counts as ready, and reason is left as the caller passed
  // it.
  if (FCheckReadiness == nullptr) return true;
  reason.clear();
  try {
    return FCheckReadiness(AppendText, &reason) != 0;
  } catch (...) {
    reason = "the readiness check failed";
    return false;
  }
}

void TExtensionLibrary::Unload() {
  // The destructor calls this again after an explicit Unload; the null handle makes the second
  // call do nothing.
  if (FHandle == nullptr) return;
  dlclose(FHandle);
  FHandle = nullptr;
  FGetExtensionVersion = nullptr;
  FHttpExtensionProc = nullptr;
  FTerminateExtension = nullptr;
  FWriteMetrics = nullptr;
  FCheckReadiness = nullptr;
}
