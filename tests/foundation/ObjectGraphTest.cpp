// Object graphs: the published-property encoding, shared and cyclic
// references, the class registry, and streams whose graphs are malformed.
#include <gtest/gtest.h>

#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernProperties.h"
#include "support/ByteHelpers.h"

namespace {

// The Kind property lists these names in the same order, so lkCancelled, value 2, is streamed as
// the third name, "lkCancelled".
enum TLessonKind { lkRegular, lkSubstitution, lkCancelled };

// Bits of TNode::Days.
enum TDayBits : uint32_t { dbMonday = 1, dbTuesday = 2, dbWednesday = 4 };

// A node of a test graph with one property of every supported kind.
class TNode : public THalvernPersistent {
  HALVERN_CLASS(TNode)
  HALVERN_PUBLISHED_PROPERTIES()
 public:
  TNode() = default;
  explicit TNode(std::string name) : FName(std::move(name)) {}

  std::string Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  bool Fixed() const { return FFixed; }
  void SetFixed(bool fixed) { FFixed = fixed; }
  TLessonKind Kind() const { return FKind; }
  void SetKind(TLessonKind kind) { FKind = kind; }
  uint32_t Days() const { return FDays; }
  void SetDays(uint32_t days) { FDays = days; }
  int8_t Period() const { return FPeriod; }
  void SetPeriod(int8_t period) { FPeriod = period; }
  uint16_t Room() const { return FRoom; }
  void SetRoom(uint16_t room) { FRoom = room; }
  int64_t Stamp() const { return FStamp; }
  void SetStamp(int64_t stamp) { FStamp = stamp; }
  char16_t Letter() const { return FLetter; }
  void SetLetter(char16_t letter) { FLetter = letter; }
  double Weight() const { return FWeight; }
  void SetWeight(double weight) { FWeight = weight; }
  TCurrency Fee() const { return FFee; }
  void SetFee(TCurrency fee) { FFee = fee; }
  double Total() const { return FTotal; }
  void SetTotal(double total) { FTotal = total; }

  // Owned and replaceable.
  TNode* Child() const { return FChild.get(); }
  // Takes ownership; a replaced child is destroyed with its unique_ptr.
  void SetChild(std::unique_ptr<TNode> child) { FChild = std::move(child); }
  // Referenced only.
  TNode* Link() const { return FLink; }
  // Stores the pointer without owning it, so the target must outlive this node; the tests point it
  // at the root or at an owned child.
  void SetLink(TNode* link) { FLink = link; }
  TNode* Parent() const { return FParent; }
  void SetParent(TNode* parent) { FParent = parent; }
  // A second owned object.
  TNode* Extra() const { return FExtra.get(); }
  void SetExtra(std::unique_ptr<TNode> extra) { FExtra = std::move(extra); }

