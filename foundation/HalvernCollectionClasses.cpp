/*
 * Enters the six streamable collection classes in the shared registry so that readers can recreate
 * them by name. AddClass skips names already present, so repeated calls change nothing.
 */
#include "foundation/HalvernCollectionClasses.h"

#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernLists.h"
#include "foundation/HalvernMaps.h"
#include "foundation/HalvernQueues.h"
#include "foundation/HalvernSets.h"

void RegisterCollectionClasses() {
  THalvernClassRegistry& registry = THalvernClassRegistry::Instance();
  registry.AddClass(THalvernArrayList::StaticClass());
  registry.AddClass(THalvernLinkedList::StaticClass());
  registry.AddClass(THalvernHashMap::StaticClass());
  registry.AddClass(THalvernHashSet::StaticClass());
  registry.AddClass(THalvernQueue::StaticClass());
  registry.AddClass(THalvernStack::StaticClass());
}
