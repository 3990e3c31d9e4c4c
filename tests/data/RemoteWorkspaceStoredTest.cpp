// What loading and playback do to a workspace beyond reading it back: old
// editing permissions of the file space are migrated, and a document file
// name that would leave the root folder is refused on both ways in.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RemoteWorkspaceFixture.h"
#include "data/HalvernDataChangeLog.h"
#include "support/TempFolder.h"

namespace {

// Fixture adding PermissionIn, which finds objects in another workspace by their IDs.
class RemoteWorkspaceStored : public RemoteWorkspaceFixture {
 protected:
  // The permission `policy` of `party`'s entry on `file` in `workspace`, found by IDs.
  static const THalvernRemoteWorkspacePermission* PermissionIn(
      THalvernRemoteWorkspace& workspace, const THalvernRemoteWorkspaceAbstractFile& file,
      const THalvernRemoteWorkspaceParty& party, const std::string& policy) {
    // Looked up by ID because a loaded copy holds different objects; if either the file or the
    // party is missing or of another type, the result is null.
    auto* object = workspace.ObjectRegistry().GetObject(file.ID());
    auto* copy = dynamic_cast<THalvernRemoteWorkspaceAbstractFile*>(object);
    auto* copied_party = dynamic_cast<THalvernRemoteWorkspaceParty*>(
        workspace.ObjectRegistry().GetObject(party.ID()));
    if (copy == nullptr || copied_party == nullptr) return nullptr;
    THalvernRemoteWorkspaceAccess* access = copy->AccessOf(copied_party);
    return access != nullptr ? access->Find(policy) : nullptr;
  }
};

// Setup: Edit* permissions with value 2 on the file space, with value 1 there, and with value 2 on
// a folder and a document, plus a Read permission.
TEST_F(RemoteWorkspaceStored, EditPermissionsOfTheFileSpaceAreMigratedOnLoadUnrecorded) {
  THalvernRemoteWorkspaceFileSpace& space = FWorkspace.FileSpace();
  GrantUser(space, FAnna, "ferulan.EditClasses", 2);
  GrantUser(space, FAnna, "ferulan.Read", 2);
  GrantUser(space, FBen, "ferulan.EditSupervisions", 1);
  GrantGroup(space, FKollegium, "ferulan.EditTimeTableEvents", 2);
  GrantUser(*FPlaene, FAnna, "ferulan.EditClasses", 2);
  GrantGroup(*FPlan, FKollegium, "ferulan.EditRooms", 2);

  THalvernRemoteWorkspace copy;
  // Activated before loading, so anything the migration recorded would show in the log.
  copy.ChangeLog().Activate();
  LoadBinary(copy, Binary(FWorkspace));

  struct TExpected {
    const THalvernRemoteWorkspaceAbstractFile* File;
    const THalvernRemoteWorkspaceParty* Party;
    const char* Policy;
    int32_t Value;
  };
  // Expected: on the file space only the Edit* values of 2 become 3, and Read 2 and
  // EditSupervisions 1 are unchanged; the same edit permissions on the folder and the document
  // stay 2.
  for (const TExpected& expected :
       std::vector<TExpected>{{&space, FAnna, "ferulan.EditClasses", 3},
                              {&space, FAnna, "ferulan.Read", 2},
                              {&space, FBen, "ferulan.EditSupervisions", 1},
                              {&space, FKollegium, "ferulan.EditTimeTableEvents", 3},
                              {FPlaene, FAnna, "ferulan.EditClasses", 2},
                              {FPlan, FKollegium, "ferulan.EditRooms", 2}}) {
    SCOPED_TRACE(expected.Policy);
    const auto* permission = PermissionIn(copy, *expected.File, *expected.Party, expected.Policy);
    ASSERT_NE(permission, nullptr);
    EXPECT_EQ(permission->Value(), expected.Value);
    // The permission's version and changed state must equal those in the source, so the migration
    // leaves no trace of a change.
    const auto* original = expected.File->AccessOf(expected.Party)->Find(expected.Policy);
    EXPECT_EQ(permission->Version(), original->Version()) << "not marked changed";
    EXPECT_EQ(permission->Changed(), original->Changed()) << "not marked changed";
  }
  EXPECT_TRUE(copy.ChangeLog().IsEmpty());
  EXPECT_FALSE(copy.Modified());
}

// `bytes` with the UTF-16 form of `from` replaced by that of `to` (same length).
template <class Bytes>
bool ReplaceText(Bytes& bytes, const std::string& from, const std::string& to) {
  // Builds the little-endian UTF-16 form by following each byte with a zero, which gives the right
  // code units only for ASCII text. to[i] is read for every index of from, so to must be at least
  // as long.
  std::vector<uint8_t> wide_from;
  std::vector<uint8_t> wide_to;
  for (size_t i = 0; i < from.size(); ++i) {
    wide_from.insert(wide_from.end(), {static_cast<uint8_t>(from[i]), 0});
    wide_to.insert(wide_to.end(), {static_cast<uint8_t>(to[i]), 0});
  }
  // Only the first occurrence is replaced, in place, so the byte count stays the same.
  auto at = std::search(bytes.begin(), bytes.end(), wide_from.begin(), wide_from.end());
  if (at == bytes.end()) return false;
  std::copy(wide_to.begin(), wide_to.end(), at);
  return true;
}

// The harmless prefix "qqqq" is set and then patched to "../x" in the stored bytes, since
// SetFilePrefix itself refuses "../x".
TEST_F(RemoteWorkspaceStored, AStoredFilePrefixThatLeavesTheFolderIsRefusedOnLoad) {
  FPlan->SetFilePrefix("qqqq");
  std::string bytes = Binary(FWorkspace);
  ASSERT_TRUE(ReplaceText(bytes, "qqqq", "../x"));
  TTempFolder folder;
  const std::string file = folder.File("workspace.bin");
  WriteFileText(file, bytes);

  THalvernRemoteWorkspace target;
  // The target holds a user, so the check against before shows that a failed load leaves the
  // existing content in place.
  HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceUser>(target.Users(), "bleibt");
  const std::string before = Binary(target);
  EXPECT_THROW(target.LoadFromBinFile(file), EHalvernPersistentError);
  EXPECT_EQ(Binary(target), before) << "the workspace is unchanged";

  THalvernRemoteWorkspace fresh;
  // A refused load throws both from a file and from bytes in memory, and on an empty workspace
  // too.
  EXPECT_THROW(LoadBinary(fresh, bytes), EHalvernPersistentError);
}

TEST_F(RemoteWorkspaceStored, APlayedBackFilePrefixThatLeavesTheFolderIsAConflictAndUndone) {
  THalvernRemoteWorkspace other;
  LoadBinary(other, Binary(FWorkspace));
  other.ChangeLog().Activate();
  // The prefix is set through the setter so that a modification is recorded; its stored object
  // data is then patched the same way as the file above.
  other.FileSpace().FindDocument(FPlan->ID())->SetFilePrefix("qqqq");
  bool patched = false;
  for (int32_t i = 0; i < other.ChangeLog().OperationCount(); ++i) {
    auto* entry = dynamic_cast<THalvernDataModification*>(&other.ChangeLog().GetOperation(i));
    if (entry != nullptr && entry->ObjectID == FPlan->ID()) {
      patched = ReplaceText(entry->ObjectData, "qqqq", "../x");
    }
  }
  ASSERT_TRUE(patched);
  const std::string before = Binary(FWorkspace);
  const TGUID plan = FPlan->ID();  // the rollback reloads every object

  // The conflict names the document "Stundenplan" and the reason, and the whole playback is rolled
  // back.
  EXPECT_EQ(PlaybackConflict(other.ChangeLog(), FWorkspace),
            "\"Stundenplan\": unzulässiger Dateiname");
  EXPECT_EQ(Binary(FWorkspace), before);
  // The prefix is back to the fixture's empty value.
  EXPECT_EQ(FWorkspace.FileSpace().FindDocument(plan)->FilePrefix(), "");
}

}  // namespace
