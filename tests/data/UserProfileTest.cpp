// The user profile of a login reply: its fields-only stream form read from
// bytes the way a server sends them, the permission lookups, the tree
// searches, copies, and streams that break the rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/HalvernRemoteWorkspace.h"
#include "data/HalvernUserProfile.h"
#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernStreamWriter.h"
#include "support/ByteHelpers.h"

namespace {

// Distinct n give distinct GUIDs because n goes into D1 above 0x10000000 and into the last D4
// byte: GuidOf(5) has D1 0x10000005 and D4[7] 5.
TGUID GuidOf(uint8_t n) {
  TGUID guid;
  guid.D1 = 0x10000000u + n;
  guid.D4[7] = n;
  return guid;
}

// IDs 1 to 5 name the server profile's tree; 99 is in no tree and is used for an unknown file.
const TGUID kFileSpaceID = GuidOf(1);
const TGUID kFolderA = GuidOf(2);
const TGUID kFolderB = GuidOf(3);
const TGUID kFolderC = GuidOf(4);
const TGUID kDocument = GuidOf(5);
const TGUID kUnknown = GuidOf(99);

// --- building the bytes a server sends ---------------------------------------------
//
// The collection form of a list: its three published properties, the item
// count, then each item as identifier, class name and fields.

using TWrite = std::function<void(THalvernWriter&)>;

// An item's class name plus a callback for its fields; the callback runs only when the enclosing
// list is written, so nested items come out in stream order.
struct TItemBytes {
  std::string ClassName;
  TWrite Fields;
};

// Writes the item-owner flag, "dupAccept" and "False", then the count, then for each item a fresh
// ID from next_id and the class name before its fields. next_id is shared by every list in one
// stream, so no two items get the same ID unless bytes are written by hand.
void WriteList(THalvernWriter& w, const std::vector<TItemBytes>& items, int32_t& next_id,
               const char* item_owner = "True") {
  w.WriteString(std::string_view(item_owner));
  w.WriteString(std::string_view("dupAccept"));
  w.WriteString(std::string_view("False"));
  w.WriteLongInt(static_cast<int32_t>(items.size()));
  for (const TItemBytes& item : items) {
    w.WriteLongInt(next_id++);
    w.WriteString(std::string_view(item.ClassName));
    item.Fields(w);
  }
}

// The name and value are captured by value because the callback runs after this call has returned.
TItemBytes PermissionBytes(const std::string& name, int32_t value) {
  return {"THalvernRemoteUserWorkspacePermission", [=](THalvernWriter& w) {
            w.WriteString(std::string_view(name));
            w.WriteLongInt(value);
          }};
}

// Fields of a folder (file space or folder): ID, permissions, folders, documents.
void WriteFolderFields(THalvernWriter& w, int32_t& next_id, const TGUID& id,
                       const std::vector<TItemBytes>& permissions,
                       const std::vector<TItemBytes>& folders,
                       const std::vector<TItemBytes>& documents) {
  // Shared by the file space, whose fields end here, and by folders, which append a name and a
  // tenant.
  w.WriteGuid(id);
  WriteList(w, permissions, next_id);
  WriteList(w, folders, next_id);
  WriteList(w, documents, next_id);
}

TItemBytes FolderBytes(int32_t& next_id, const TGUID& id, const std::string& name,
                       std::vector<TItemBytes> permissions, std::vector<TItemBytes> folders,
                       std::vector<TItemBytes> documents) {
  // next_id is captured by reference so that IDs are drawn when the bytes are written; the
  // folder's name, then "tenant of " plus the name, follow the shared fields.
  return {"THalvernRemoteUserWorkspaceFolder", [=, &next_id](THalvernWriter& w) {
            WriteFolderFields(w, next_id, id, permissions, folders, documents);
            w.WriteString(std::string_view(name));
            w.WriteString(std::string_view("tenant of " + name));
          }};
}

TItemBytes DocumentBytes(int32_t& next_id, const TGUID& id, const std::string& name,
                         std::vector<TItemBytes> permissions) {
  // A document writes its ID and permissions, then its description before its name, the reverse of
  // a folder's name-then-tenant order.
  return {"THalvernRemoteUserWorkspaceDocument", [=, &next_id](THalvernWriter& w) {
            w.WriteGuid(id);
            WriteList(w, permissions, next_id);
            w.WriteString(std::string_view("about " + name));
            w.WriteString(std::string_view(name));
          }};
}

// A profile as a server would send it: names, a file space with one
// permission, folder A holding folder B holding folder C (which holds the
// document), and the flags.
TBytes ServerProfileBytes(bool admin, const std::string& tenant) {
  // The items are built innermost first, but their callbacks run only when folder A's list is
  // written, so IDs follow the outer-to-inner order. The closures keep a reference to next_id,
  // which lives until WrittenBytes has returned its bytes.
  return WrittenBytes([&](THalvernWriter& w) {
    int32_t next_id = 1;
    w.WriteString(std::string_view("jdoe"));
    w.WriteString(std::string_view("Doe"));
    w.WriteString(std::string_view("Q."));
    w.WriteString(std::string_view("Jane"));
    w.WriteString(std::string_view("jane@example.org"));
    w.WriteString(std::string_view("Main site"));
    // The document's 200 is the value the -56 test reads back.
    TItemBytes document = DocumentBytes(next_id, kDocument, "Plan", {PermissionBytes("read", 200)});
    TItemBytes folder_c =
        FolderBytes(next_id, kFolderC, "C", {PermissionBytes("write", 3)}, {}, {document});
    TItemBytes folder_b = FolderBytes(next_id, kFolderB, "B", {}, {folder_c}, {});
    TItemBytes folder_a =
        FolderBytes(next_id, kFolderA, "A", {PermissionBytes("read", 1)}, {folder_b}, {});
    WriteFolderFields(w, next_id, kFileSpaceID, {PermissionBytes("read", 5)}, {folder_a}, {});
    // After the file space come the admin flag, the tenant and a final Boolean that the read test
    // expects in CanChangePassword.
    w.WriteBoolean(admin);
    w.WriteString(std::string_view(tenant));
    w.WriteBoolean(false);
  });
}

void ReadProfile(THalvernRemoteUserWorkspace& profile, const TBytes& bytes) {
  // stream is declared before reader, so reader is destroyed first and never outlives the bytes it
  // reads.
  auto stream = StreamOf(bytes);
  THalvernStreamReader reader(*stream);
  // Fills the fields of the existing object instead of creating one from a class name.
  reader.ReadObjectProperties(profile);
}

TBytes FieldsOf(THalvernPersistent& object) {
  return WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&object); });
}