 private:
  // These defaults are what NodeTail streams for a plain node, so changing any of them changes the
  // bytes of every malformed-graph case.
  std::string FName;
  bool FFixed = false;
  TLessonKind FKind = lkRegular;
  uint32_t FDays = 0;
  int8_t FPeriod = 0;
  uint16_t FRoom = 0;
  int64_t FStamp = 0;
  char16_t FLetter = u'a';
  double FWeight = 0;
  TCurrency FFee;
  double FTotal = 0;
  // Child and Extra are the two owning slots; a stream that puts one node in both is refused
  // (ObjectOwnedTwice).
  std::unique_ptr<TNode> FChild;
  TNode* FLink = nullptr;
  TNode* FParent = nullptr;
  std::unique_ptr<TNode> FExtra;
};

// Names THalvernPersistent as TNode's parent class, which is the chain InheritsFrom walks.
HALVERN_DEFINE_CLASS(TNode, THalvernPersistent)

const THalvernPropertyList& TNode::Properties() {
  using namespace HalvernProperty;
  // Built once on first call, with the base's properties first and then these in order; that order
  // is the order of the streamed fields. Each kind fixes an encoding, and Integer takes its width
  // from the accessor type: Period (int8_t) is 1 byte, Room (uint16_t) is 2 and Stamp (int64_t) is
  // 8.
  static const THalvernPropertyList list(
      THalvernPersistent::Properties(),
      {
          String<TNode>("Name", &TNode::Name, &TNode::SetName),
          Boolean<TNode>("Fixed", &TNode::Fixed, &TNode::SetFixed),
          Enumeration<TNode>("Kind", &TNode::Kind, &TNode::SetKind,
                             {"lkRegular", "lkSubstitution", "lkCancelled"}),
          Set<TNode>("Days", &TNode::Days, &TNode::SetDays,
                     {"dbMonday", "dbTuesday", "dbWednesday"}),
          Integer<TNode>("Period", &TNode::Period, &TNode::SetPeriod),
          Integer<TNode>("Room", &TNode::Room, &TNode::SetRoom),
          Integer<TNode>("Stamp", &TNode::Stamp, &TNode::SetStamp),
          Char<TNode>("Letter", &TNode::Letter, &TNode::SetLetter),
          Float<TNode>("Weight", &TNode::Weight, &TNode::SetWeight),
          Currency<TNode>("Fee", &TNode::Fee, &TNode::SetFee),
          Comp<TNode>("Total", &TNode::Total, &TNode::SetTotal),
          Owned<TNode>("Child", &TNode::Child, &TNode::SetChild),
          Reference<TNode>("Link", &TNode::Link, &TNode::SetLink),
          Reference<TNode>("Parent", &TNode::Parent, &TNode::SetParent),
          Owned<TNode>("Extra", &TNode::Extra, &TNode::SetExtra),
      });
  return list;
}

// A subclass: its ancestor's properties come first, and a read-only
// sub-object is streamed as its fields alone.
class TLesson : public TNode {
  HALVERN_CLASS(TLesson)
  HALVERN_PUBLISHED_PROPERTIES()
 public:
  int32_t Hours() const { return FHours; }
  void SetHours(int32_t hours) { FHours = hours; }
  // There is no setter, so Details can only be streamed through a Fields property that fills the
  // object this returns.
  TNode* Details() const { return FDetails.get(); }

