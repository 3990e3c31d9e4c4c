// The gateway library loaded into the test's process as the host loads it:
// dlopen, its entry points looked up by name, dlclose at the end.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "platform/ExtensionAdmin.h"
#include "platform/Isapi.h"

class TLoadedGateway {
 public:
  // `extra_flags` are added to RTLD_NOW | RTLD_LOCAL (RTLD_NODELETE, say).
  explicit TLoadedGateway(const char* path, int extra_flags = 0)
      : FHandle(dlopen(path, RTLD_NOW | RTLD_LOCAL | extra_flags)) {
    if (FHandle == nullptr) throw std::runtime_error(dlerror());
    GetExtensionVersion = Resolve<PFN_GETEXTENSIONVERSION>("GetExtensionVersion");
    TerminateExtension = Resolve<PFN_TERMINATEEXTENSION>("TerminateExtension");
    WriteMetrics = Resolve<PFN_FERULANWRITEMETRICS>(kFerulanWriteMetricsName);
    CheckReadiness = Resolve<PFN_FERULANCHECKREADINESS>(kFerulanCheckReadinessName);
  }
  ~TLoadedGateway() { dlclose(FHandle); }
  TLoadedGateway(const TLoadedGateway&) = delete;
  TLoadedGateway& operator=(const TLoadedGateway&) = delete;

  // GetExtensionVersion answered true.
  bool Start() {
    HSE_VERSION_INFO version{};
    return GetExtensionVersion(&version) == 1;
  }

  PFN_GETEXTENSIONVERSION GetExtensionVersion = nullptr;
  PFN_TERMINATEEXTENSION TerminateExtension = nullptr;
  PFN_FERULANWRITEMETRICS WriteMetrics = nullptr;
  PFN_FERULANCHECKREADINESS CheckReadiness = nullptr;

 private:
  template <typename T>
  T Resolve(const char* name) {
    void* symbol = dlsym(FHandle, name);
    if (symbol == nullptr) throw std::runtime_error(std::string("no ") + name);
    return reinterpret_cast<T>(symbol);
  }

  void* FHandle;
};
