// Deleting the files flagged removed: the entries go from the tree and the
// document files from the root folder, and nothing else on disk is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RemoteWorkspaceFixture.h"
#include "support/TempFolder.h"

namespace {

// Fixture: points the workspace's root folder at a temporary folder and writes a real file for
// FPlan, FAlt and the extra document "Bleibt". It also writes fremd.fpl, which no document owns,
// to show that processing touches only document files.
class RemoteWorkspaceRemovedFiles : public RemoteWorkspaceFixture {
 protected:
  RemoteWorkspaceRemovedFiles() {
    FWorkspace.SetRootFolder(FRoot.Path().string());
    FKeep =
        HalvernWorkspaceAddNamed<THalvernRemoteWorkspaceDocument>(FPlaene->Documents(), "Bleibt");
    for (THalvernRemoteWorkspaceDocument* document : {FPlan, FAlt, FKeep}) {
      document->SetFilePrefix("plan");
      document->SetFileExtension("fpl");
      // FileName is derived from the root folder, prefix, extension and the document's ID, so
      // prefix and extension must be set before the file is written.
      WriteFileText(document->FileName(), document->Name());
    }
    WriteFileText(FRoot.File("fremd.fpl"), "nicht aus dem Arbeitsbereich");
  }

  static bool Exists(const std::string& file_name) { return std::filesystem::exists(file_name); }

  TTempFolder FRoot;
  THalvernRemoteWorkspaceDocument* FKeep;
};

// The file names are read before processing, since FPlan and FAlt leave the tree.
TEST_F(RemoteWorkspaceRemovedFiles, FlaggedDocumentsAndFoldersGoWithTheirFiles) {
  const std::string plan = FPlan->FileName();
  const std::string alt = FAlt->FileName();
  const std::string keep = FKeep->FileName();
  FPlan->SetRemoved(true);
  FArchiv->SetRemoved(true);

  // false handles only entries flagged removed, together with the documents inside a removed
  // folder.
  FWorkspace.FileSpace().ProcessRemovedFiles(false);

  EXPECT_FALSE(Exists(plan));
  EXPECT_FALSE(Exists(alt)) << "a document of a removed folder, though not flagged itself";
  EXPECT_TRUE(Exists(keep));
  EXPECT_TRUE(Exists(FRoot.File("fremd.fpl")));
  ASSERT_EQ(FPlaene->Documents().Count(), 1);
  EXPECT_EQ(FPlaene->Documents().Item(0), FKeep);
  EXPECT_TRUE(FPlaene->Folders().IsEmpty());
  // 1 = "Pläne", which is not flagged.
  EXPECT_EQ(FWorkspace.FileSpace().Folders().Count(), 1) << "an unflagged folder stays";
}

TEST_F(RemoteWorkspaceRemovedFiles, RemoveAllEmptiesTheFolderAndAMissingFileIsNoError) {
  // FAlt's file is deleted beforehand, so processing must cope with a document whose file is
  // already gone.
  std::filesystem::remove(FAlt->FileName());
  const std::string keep = FKeep->FileName();

  // true removes every document and subfolder of FPlaene whether flagged or not.
  FPlaene->ProcessRemovedFiles(true);

  EXPECT_TRUE(FPlaene->Documents().IsEmpty());
  EXPECT_TRUE(FPlaene->Folders().IsEmpty());
  EXPECT_FALSE(Exists(keep));
  EXPECT_TRUE(Exists(FRoot.File("fremd.fpl")));
  EXPECT_EQ(FWorkspace.FileSpace().Folders().Count(), 1) << "the folder itself is its parent's";
}

TEST_F(RemoteWorkspaceRemovedFiles, DocumentsAndFoldersCanBeProcessedApart) {
  const std::string plan = FPlan->FileName();
  const std::string alt = FAlt->FileName();
  FPlan->SetRemoved(true);
  FArchiv->SetRemoved(true);

  // Only documents are handled here; the flagged FArchiv and FAlt's file must wait for
  // ProcessRemovedFolders.
  FPlaene->ProcessRemovedDocuments(false);
  EXPECT_FALSE(Exists(plan));
  EXPECT_EQ(FPlaene->Folders().Count(), 1) << "folders wait for their own call";
  EXPECT_TRUE(Exists(alt));

  FPlaene->ProcessRemovedFolders(false);
  EXPECT_TRUE(FPlaene->Folders().IsEmpty());
  EXPECT_FALSE(Exists(alt));
  EXPECT_EQ(FPlaene->Documents().Count(), 1);
}

}  // namespace