 private:
  int32_t FHours = 0;
  // Created with every TLesson so that Details() is never null when the Fields property reads into
  // it.
  std::unique_ptr<TNode> FDetails = std::make_unique<TNode>("details");
};

HALVERN_DEFINE_CLASS(TLesson, TNode)

const THalvernPropertyList& TLesson::Properties() {
  using namespace HalvernProperty;
  // Chains TNode's list, so Name through Extra come first, then Hours, then the fields of Details.
  static const THalvernPropertyList list(
      TNode::Properties(), {
                               Integer<TLesson>("Hours", &TLesson::Hours, &TLesson::SetHours),
                               Fields<TLesson>("Details", &TLesson::Details),
                           });
  return list;
}

// A class with a property the encoding cannot carry.
class TUnstreamable : public THalvernPersistent {
  HALVERN_CLASS(TUnstreamable)
  HALVERN_PUBLISHED_PROPERTIES()
};
HALVERN_DEFINE_CLASS(TUnstreamable, THalvernPersistent)
const THalvernPropertyList& TUnstreamable::Properties() {
  // An Unsupported entry makes writing throw EHalvernPersistentError naming "OnChange", as
  // UnsupportedKindNamesTheProperty checks.
  static const THalvernPropertyList list(THalvernPersistent::Properties(),
                                         {HalvernProperty::Unsupported("OnChange")});
  return list;
}

// A graph written with THalvernWriter::WriteObject.
TBytes GraphBytes(THalvernPersistent* root) {
  // Unlike WriteObjectProperties, WriteObject writes the object's identifier and class name ahead
  // of its properties.
  return WrittenBytes([&](THalvernWriter& w) { w.WriteObject(root); });
}

// The graphs are read back by class name, as a program does after it
// registered its classes at start.
void RegisterGraphClasses() {
  // Runs before every read; ClassRegistry shows that a second class under an already registered
  // name does not replace the first.
  THalvernClassRegistry::Instance().AddClass(TNode::StaticClass());
  THalvernClassRegistry::Instance().AddClass(TLesson::StaticClass());
}

std::unique_ptr<THalvernPersistent> ReadGraph(const TBytes& bytes) {
  RegisterGraphClasses();
  auto stream = StreamOf(bytes);
  THalvernStreamReader reader(*stream);
  // Builds the root from the class name in the stream, so a name missing from the registry fails
  // (UnregisteredClass).
  return reader.ReadObject();
}

TBytes StringBytes(const std::string& text) {
  return WrittenBytes([&](THalvernWriter& w) { w.WriteString(text); });
}

TBytes LongIntBytes(int32_t value) {
  return WrittenBytes([&](THalvernWriter& w) { w.WriteLongInt(value); });
}

TEST(PublishedProperties, AreWrittenInListOrderWithTheEncodingOfTheirKind) {
  TNode node("A");
  node.SetFixed(true);
  node.SetKind(lkCancelled);
  node.SetDays(dbMonday | dbWednesday);
  node.SetPeriod(-3);
  node.SetRoom(513);
  node.SetStamp(-2);
  node.SetLetter(u'Z');
  node.SetWeight(0.5);
  node.SetFee(TCurrency::FromDouble(1.5));
  node.SetTotal(2.6);

  // Days 5 (Monday|Wednesday) is the comma-joined names of its set bits; Period -3 is the single
  // byte FD; Room 513 = 0x0201 is stored low byte first as 01 02; Fee 1.5 is stored as 15000 =
  // 0x3A98; the four object properties are 4-byte identifiers, 0 meaning none.
  const TBytes expected = Concat({
      StringBytes("A"),
      StringBytes("True"),  // a Boolean is an enumeration: its identifier, not a byte
      StringBytes("lkCancelled"), StringBytes("dbMonday,dbWednesday"), Hex("FD"), Hex("01 02"),
      Hex("FE FF FF FF FF FF FF FF"), Hex("5A 00"), Hex("00 00 00 00 00 00 E0 3F"),
      Hex("98 3A 00 00 00 00 00 00"),
      Hex("03 00 00 00 00 00 00 00"),  // comp: 2.6 rounded
      LongIntBytes(0),                 // no child
      LongIntBytes(0),                 // no link
      LongIntBytes(0),                 // no parent
      LongIntBytes(0),                 // no extra
  });
  // Only the fields are written, with no identifier or class name, which is the form
  // LoadFromStream reads back into an existing node.
  EXPECT_EQ(WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&node); }), expected);

  auto stream = StreamOf(expected);
  TNode copy;
  copy.LoadFromStream(*stream);
  EXPECT_EQ(copy.Name(), "A");
  EXPECT_TRUE(copy.Fixed());
  EXPECT_EQ(copy.Kind(), lkCancelled);
  EXPECT_EQ(copy.Days(), dbMonday | dbWednesday);
  EXPECT_EQ(copy.Period(), -3);
  EXPECT_EQ(copy.Room(), 513);
  EXPECT_EQ(copy.Stamp(), -2);
  EXPECT_EQ(copy.Letter(), u'Z');
  EXPECT_EQ(copy.Weight(), 0.5);
  // 15000 is 1.5 scaled by 10000, matching the 98 3A bytes above.
  EXPECT_EQ(copy.Fee(), TCurrency{15000});
  // A comp holds a whole number, so 2.6 comes back as 3.0.
  EXPECT_EQ(copy.Total(), 3.0);
}

