// The one QApplication of the control tests, alive while the tests run.
// Widgets need it; the tests run without a display, on Qt's offscreen
// platform unless the environment names another.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

namespace {

class TQtApplication : public testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    FApplication = std::make_unique<QApplication>(FArgc, FArgv);
  }
  void TearDown() override { FApplication.reset(); }

 private:
  int FArgc = 1;
  char FName[14] = "control_tests";
  char* FArgv[2] = {FName, nullptr};
  std::unique_ptr<QApplication> FApplication;
};

[[maybe_unused]] testing::Environment* const kQtApplication =
    testing::AddGlobalTestEnvironment(new TQtApplication);

}  // namespace