// --- construction and the stream form ---------------------------------------------------

TEST(UserProfile, StartsWithTheDocumentedValues) {
  THalvernRemoteUserWorkspace profile;
  EXPECT_TRUE(profile.CanChangePassword());
  EXPECT_FALSE(profile.Admin());
  EXPECT_FALSE(profile.Available());
  EXPECT_TRUE(profile.FileSpace().ID().IsNull());
  EXPECT_EQ(profile.FileSpace().Folders().Count(), 0);
  EXPECT_TRUE(profile.FileSpace().Folders().ItemOwner());

  THalvernRemoteUserWorkspacePermission permission;
  // A default permission has value -1 and an empty name, the same -1 that the lookups give for a
  // missing permission.
  EXPECT_EQ(permission.PolicyValue(), -1);
  EXPECT_EQ(permission.PolicyName(), "");
  THalvernRemoteUserWorkspacePermission named("read", 4);
  EXPECT_EQ(named.PolicyName(), "read");
  EXPECT_EQ(named.PolicyValue(), 4);
}

TEST(UserProfile, ReadsEveryFieldFromTheServersBytesInTheirOrder) {
  THalvernRemoteUserWorkspace profile;
  // The tenant "Nord" keeps the profile's tenant apart from the folders' "tenant of" strings.
  ReadProfile(profile, ServerProfileBytes(false, "Nord"));

  EXPECT_EQ(profile.UserName(), "jdoe");
  EXPECT_EQ(profile.Lastname(), "Doe");
  EXPECT_EQ(profile.MiddleName(), "Q.");
  EXPECT_EQ(profile.FirstName(), "Jane");
  EXPECT_EQ(profile.EMail(), "jane@example.org");
  EXPECT_EQ(profile.Site(), "Main site");
  EXPECT_FALSE(profile.Admin());
  EXPECT_EQ(profile.Tenant(), "Nord");
  // The stream's last Boolean was false and replaces the default true; Available turns true after
  // reading even though the stream holds no field for it.
  EXPECT_FALSE(profile.CanChangePassword());
  EXPECT_TRUE(profile.Available());

  const THalvernRemoteUserWorkspaceFileSpace& space = profile.FileSpace();
  EXPECT_EQ(space.ID(), kFileSpaceID);
  EXPECT_EQ(space.GetPolicyValue("read"), 5);
  ASSERT_EQ(space.Folders().Count(), 1);
  EXPECT_EQ(space.Documents().Count(), 0);
  const THalvernRemoteUserWorkspaceFolder* a = space.Folders().Item(0);
  EXPECT_EQ(a->ID(), kFolderA);
  EXPECT_EQ(a->Name(), "A");
  EXPECT_EQ(a->Tenant(), "tenant of A");

  // Found although it sits in folder C under B under A, so FindDocument searches the whole tree.
  const THalvernRemoteUserWorkspaceDocument* document = space.FindDocument(kDocument);
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(document->Name(), "Plan");
  EXPECT_EQ(document->Description(), "about Plan");
}

