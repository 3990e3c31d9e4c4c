// THalvernPersistent: an object that writes itself to and reads itself
// from the binary encoding.
//
// By default an object streams its published properties (see
// HalvernProperties.h): a class lists them once, ancestors' first, and the
// default WriteFields/ReadFields walk the list. A class with a layout of its
// own overrides both instead.
#pragma once

#include <memory>

#include "foundation/HalvernObject.h"

class TStream;
class THalvernObjectReader;
class THalvernObjectWriter;
class THalvernPropertyList;

class THalvernPersistent : public THalvernObject {
  HALVERN_CLASS(THalvernPersistent)
 public:
  virtual void ReadFields(THalvernObjectReader& reader);
  // Not const: writing may consume state (a parameter queue empties itself).
  virtual void WriteFields(THalvernObjectWriter& writer);
  // A new, deep copy written and read back through the binary encoding. The
  // class must be registered.
  virtual std::unique_ptr<THalvernPersistent> Clone();

  // The published properties of this class, ancestors' first.
  static const THalvernPropertyList& Properties();
  virtual const THalvernPropertyList& PublishedProperties() const { return Properties(); }

  // Fields only, through a 4096-byte buffer; loading leaves the stream right
  // after the object.
  void SaveToStream(TStream& stream);
  void LoadFromStream(TStream& stream);
  // The same through zlib compression.
  void SaveToZipStream(TStream& stream);
  void LoadFromZipStream(TStream& stream);
};

// Declares that a class has its own published properties:
//   class TFoo : public THalvernPersistent {
//     HALVERN_CLASS(TFoo)
//     HALVERN_PUBLISHED_PROPERTIES()
//   };
// and in the .cpp:
//   const THalvernPropertyList& TFoo::Properties() {
//     static const THalvernPropertyList list(THalvernPersistent::Properties(), {...});
//     return list;
//   }
#define HALVERN_PUBLISHED_PROPERTIES()                               \
 public:                                                             \
  static const THalvernPropertyList& Properties();                   \
  const THalvernPropertyList& PublishedProperties() const override { \
    return Properties();                                             \
  }
