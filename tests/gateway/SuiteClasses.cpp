/*
 * Gives the test suite one entry point that registers the remote message classes.
 */
#include "remote/HalvernClasses.h"

void RegisterSuiteClasses() {
  RegisterRemoteMessageClasses();
}
