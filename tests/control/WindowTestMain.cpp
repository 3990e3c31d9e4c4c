// The main of the window tests: a Qt application on the offscreen platform,
// so that windows are made, shown and drawn without a display, and the
// process's product language fixed before any test reads it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "WindowTestSupport.h"
#include "control/ControlProgram.h"
#include "options/FRLLoadTimeValues.h"
#include "support/Environment.h"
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
  return RUN_ALL_TESTS();
}
