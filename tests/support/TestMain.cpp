// The main of the test suites that read objects from streams: like every
// program, a suite registers the classes it reads before anything runs.
// Each such suite defines RegisterSuiteClasses in its SuiteClasses.cpp.
#include <gtest/gtest.h>

void RegisterSuiteClasses();

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  RegisterSuiteClasses();
  return RUN_ALL_TESTS();
}