TEST(UserProfile, AStreamedPolicyValueOf200ReadsBackAsMinus56) {
  THalvernRemoteUserWorkspace profile;
  ReadProfile(profile, ServerProfileBytes(false, ""));
  const THalvernRemoteUserWorkspaceDocument* document = profile.FileSpace().FindDocument(kDocument);
  ASSERT_NE(document, nullptr);
  // 200 - 256 = -56: the value comes back as if only its low byte were kept and read as signed.
  EXPECT_EQ(document->GetPolicyValue("read"), -56);
}

TEST(UserProfile, WritesTheFieldsInTheOrderItReadsThem) {
  THalvernRemoteUserWorkspace profile;
  const TBytes bytes = ServerProfileBytes(true, "Süd");
  ReadProfile(profile, bytes);
  // The 200 became -56 on reading and goes out as a LongInt -56: the only
  // difference to what came in.
  TBytes expected = bytes;
  // "read" followed by the LongInt 200 occurs only at the document's permission, since the file
  // space and folder A hold "read" with 5 and 1.
  const TBytes read_200 =
      Concat({WrittenBytes([](THalvernWriter& w) { w.WriteString(std::string_view("read")); }),
              Hex("C8 00 00 00")});
  auto at = std::search(expected.begin(), expected.end(), read_200.begin(), read_200.end());
  ASSERT_NE(at, expected.end());
  // The match start plus its length minus 4 lands on the first of the value's four bytes, which
  // are then overwritten with -56.
  const size_t value_offset = static_cast<size_t>(at - expected.begin()) + read_200.size() - 4;
  const TBytes minus_56 = Hex("C8 FF FF FF");
  std::copy(minus_56.begin(), minus_56.end(), expected.begin() + value_offset);

  // Equal bytes show that the writer keeps the field order of the read, the item IDs and the
  // non-ASCII tenant.
  EXPECT_EQ(FieldsOf(profile), expected);
}

TEST(UserProfile, APermissionIsItsNameAndItsValueAsLongInt) {
  THalvernRemoteUserWorkspacePermission permission("ab", -2);
  // Fields only: the name in its string form, then the value as a LongInt, with no class name or
  // ID around them.
  EXPECT_EQ(FieldsOf(permission), Concat({Hex("02 00 00 00 61 00 62 00"), Hex("FE FF FF FF")}));
}