TEST(PublishedProperties, AncestorsComeFirstAndReadOnlyObjectsAreFieldsOnly) {
  TLesson lesson;
  lesson.SetName("L");
  lesson.SetHours(4);
  lesson.Details()->SetName("room change");

  // The class name in the stream picks TLesson, and the dynamic_cast checks that the reader built
  // one.
  auto copy = ReadGraph(GraphBytes(&lesson));
  auto* read = dynamic_cast<TLesson*>(copy.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->Name(), "L");
  EXPECT_EQ(read->Hours(), 4);
  EXPECT_EQ(read->Details()->Name(), "room change");

  // The sub-object's fields follow Hours directly: no identifier, no class name.
  const TBytes bytes = WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&lesson); });
  // Hours 4 as a 4-byte long int, followed at once by the Name of Details.
  const TBytes tail = Concat({LongIntBytes(4), StringBytes("room change")});
  // Only the adjacency of the pair is checked, not where it sits.
  EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), tail.begin(), tail.end()) != bytes.end());
}

TEST(PublishedProperties, UnknownEnumerationIdentifierIsAConversionError) {
  TNode node;
  // A default node streams its Kind as "lkRegular".
  TBytes bytes = WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&node); });
  const TBytes good = StringBytes("lkRegular");
  const TBytes bad = StringBytes("lkUnknown");
  const auto at = std::search(bytes.begin(), bytes.end(), good.begin(), good.end());
  ASSERT_NE(at, bytes.end());
  // "lkUnknown" has the same 9 characters as "lkRegular", so overwriting in place keeps every
  // later field at its offset.
  std::copy(bad.begin(), bad.end(), at);
  auto stream = StreamOf(bytes);
  TNode copy;
  EXPECT_THROW(copy.LoadFromStream(*stream), EPropertyConvertError);
}

TEST(PublishedProperties, UnsupportedKindNamesTheProperty) {
  TUnstreamable object;
  try {
    WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&object); });
    FAIL() << "no error";
  } catch (const EHalvernPersistentError& e) {
    EXPECT_STREQ(e.what(), "Serialisierung der Eigenschaft \"OnChange\" wird nicht unterstützt.");
  }
}

TEST(ObjectGraph, SharedObjectIsWrittenOnceAndReadBackShared) {
  TNode root("root");
  root.SetChild(std::make_unique<TNode>("shared"));
  // Link points at the node that Child owns, so the graph reaches that node twice.
  root.SetLink(root.Child());

  const TBytes bytes = GraphBytes(&root);
  // The second occurrence is the child's identifier alone: 4 bytes, right at the end
  // before the root's Parent and Extra (identifiers 0).
  const TBytes ending = Concat({LongIntBytes(2), LongIntBytes(0), LongIntBytes(0)});
  ASSERT_GE(bytes.size(), ending.size());
  EXPECT_TRUE(std::equal(ending.begin(), ending.end(), bytes.end() - ending.size()));

  auto copy = ReadGraph(bytes);
  auto* read = static_cast<TNode*>(copy.get());
  ASSERT_NE(read->Child(), nullptr);
  EXPECT_EQ(read->Child()->Name(), "shared");
  // Pointer identity shows that the reference was rebuilt to the owned copy and not read as a
  // second node.
  EXPECT_EQ(read->Link(), read->Child());
}

TEST(ObjectGraph, BackReferenceToTheOwnerReadsBackAsTheOwner) {
  TNode root("root");
  root.SetChild(std::make_unique<TNode>("child"));
  // Parent and Link point upward at nodes whose reading has not finished when these properties
  // come in.
  root.Child()->SetParent(&root);
  root.Child()->SetChild(std::make_unique<TNode>("grandchild"));
  root.Child()->Child()->SetParent(root.Child());
  root.Child()->Child()->SetLink(&root);

  auto copy = ReadGraph(GraphBytes(&root));
  auto* read = static_cast<TNode*>(copy.get());
  EXPECT_EQ(read->Child()->Parent(), read);
  EXPECT_EQ(read->Child()->Child()->Parent(), read->Child());
  EXPECT_EQ(read->Child()->Child()->Link(), read);
}

