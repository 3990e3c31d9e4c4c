/*
 * Registers the collection, user profile, sample data and remote workspace classes in one call for
 * the data tests.
 */
#include "data/HalvernDataSample.h"
#include "data/HalvernRemoteWorkspace.h"
#include "data/HalvernUserProfile.h"
#include "foundation/HalvernCollectionClasses.h"

void RegisterSuiteClasses() {
  RegisterCollectionClasses();
  RegisterUserProfileClasses();
  RegisterDataSampleClasses();
  RegisterRemoteWorkspaceClasses();
}