TEST(UserProfile, ReadingReplacesTheListsContent) {
  THalvernRemoteUserWorkspace profile;
  ReadProfile(profile, ServerProfileBytes(false, ""));
  // The tree is checked first, so the later null result can only come from the second read.
  ASSERT_NE(profile.FileSpace().FindFolder(kFolderC), nullptr);

  THalvernRemoteUserWorkspace smaller;
  smaller.SetUserName("other");
  smaller.FileSpace().Documents().Add(new THalvernRemoteUserWorkspaceDocument());
  // The bytes of smaller carry an empty folder list, an empty permission list and one document.
  ReadProfile(profile, FieldsOf(smaller));

  EXPECT_EQ(profile.UserName(), "other");
  // The old folders are gone and exactly one document is present, so reading replaces each list
  // instead of adding to it.
  EXPECT_EQ(profile.FileSpace().Folders().Count(), 0);
  EXPECT_EQ(profile.FileSpace().Documents().Count(), 1);
  EXPECT_EQ(profile.FileSpace().FindFolder(kFolderC), nullptr);
}

TEST(UserProfile, ListsStayOwnersWhenTheStreamSaysOtherwise) {
  THalvernRemoteUserWorkspacePermissionList list;
  const TBytes bytes = WrittenBytes([](THalvernWriter& w) {
    int32_t next_id = 1;
    // The stream's item-owner flag says "False" for this list.
    WriteList(w, {PermissionBytes("read", 1), PermissionBytes("write", 2)}, next_id, "False");
  });
  auto stream = StreamOf(bytes);
  THalvernStreamReader reader(*stream);
  reader.ReadObjectProperties(list);

  EXPECT_TRUE(list.ItemOwner());
  ASSERT_EQ(list.Count(), 2);
  // Still alive after the reader is gone: the list, not the reader, owns them.
  EXPECT_EQ(list.Find("write")->PolicyValue(), 2);
}

struct TBadStreamCase {
  const char* Name;
  TBytes Bytes;
  std::string Message;
};

// Printing only the name keeps gtest's failure output from dumping the bytes.
std::ostream& operator<<(std::ostream& out, const TBadStreamCase& c) {
  return out << c.Name;
}

class UserProfileBadStream : public testing::TestWithParam<TBadStreamCase> {};

