/*
 * Registers the collection classes and the named test item class for the suite.
 */
#include "foundation/HalvernCollectionClasses.h"
#include "support/NamedItem.h"

void RegisterSuiteClasses() {
  RegisterCollectionClasses();
  RegisterNamedItemClass();
}
