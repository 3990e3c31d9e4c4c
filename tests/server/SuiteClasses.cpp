/*
 * Registers the remote message classes, then the data sample classes.
 */
#include "data/HalvernDataSample.h"
#include "remote/HalvernClasses.h"

void RegisterSuiteClasses() {
  RegisterRemoteMessageClasses();
  RegisterDataSampleClasses();
}