TEST(ObjectGraph, SeparateWriteObjectCallsWriteTheObjectInFullEachTime) {
  TNode node("n");
  const TBytes once = GraphBytes(&node);
  const TBytes twice = WrittenBytes([&](THalvernWriter& w) {
    w.WriteObject(&node);
    w.WriteObject(&node);
  });
  // The second call's bytes equal the first call's, so it does not refer back to the node the
  // earlier call wrote.
  EXPECT_EQ(twice, Concat({once, once}));
}

TEST(ObjectGraph, CloneIsADeepCopy) {
  TNode root("root");
  root.SetChild(std::make_unique<TNode>("child"));
  root.Child()->SetParent(&root);
  // The clone's Parent is rewired to the clone (checked below), not left pointing at the original
  // root.
  auto clone = root.Clone();
  auto* copy = static_cast<TNode*>(clone.get());
  EXPECT_NE(copy, &root);
  EXPECT_NE(copy->Child(), root.Child());
  EXPECT_EQ(copy->Child()->Name(), "child");
  EXPECT_EQ(copy->Child()->Parent(), copy);
}

TEST(ObjectGraph, LoadFromStreamStopsRightAfterTheObject) {
  THalvernMemoryStream memory;
  TNode first("first");
  TNode second("second");
  first.SaveToStream(memory);
  const int64_t first_end = memory.Position();
  second.SaveToStream(memory);
  memory.SetPosition(0);

  TNode read;
  read.LoadFromStream(memory);
  EXPECT_EQ(read.Name(), "first");
  // The read stops at the end of the first object, so the next LoadFromStream starts on the second
  // one.
  EXPECT_EQ(memory.Position(), first_end);
  read.LoadFromStream(memory);
  EXPECT_EQ(read.Name(), "second");
}

TEST(ObjectGraph, ZipStreamRoundTrip) {
  THalvernMemoryStream memory;
  // 5000 identical characters compress to under the 1000 bytes checked below.
  TNode node(std::string(5000, 'x'));
  node.SaveToZipStream(memory);
  EXPECT_LT(memory.Size(), 1000);
  memory.SetPosition(0);
  TNode read;
  read.LoadFromZipStream(memory);
  EXPECT_EQ(read.Name(), node.Name());
}

TEST(ObjectGraph, MissingObjectForFieldsOnlyIsAnError) {
  try {
    // Writing fields alone needs an object; null throws EHalvernPersistentError.
    WrittenBytes([](THalvernWriter& w) { w.WriteObjectProperties(nullptr); });
    FAIL() << "no error";
  } catch (const EHalvernPersistentError& e) {
    EXPECT_STREQ(e.what(), "Objektinstanz darf nicht NIL sein.");
  }
}

// name becomes the test's name and message is the exact text expected from what().
struct BadGraphCase {
  const char* name;
  TBytes bytes;
  const char* message;
};

class MalformedGraph : public testing::TestWithParam<BadGraphCase> {};

// Every malformed graph fails with its message and frees what it created
// (the sanitizer build checks the "frees").
TEST_P(MalformedGraph, FailsAndFreesWhatItCreated) {
  try {
    // The result is thrown away; only the exception and, under the sanitizer, the freeing matter.
    ReadGraph(GetParam().bytes);
    FAIL() << "no error";
  } catch (const EHalvernException& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

// The fields of a default TNode after its name, with the four object
// properties (Child, Link, Parent, Extra) given as identifiers.
constexpr size_t kObjectIdsSize = 16;
// Writes a default node's fields, drops the first 4 bytes (its empty name) and the last 16 (four
// zero identifiers), and appends the given identifiers.
TBytes NodeTail(int32_t child, int32_t link, int32_t parent, int32_t extra) {
  TNode plain;
  TBytes fields = WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&plain); });
  const size_t name_size = 4;  // the empty name
  TBytes tail(fields.begin() + name_size, fields.end() - kObjectIdsSize);
  return Concat(
      {tail, LongIntBytes(child), LongIntBytes(link), LongIntBytes(parent), LongIntBytes(extra)});
}

