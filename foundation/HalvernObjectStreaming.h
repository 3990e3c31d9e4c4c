// THalvernObjectWriter and THalvernObjectReader: one object graph written
// to or read from a writer or reader.
//
// Each object is written once: its identifier, its class name and its
// fields; a later occurrence in the same graph is the identifier alone, so
// shared and cyclic references come back as the same shape.
//
// Ownership while reading. Objects that a read creates are kept alive by the
// object reader until the read is over, so that a back-reference can never
// reach a freed object. A consumer that takes ownership of an object it read
// (an owning list, a value holder, an owned property) calls Adopt first. An
// object may be adopted once, and never while its own fields are still being
// read (that would make it own itself). When the graph is complete, Finish
// checks that every created object has exactly one owner; objects that no
// owner adopted are freed with the reader. A stream that breaks these rules
// fails with EHalvernPersistentError instead of leaking or double-freeing.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "foundation/HalvernStreaming.h"

class THalvernObjectWriter : public THalvernWriter {
 public:
  explicit THalvernObjectWriter(THalvernWriter& writer) : FWriter(writer) {}

  THalvernWriter& Writer() { return FWriter; }

  void FlushBuffer() override { FWriter.FlushBuffer(); }
  int32_t Write(const void* buffer, int32_t count) override { return FWriter.Write(buffer, count); }

  // Identifier 0 for no object; an object written before is its identifier alone.
  void WriteObject(THalvernPersistent* object) override;
  void WriteObjectProperties(THalvernPersistent* object) override;

 private:
  THalvernWriter& FWriter;
  std::unordered_map<const THalvernPersistent*, int32_t> FWritten;
};

// Raised for a stream whose object graph gives an object no owner, two
// owners, or makes it own itself.
inline constexpr const char* kHalvernInvalidObjectGraph = "Ungültige Objektreferenz im Datenstrom.";
// Raised for a graph nested deeper than THalvernObjectReader::kMaxDepth.
inline constexpr const char* kHalvernObjectGraphTooDeep = "Objektgraph ist zu tief verschachtelt.";

class THalvernObjectReader : public THalvernReader {
 public:
  // Deeper nesting than this fails rather than exhausting the stack.
  static constexpr int kMaxDepth = 256;

  explicit THalvernObjectReader(THalvernReader& reader) : FReader(reader) {}
  // Frees the objects this reader created that no owner adopted.
  ~THalvernObjectReader() override;

  THalvernReader& Reader() { return FReader; }

  bool CanRead() override { return FReader.CanRead(); }
  void FlushBuffer() override { FReader.FlushBuffer(); }
  int32_t Read(void* buffer, int32_t count) override { return FReader.Read(buffer, count); }
  // The bound of the reader read through.
  int64_t ReadLimit() const override { return FReader.ReadLimit(); }

  // Reads one object of the graph: nothing for identifier 0, the object read
  // before for a known identifier, otherwise a new object of the registered
  // class. The reader keeps new objects alive until a consumer adopts them.
  // (Hides THalvernReader::ReadObject, which reads a whole graph.)
  THalvernPersistent* ReadObject();
  // Reads fields into an existing object, or into a new one of the class
  // (which the caller then owns).
  void ReadObjectProperties(THalvernPersistent& object);
  std::unique_ptr<THalvernPersistent> ReadObjectProperties(const THalvernClass& object_class);
  // A binary block as a new array; its size is returned. A short read fails
  // with EHalvernPersistentError "Es konnten nicht alle Daten gelesen werden.".
  int32_t ReadBinary(std::unique_ptr<uint8_t[]>& buffer);
  using THalvernReader::ReadBinary;

  // The caller takes ownership of an object this reader created. Objects
  // that did not come from this reader (and nullptr) are ignored.
  void Adopt(THalvernPersistent* object);
  // Adopts the object when no owner has it yet and returns true; returns
  // false when an owner has it already (the consumer then only refers to
  // it). Fails like Adopt for an object whose fields are still being read.
  bool TryAdopt(THalvernPersistent* object);
  // Gives an adopted object back, when the consumer did not keep it after all.
  void Disown(THalvernPersistent* object);
  // Ends a top-level read: `root` (may be nullptr) passes to the caller, and
  // every other object created must have been adopted.
  void Finish(THalvernPersistent* root);

 private:
  enum TState { stReading, stUnowned, stOwned };

  class TNestingGuard;

  THalvernReader& FReader;
  std::unordered_map<int32_t, THalvernPersistent*> FByIdentifier;
  std::unordered_map<const THalvernPersistent*, TState> FCreated;
  int FDepth = 0;

 protected:
  int64_t ReadRoom() const override { return FReader.ReadRoom(); }
  void CountRead(int64_t count) override { FReader.CountRead(count); }
};
