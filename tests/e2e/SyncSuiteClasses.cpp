/*
 * Registers the remote message, data sample and remote workspace classes in one call.
 */
#include "data/HalvernDataSample.h"
#include "data/HalvernRemoteWorkspace.h"
#include "remote/HalvernClasses.h"

void RegisterSuiteClasses() {
  RegisterRemoteMessageClasses();
  RegisterDataSampleClasses();
  RegisterRemoteWorkspaceClasses();
}