// The identifier and class name, followed by the node's Name, which NodeTail leaves out; so
// NodeHeader plus NodeTail make one full node.
TBytes NodeHeader(int32_t id, const char* class_name = "TNode") {
  return Concat({LongIntBytes(id), StringBytes(class_name), StringBytes("")});
}

// A node in full up to its object properties, whose identifiers (or full
// objects) the caller appends.
TBytes NodeStart(int32_t id) {
  const TBytes tail = NodeTail(0, 0, 0, 0);
  // Cuts the four identifiers off NodeTail, so the caller decides what Child, Link, Parent and
  // Extra hold.
  return Concat({NodeHeader(id), TBytes(tail.begin(), tail.end() - kObjectIdsSize)});
}

// Each identifier is 4 bytes, so Ids({1, 0, 0, 0}) is 16 bytes, the size of kObjectIdsSize.
TBytes Ids(std::initializer_list<int32_t> ids) {
  TBytes bytes;
  for (const int32_t id : ids) bytes = Concat({bytes, LongIntBytes(id)});
  return bytes;
}

// A chain of `depth` nodes, each the owned child of the one before.
TBytes DeepChain(int depth) {
  TBytes bytes;
  // Node i has identifier i; its fields stop before Child, so node i+1's header starts that Child
  // property.
  for (int i = 1; i <= depth; ++i) {
    TBytes head = NodeHeader(i);
    TBytes tail = NodeTail(0, 0, 0, 0);
    bytes.insert(bytes.end(), head.begin(), head.end());
    // The child identifier is the next node's, which follows in full.
    bytes.insert(bytes.end(), tail.begin(), tail.end() - kObjectIdsSize);
  }
  // No child at the bottom; no links, parents or extras anywhere.
  bytes.insert(bytes.end(), kObjectIdsSize * depth, 0);
  return bytes;
}

// ObjectOwningItself gives the root identifier 1 as its own Child; ObjectOwningItsOwner has node
// 2, read in full as the root's Child, own identifier 1; ObjectOwnedTwice names node 2 again in
// the root's Extra; ObjectWithoutOwner reads node 2 in full as the root's Link; TooDeep nests one
// node beyond kMaxDepth; Truncated stops two bytes after the name.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedGraph,
    testing::Values(
        BadGraphCase{"UnregisteredClass", Concat({LongIntBytes(1), StringBytes("TNowhere")}),
                     "Klasse \"TNowhere\" wurde nicht registriert."},
        BadGraphCase{"EmptyClassName", Concat({LongIntBytes(1), StringBytes("")}),
                     "Kein Klassenname gefunden."},
        BadGraphCase{"ObjectOwningItself", Concat({NodeStart(1), Ids({1, 0, 0, 0})}),
                     "Ungültige Objektreferenz im Datenstrom."},
        BadGraphCase{"ObjectOwningItsOwner",  // node 2, owned by the root, owns the root
                     Concat({NodeStart(1), NodeStart(2), Ids({1})}),
                     "Ungültige Objektreferenz im Datenstrom."},
        BadGraphCase{"ObjectOwnedTwice",  // the root's Child and Extra are the same node
                     Concat({NodeStart(1), NodeStart(2), Ids({0, 0, 0, 0}), Ids({0, 0, 2})}),
                     "Ungültige Objektreferenz im Datenstrom."},
        BadGraphCase{"ObjectWithoutOwner",  // node 2 is only linked, never owned
                     Concat({NodeStart(1), Ids({0}), NodeStart(2), Ids({0, 0, 0, 0}), Ids({0, 0})}),
                     "Ungültige Objektreferenz im Datenstrom."},
        BadGraphCase{"TooDeep", DeepChain(THalvernObjectReader::kMaxDepth + 1),
                     "Objektgraph ist zu tief verschachtelt."},
        BadGraphCase{"Truncated", Concat({NodeHeader(1), Hex("08 00")}),
                     "Es konnten nicht alle Daten gelesen werden."}),
    [](const testing::TestParamInfo<BadGraphCase>& info) { return info.param.name; });

