#include "data/HalvernUserProfile.h"
#include "foundation/HalvernCollectionClasses.h"

void RegisterSuiteClasses() {
  RegisterCollectionClasses();
  RegisterUserProfileClasses();
}
