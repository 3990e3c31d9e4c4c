// The main of the window tests: a Qt application on the offscreen platform,
// so that windows are made, shown and drawn without a display, and the
// process's product language fixed before any test reads it, and the update
// server and download cache pointed away from the real ones.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "WindowTestSupport.h"
#include "control/ControlProgram.h"
#include "options/FRLLoadTimeValues.h"
#include "support/Environment.h"
#include "support/LoopbackServer.h"
#include "support/TempFolder.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QApplication::setApplicationName(kApplicationTitle);
  {
    // The product language is read once per process (the configuration's
    // default language); fix it from a registry of its own.
    const TTempFolder folder;
    const std::string registry = folder.File("registry.xml");
    WriteFileText(registry, RegistryXml({{"ProductLanguage", kTestProductLanguage}}));
    const TEnvironmentVariable variable("FERULAN_REGISTRY", registry);
    FRLProductLanguage();
  }
  // No test reaches the vendor's update server or the user's cache: a test
  // that checks for updates names its own server.
  const TTempFolder cache;
  const TEnvironmentVariable update_server(
      "FERULAN_UPDATE_URL", "http://127.0.0.1:" + std::to_string(ClosedLoopbackPort()));
  const TEnvironmentVariable cache_folder("XDG_CACHE_HOME", cache.Path().string());
  return RUN_ALL_TESTS();
}