// Only EHalvernPersistentError is caught; a read that returns reaches FAIL, and any other
// exception fails the test through gtest.
TEST_P(UserProfileBadStream, FailsWithAStreamingErrorAndLeavesNothingBehind) {
  THalvernRemoteUserWorkspacePermissionList list;
  auto stream = StreamOf(GetParam().Bytes);
  THalvernStreamReader reader(*stream);
  try {
    reader.ReadObjectProperties(list);
    FAIL() << "no error";
  } catch (const EHalvernPersistentError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().Message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    UserProfile, UserProfileBadStream,
    testing::Values(
        TBadStreamCase{"UnregisteredClass", WrittenBytes([](THalvernWriter& w) {
                         int32_t next_id = 1;
                         // An item whose class name is not registered; the expected message quotes
                         // that name.
                         WriteList(w, {{"TNoSuchPermission", [](THalvernWriter&) {}}}, next_id);
                       }),
                       "Klasse \"TNoSuchPermission\" wurde nicht registriert."},
        TBadStreamCase{"ItemOfAnotherClass", WrittenBytes([](THalvernWriter& w) {
                         int32_t next_id = 1;
                         // A well-formed document placed where the list expects permissions.
                         WriteList(w, {DocumentBytes(next_id, kDocument, "D", {})}, next_id);
                       }),
                       kHalvernInvalidObjectGraph},
        TBadStreamCase{"SameItemTwice", WrittenBytes([](THalvernWriter& w) {
                         w.WriteString(std::string_view("True"));
                         w.WriteString(std::string_view("dupAccept"));
                         w.WriteString(std::string_view("False"));
                         w.WriteLongInt(2);
                         // ID 1 goes to the first item; the second entry repeats it and has no
                         // class name or fields.
                         w.WriteLongInt(1);
                         w.WriteString(std::string_view("THalvernRemoteUserWorkspacePermission"));
                         PermissionBytes("read", 1).Fields(w);
                         w.WriteLongInt(1);  // the second item refers back to the first
                       }),
                       kHalvernInvalidObjectGraph}),
    [](const testing::TestParamInfo<TBadStreamCase>& info) { return info.param.Name; });

TEST(UserProfile, ItsClassesAreKnownByNameSoAProfileClonesWhole) {
  for (const THalvernClass* registered : {&THalvernRemoteUserWorkspaceDocument::StaticClass(),
                                          &THalvernRemoteUserWorkspaceFolder::StaticClass(),
                                          &THalvernRemoteUserWorkspacePermission::StaticClass(),
                                          &THalvernRemoteUserWorkspace::StaticClass()}) {
    // Each class must be registered under its own Name.
    EXPECT_EQ(THalvernClassRegistry::Instance().GetClass(registered->Name), registered)
        << registered->Name;
  }

  THalvernRemoteUserWorkspace profile;
  ReadProfile(profile, ServerProfileBytes(true, "Ost"));
  // Clone returns a base-class pointer; the dynamic_cast checks that the copy is a profile, and
  // equal field bytes show that the whole tree came along.
  std::unique_ptr<THalvernPersistent> copy = profile.Clone();
  auto* clone = dynamic_cast<THalvernRemoteUserWorkspace*>(copy.get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(FieldsOf(*clone), FieldsOf(profile));
}

// --- lookups -------------------------------------------------------------------------

struct TPolicyCase {
  // One lookup: the profile's admin flag and tenant, the file ID and policy name asked for, and
  // the expected value.
  const char* Name;
  bool Admin;
  const char* Tenant;
  TGUID ID;
  const char* Policy;
  int Expected;
};

std::ostream& operator<<(std::ostream& out, const TPolicyCase& c) {
  return out << c.Name;
}

class UserProfilePolicy : public testing::TestWithParam<TPolicyCase> {};

TEST_P(UserProfilePolicy, GivesTheValueOfTheFilesPermission) {
  const TPolicyCase& c = GetParam();
  THalvernRemoteUserWorkspace profile;
  ReadProfile(profile, ServerProfileBytes(c.Admin, c.Tenant));
  EXPECT_EQ(profile.GetPolicyValue(c.ID, c.Policy), c.Expected);
  // The overload taking a file looks the file's ID up the same way.
  THalvernRemoteUserWorkspaceDocument stand_in;
  stand_in.SetID(c.ID);
  EXPECT_EQ(profile.GetPolicyValue(&stand_in, c.Policy), c.Expected);
  // And so does the one taking a file of the workspace.
  auto folder = HalvernMakeDataObject<THalvernRemoteWorkspaceFolder>(nullptr, c.ID);
  EXPECT_EQ(profile.GetPolicyValue(*folder, c.Policy), c.Expected);
}

// Any admin gets 127, even with a tenant and a policy that no file has. Other users get -1 when
// the file or the policy is missing, including folder B even though its parent A has "read".
// Policy names match case-sensitively, and the file space's own ID finds its permission.
INSTANTIATE_TEST_SUITE_P(
    UserProfile, UserProfilePolicy,
    testing::Values(TPolicyCase{"AdminUnknownFile", true, "", kUnknown, "read", 127},
                    TPolicyCase{"AdminKnownFile", true, "", kFolderA, "read", 127},
                    TPolicyCase{"SubAdminUnknownFile", true, "Nord", kUnknown, "nothing", 127},
                    TPolicyCase{"UserUnknownFile", false, "", kUnknown, "read", -1},
                    TPolicyCase{"UserFileWithoutThatPermission", false, "", kFolderB, "read", -1},
                    TPolicyCase{"UserFolder", false, "", kFolderA, "read", 1},
                    TPolicyCase{"UserNestedFolder", false, "Nord", kFolderC, "write", 3},
                    TPolicyCase{"UserNameIsCaseSensitive", false, "", kFolderC, "Write", -1},
                    TPolicyCase{"UserFileSpaceItself", false, "", kFileSpaceID, "read", 5}),
    [](const testing::TestParamInfo<TPolicyCase>& info) { return info.param.Name; });

TEST(UserProfile, AdministratorFlagsDependOnTheTenant) {
  THalvernRemoteUserWorkspace profile;
  profile.SetAdmin(true);
  // IsAdmin needs the admin flag and an empty tenant; IsSubAdmin needs the flag and a non-empty
  // tenant.
  EXPECT_TRUE(profile.IsAdmin());
  EXPECT_FALSE(profile.IsSubAdmin());
  profile.SetTenant("Nord");
  EXPECT_FALSE(profile.IsAdmin());
  EXPECT_TRUE(profile.IsSubAdmin());
  profile.SetAdmin(false);
  EXPECT_FALSE(profile.IsAdmin());
  EXPECT_FALSE(profile.IsSubAdmin());
  // Without the admin flag, a null file gives -1.
  EXPECT_EQ(profile.GetPolicyValue(nullptr, "read"), -1);
}

// The tree of the search tests: the file space holds folders A and D; A
// holds folder B, which holds folder C; D holds a document with C's ID and
// a folder X, and A a document X' with X's ID.
class UserProfileSearch : public testing::Test {
 protected:
  // The tree repeats IDs: kFolderC is a folder under B and a document under D, GuidOf(8) is a
  // document under A and under D, and GuidOf(9) is a folder under B and directly in the file
  // space.
  void SetUp() override {
    auto* a = AddFolder(FSpace, kFolderA, "A");
    auto* b = AddFolder(*a, kFolderB, "B");
    AddFolder(*b, kFolderC, "C");
    auto* d = AddFolder(FSpace, GuidOf(6), "D");
    AddDocument(*d, kFolderC, "document with C's ID");
    AddFolder(*d, GuidOf(7), "X");
    AddDocument(*a, GuidOf(8), "first Y");
    AddDocument(*d, GuidOf(8), "second Y");
    AddFolder(*b, GuidOf(9), "first Z");
    AddFolder(FSpace, GuidOf(9), "second Z");
  }

  // Allocated with new and handed to the parent's Folders list; the raw pointer is returned so
  // that more items can be nested inside it.
  static THalvernRemoteUserWorkspaceFolder* AddFolder(THalvernRemoteUserWorkspaceAbstractFolder& to,
                                                      const TGUID& id, const std::string& name) {
    auto* folder = new THalvernRemoteUserWorkspaceFolder();
    folder->SetID(id);
    folder->SetName(name);
    to.Folders().Add(folder);
    return folder;
  }
  static void AddDocument(THalvernRemoteUserWorkspaceAbstractFolder& to, const TGUID& id,
                          const std::string& name) {
    auto* document = new THalvernRemoteUserWorkspaceDocument();
    document->SetID(id);
    document->SetName(name);
    to.Documents().Add(document);
  }

  THalvernRemoteUserWorkspaceFileSpace FSpace;
};

TEST_F(UserProfileSearch, FindsAFolderThreeLevelsDown) {
  // kFolderC is both folder C three levels down and a document under D, and FindFile must return
  // the folder.
  auto* file = FSpace.FindFile(kFolderC);
  ASSERT_NE(file, nullptr);
  auto* folder = dynamic_cast<THalvernRemoteUserWorkspaceFolder*>(file);
  ASSERT_NE(folder, nullptr) << "a folder is preferred to a document with the same ID";
  EXPECT_EQ(folder->Name(), "C");
  // FindDocument passes over the folder and finds the document with the same ID.
  EXPECT_EQ(FSpace.FindDocument(kFolderC)->Name(), "document with C's ID");
}

TEST_F(UserProfileSearch, OwnListBeforeSubfoldersAndSubfoldersInListOrder) {
  // Z: one in the file space's own list, one deeper under A.
  EXPECT_EQ(FSpace.FindFolder(GuidOf(9))->Name(), "second Z");
  // Y: under A (first subfolder) and under D.
  EXPECT_EQ(FSpace.FindDocument(GuidOf(8))->Name(), "first Y");
  // An ID that is in no list gives null from all three searches.
  EXPECT_EQ(FSpace.FindFolder(kUnknown), nullptr);
  EXPECT_EQ(FSpace.FindDocument(kUnknown), nullptr);
  EXPECT_EQ(FSpace.FindFile(kUnknown), nullptr);
  // The folder's own ID is not among its content.
  EXPECT_EQ(FSpace.FindFile(FSpace.ID()), nullptr);
}

TEST_F(UserProfileSearch, ClearEmptiesOnlyTheTree) {
  THalvernRemoteUserWorkspace profile;
  profile.SetUserName("jdoe");
  profile.SetAdmin(true);
  profile.FileSpace().SetID(kFileSpaceID);
  profile.FileSpace().Permissions().Add(new THalvernRemoteUserWorkspacePermission("read", 2));
  AddFolder(profile.FileSpace(), kFolderA, "A");
  AddDocument(profile.FileSpace(), kDocument, "D");

  // Clear removes the file space's folders and documents, while the user fields, the file space ID
  // and its permissions stay.
  profile.Clear();

  EXPECT_EQ(profile.FileSpace().Folders().Count(), 0);
  EXPECT_EQ(profile.FileSpace().Documents().Count(), 0);
  EXPECT_EQ(profile.UserName(), "jdoe");
  EXPECT_TRUE(profile.Admin());
  EXPECT_EQ(profile.FileSpace().ID(), kFileSpaceID);
  EXPECT_EQ(profile.FileSpace().GetPolicyValue("read"), 2);
}

TEST(UserProfile, PermissionListFindsTheFirstOfAName) {
  THalvernRemoteUserWorkspacePermissionList list;
  list.Add(new THalvernRemoteUserWorkspacePermission("read", 1));
  list.Add(new THalvernRemoteUserWorkspacePermission("read", 2));
  // With two entries named "read", Find returns the one added first.
  EXPECT_EQ(list.Find("read")->PolicyValue(), 1);
  EXPECT_TRUE(list.Contains("read"));
  // Contains matches names case-sensitively.
  EXPECT_FALSE(list.Contains("READ"));
  EXPECT_EQ(list.Find("write"), nullptr);
}

// --- copies --------------------------------------------------------------------------

TEST_F(UserProfileSearch, AssigningAFolderCopiesItsWholeSubtree) {
  THalvernRemoteUserWorkspaceFolder* a = FSpace.FindFolder(kFolderA);
  a->Permissions().Add(new THalvernRemoteUserWorkspacePermission("read", 7));
  a->SetTenant("Nord");

  THalvernRemoteUserWorkspaceFolder copy;
  // Assign takes a pointer and copies folder A's ID, name, tenant, permissions and subfolders.
  copy.Assign(a);

  EXPECT_EQ(copy.ID(), kFolderA);
  EXPECT_EQ(copy.Name(), "A");
  EXPECT_EQ(copy.Tenant(), "Nord");
  EXPECT_EQ(copy.GetPolicyValue("read"), 7);
  // Different addresses show that the permission objects are copied, not shared.
  EXPECT_NE(copy.Permissions().Find("read"), a->Permissions().Find("read"));
  THalvernRemoteUserWorkspaceFolder* c = copy.FindFolder(kFolderC);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, FSpace.FindFolder(kFolderC)) << "a copy, not the original";
  // A's own document "first Y" is copied as well.
  EXPECT_EQ(copy.FindDocument(GuidOf(8))->Name(), "first Y");
}

TEST(UserProfile, AssigningFromAnotherClassChangesNothing) {
  THalvernRemoteUserWorkspaceFolder folder;
  folder.SetID(kFolderA);
  folder.SetName("A");
  THalvernRemoteUserWorkspaceDocument document;
  document.SetID(kDocument);
  document.SetName("D");
  THalvernRemoteUserWorkspacePermission permission("read", 1);

  // Each of these Assign calls mixes classes, and the checks below show that none of them changes
  // its target.
  document.Assign(&folder);
  document.Assign(&permission);
  folder.Assign(&document);
  permission.Assign(&folder);

  EXPECT_EQ(document.ID(), kDocument);
  EXPECT_EQ(document.Name(), "D");
  EXPECT_EQ(folder.ID(), kFolderA);
  EXPECT_EQ(folder.Name(), "A");
  EXPECT_EQ(permission.PolicyName(), "read");

  THalvernRemoteUserWorkspaceDocument other;
  other.SetDescription("x");
  other.Permissions().Add(new THalvernRemoteUserWorkspacePermission("write", 4));
  // From another document everything is copied, including its null ID and empty name, which
  // overwrite kDocument and "D".
  document.Assign(&other);
  EXPECT_TRUE(document.ID().IsNull());
  EXPECT_EQ(document.Name(), "");
  EXPECT_EQ(document.Description(), "x");
  EXPECT_EQ(document.GetPolicyValue("write"), 4);
}

}  // namespace