TEST(ObjectGraph, NestingUpToTheLimitIsRead) {
  // Exactly kMaxDepth nested nodes are still accepted.
  auto root = ReadGraph(DeepChain(THalvernObjectReader::kMaxDepth));
  int depth = 0;
  // Counts nodes by following Child until the bottom node's null child.
  for (auto* node = static_cast<TNode*>(root.get()); node != nullptr; node = node->Child()) ++depth;
  EXPECT_EQ(depth, THalvernObjectReader::kMaxDepth);
}

TEST(ClassRegistry, FindsRegisteredClassesByExactName) {
  RegisterGraphClasses();
  auto& registry = THalvernClassRegistry::Instance();
  EXPECT_EQ(registry.GetClass("TNode"), &TNode::StaticClass());
  // The lookup is case-sensitive.
  EXPECT_EQ(registry.GetClass("tnode"), nullptr);
  EXPECT_TRUE(registry.ContainsClass(TLesson::StaticClass()));
  EXPECT_FALSE(registry.ContainsClass(TUnstreamable::StaticClass()));

  // A second class of a registered name is ignored.
  static const THalvernClass impostor{"TNode", &THalvernPersistent::StaticClass(), nullptr};
  // The impostor has the registered name "TNode", so the registry keeps the original class.
  registry.AddClass(impostor);
  EXPECT_EQ(registry.GetClass("TNode"), &TNode::StaticClass());

  registry.AddClass(TUnstreamable::StaticClass());
  EXPECT_TRUE(registry.ContainsClass(TUnstreamable::StaticClass()));
  registry.RemoveClass(TUnstreamable::StaticClass());
  // After removal the name no longer resolves.
  EXPECT_EQ(registry.GetClass("TUnstreamable"), nullptr);
}

TEST(ClassRegistry, ASecondInstanceIsRefused) {
  // Makes sure the single instance exists before a second one is constructed.
  THalvernClassRegistry::Instance();
  try {
    THalvernClassRegistry second;
    FAIL() << "no error";
  } catch (const EHalvernSingletonError& e) {
    EXPECT_STREQ(e.what(),
                 "Eine zweite Instanz der Klasse \"THalvernClassRegistry\" ist nicht erlaubt.");
  }
}

class TUtilities : public THalvernStaticClass {
 public:
  // Constructing a THalvernStaticClass throws, and the message names the class from StaticClass.
  TUtilities() : THalvernStaticClass(StaticClass()) {}
  static const THalvernClass& StaticClass() {
    static const THalvernClass info{"TUtilities", &THalvernObject::StaticClass(), nullptr};
    return info;
  }
};

TEST(ObjectModel, StaticClassesCannotBeConstructed) {
  try {
    TUtilities utilities;
    FAIL() << "no error";
  } catch (const EHalvernStaticClassError& e) {
    EXPECT_STREQ(e.what(), "Eine Instanz der Klasse \"TUtilities\" darf nicht abgelegt werden.");
  }
}

TEST(ObjectModel, AssignIsRefusedUnlessAClassSupportsIt) {
  TNode a, b;
  try {
    // Assign is refused unless a class supports it, and TNode does not.
    a.Assign(&b);
    FAIL() << "no error";
  } catch (const EHalvernAssignError& e) {
    EXPECT_STREQ(e.what(), "Inhaltszweisung wird nicht unterstützt.");
  }
  // Compare gives 0 for two default nodes, yet Equals is true for a only against itself, not
  // against b.
  EXPECT_EQ(a.Compare(&b), 0);
  EXPECT_TRUE(a.Equals(&a));
  EXPECT_FALSE(a.Equals(&b));
  // InheritsFrom follows the parent chain in one direction only.
  EXPECT_TRUE(TLesson::StaticClass().InheritsFrom(TNode::StaticClass()));
  EXPECT_FALSE(TNode::StaticClass().InheritsFrom(TLesson::StaticClass()));
  EXPECT_STREQ(TLesson().ClassName(), "TLesson");
}

}  // namespace
