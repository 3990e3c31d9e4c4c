// The collections that travel in streams (array and linked lists, hash map,
// hash set, queue and stack) are read back by class name, so a program that
// reads streams holding them registers them once at start.
#pragma once

// Enters the streamable collection classes in the class registry. Safe to
// call more than once and from any thread.
void RegisterCollectionClasses();
