// Storage files: atomic saves, daily backups, the fallback file, loads that
// fail, snapshots, and the background saver next to a writing thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "SampleData.h"
#include "support/FileSizeLimit.h"
#include "support/TempFolder.h"

namespace {

// A storage whose fallback file lies in a folder given by the test.
class TFallbackStorage : public THalvernSampleStorage {
 public:
  // Keeps the fallback path from the test, so each test can point it into its own temporary
  // folder.
  explicit TFallbackStorage(std::string fallback) : FFallback(std::move(fallback)) {}
  // LoadFromFile reads this path when the requested file is missing, as the fallback test shows.
  std::string GetFallbackFileName() const override { return FFallback; }
  // Returns the same subclass with the same fallback path, so a fresh storage made through this
  // hook keeps the test's path.
  std::unique_ptr<THalvernDataStorage> NewEmpty() const override {
    return std::make_unique<TFallbackStorage>(FFallback);
  }

 private:
  std::string FFallback;
};

// Lists only the top level of `folder`; subfolders appear as plain names.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted before they are compared with
  // a vector.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DataStorageFiles, SaveAndLoadInBothFormats) {
  TTempFolder folder;
  // The same round trip runs once per format.
  for (THalvernDataFileFormat format : {ffXML, ffBinary}) {
    THalvernSampleStorage storage;
    storage.SetFileFormat(format);
    AddLesson(*AddTeacher(storage, "T"), "Maths");
    AddRoom(storage, "R");
    // The binary file goes into a subfolder that does not exist yet, so SaveToFile must create
    // missing folders.
    const std::string file = folder.File(format == ffXML ? "plan.xml" : "sub/plan.bin");
    storage.SaveToFile(file);
    // A successful save clears Modified.
    EXPECT_FALSE(storage.Modified());
    THalvernSampleStorage loaded;
    loaded.SetFileFormat(format);
    loaded.LoadFromFile(file, std::chrono::milliseconds(500));
    // After loading, the storage's file name is the path it was loaded from.
    EXPECT_EQ(loaded.FileName(), file);
    EXPECT_EQ(loaded.Rooms().Count(), 1);
    // The lesson nested under the teacher has to survive the round trip as well.
    EXPECT_EQ(static_cast<THalvernSampleTeacher*>(loaded.Teachers().Item(0))->Lessons().Count(), 1);
  }
}

TEST(DataStorageFiles, TwoSavesOnOneDayKeepOneBackupOfTheStateBefore) {
  TTempFolder folder;
  const std::string file = folder.File("plan.xml");
  THalvernSampleStorage storage;
  AddRoom(storage, "before");
  // The first save runs without backups, so it makes no backup file; `before` holds the state the
  // later backup must keep.
  storage.SaveToFile(file);
  const std::string before = ReadFileText(file);
  storage.SetCreateBackups(true);
  AddRoom(storage, "first");
  // The first backup-enabled save of the day copies the file as it was, that is `before`, into the
  // dated backup.
  storage.SaveToFile(file);
  AddRoom(storage, "second");
  // A second save on the same day does not overwrite that backup; it still holds the state before
  // the first of them.
  storage.SaveToFile(file);
  const std::string backup = storage.BackupFileName();
  // The backup name drops the extension and adds the date as yyyy-mm-dd and ".backup", in the same
  // folder.
  EXPECT_EQ(backup, folder.File("plan." + FormatDateTime("yyyy-mm-dd", Date()) + ".backup"));
  // Exactly the backup and the file remain, so no temporary file is left over.
  EXPECT_EQ(
      FilesIn(folder.Path()),
      (std::vector<std::string>{std::filesystem::path(backup).filename().string(), "plan.xml"}));
  EXPECT_EQ(ReadFileText(backup), before);
  EXPECT_NE(ReadFileText(file).find("second"), std::string::npos);
}

TEST(DataStorageFiles, SaveStoppedByTheFileSizeLimitKeepsTheOldFile) {
  TTempFolder folder;
  const std::string file = folder.File("plan.xml");
  THalvernSampleStorage storage;
  AddRoom(storage, "small");
  storage.SaveToFile(file);
  const std::string before = ReadFileText(file);
  // Two thousand rooms make the next save larger than the limit allows, while the one-room save
  // above was made before any limit existed.
  for (int i = 0; i < 2000; ++i) AddRoom(storage, "room number " + std::to_string(i));
  {
    // The limit lives only inside this block, so the reads below run without it.
    TFileSizeLimit limit(16384);
    EXPECT_THROW(storage.SaveToFile(file), EHalvernWin32Error);
  }
  // The failed save leaves the previous content intact and no temporary file next to it.
  EXPECT_EQ(ReadFileText(file), before);
  EXPECT_EQ(FilesIn(folder.Path()), std::vector<std::string>{"plan.xml"});
  // Modified stays set because nothing was saved.
  EXPECT_TRUE(storage.Modified());
}

TEST(DataStorageFiles, MissingFileLoadsTheFallbackUnderTheRequestedName) {
  TTempFolder folder;
  THalvernSampleStorage original;
  AddRoom(original, "from fallback");
  original.SaveToFile(folder.File("default.xml"));
  // The fallback path points at the file saved just above.
  TFallbackStorage storage(folder.File("default.xml"));
  // mine.xml does not exist, so the fallback's content is loaded, but under the requested name.
  storage.LoadFromFile(folder.File("mine.xml"));
  EXPECT_EQ(storage.FileName(), folder.File("mine.xml"));
  ASSERT_EQ(storage.Rooms().Count(), 1);
  EXPECT_EQ(static_cast<THalvernSampleRoom*>(storage.Rooms().Item(0))->Name(), "from fallback");
  // Neither file: nothing happens.
  TFallbackStorage nothing(folder.File("none.xml"));
  // When neither the requested nor the fallback file exists, the load does nothing: no exception,
  // and the name stays empty.
  nothing.LoadFromFile(folder.File("other.xml"));
  EXPECT_EQ(nothing.FileName(), "");
}

TEST(DataStorageFiles, FailedLoadLeavesTheStorageAsItWas) {
  TTempFolder folder;
  THalvernSampleStorage storage;
  AddRoom(storage, "kept");
  storage.SaveToFile(folder.File("good.xml"));
  AddRoom(storage, "unsaved");
  storage.ChangeLog().Activate();
  // The log now holds entries that a failed load must keep.
  AddRoom(storage, "logged");
  // A binary image of the content, so "as it was" can be compared exactly.
  const std::string before = Binary(storage);
  const int32_t entries = storage.ChangeLog().OperationCount();
  // Well-formed, but the second room lacks its ID half-way through.
  WriteFileText(folder.File("bad.xml"),
                "<Storage><Rooms><Items><Item Class=\"THalvernSampleRoom\" "
                "ID=\"{00000000-0000-0000-0000-000000000001}\"/><Item "
                "Class=\"THalvernSampleRoom\"/></Items></Rooms></Storage>");
  // The first item reads fine and the second lacks its ID, so the failure hits in the middle of a
  // load; none of what was read may reach the storage.
  EXPECT_THROW(storage.LoadFromFile(folder.File("bad.xml")), EHalvernPersistentError);
  EXPECT_EQ(Binary(storage), before);
  // The file name, Modified and the log count are all unchanged as well.
  EXPECT_EQ(storage.FileName(), folder.File("good.xml"));
  EXPECT_TRUE(storage.Modified());
  EXPECT_EQ(storage.ChangeLog().OperationCount(), entries);
}

TEST(DataStorageFiles, SnapshotFileHoldsStorageAndLog) {
  TTempFolder folder;
  THalvernSampleStorage storage;
  // Only the name is set, nothing is saved; the snapshot derives its own file name from it.
  storage.SetFileName(folder.File("plan.xml"));
  AddRoom(storage, "R");
  storage.ChangeLog().Activate();
  AddRoom(storage, "logged");
  THalvernDataSnapshot snapshot(storage);
  // The snapshot's name is the storage file name followed by the snapshot's ID and ".snapshot".
  EXPECT_EQ(snapshot.FileName(),
            folder.File("plan.xml") + "." + snapshot.ID().ToString() + ".snapshot");
  snapshot.SaveToFile();
  const std::string saved = Binary(storage);
  storage.Clear();
  // Both content and log are emptied, so the load below has to restore both.
  storage.ChangeLog().Clear();
  snapshot.LoadFromFile();
  EXPECT_EQ(Binary(storage), saved);
  // Two entries, the ones that adding "logged" left after the log was activated.
  EXPECT_EQ(storage.ChangeLog().OperationCount(), 2);
  snapshot.DeleteFile();
  EXPECT_FALSE(std::filesystem::exists(snapshot.FileName()));
}

TEST(DataStorageFiles, NewFileEmptiesEverything) {
  THalvernSampleStorage storage;
  storage.SetFileName("x.xml");
  AddRoom(storage, "R");
  storage.ChangeLog().Activate();
  AddRoom(storage, "S");
  // NewFile clears the content, the file name, Modified and the log together.
  storage.NewFile();
  EXPECT_TRUE(storage.Rooms().IsEmpty());
  EXPECT_EQ(storage.FileName(), "");
  EXPECT_FALSE(storage.Modified());
  EXPECT_TRUE(storage.ChangeLog().IsEmpty());
}

TEST(DataStorageBackgroundSaver, SavesWhileAnotherThreadWrites) {
  TTempFolder folder;
  THalvernSampleStorage storage;
  storage.SetFileName(folder.File("plan.xml"));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      // Each edit is wrapped in BeginWrite and EndWrite while the saver runs on its own thread.
      storage.BeginWrite();
      AddRoom(storage, "room" + std::to_string(i));
      // Caps the list at about fifty rooms, so the saved file stays small however long the writer
      // runs.
      if (storage.Rooms().Count() > 50) storage.Rooms().Delete(0);
      storage.EndWrite();
    }
  });
  storage.StartBackgroundSaver();
  EXPECT_TRUE(storage.BackgroundSaver());
  for (int round = 1; round <= 2; ++round) {
    // Each round waits until the saver reports that many completed rounds, so two whole saves
    // finish after the signals.
    storage.SignalBackgroundSaver();
    while (storage.BackgroundSaveRounds() < round) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  stop = true;
  // The writer is stopped and joined before the saver is stopped.
  writer.join();
  storage.StopBackgroundSaver();
  EXPECT_FALSE(storage.BackgroundSaver());
  THalvernSampleStorage loaded;
  loaded.LoadFromFile(folder.File("plan.xml"));
  // The saved file must load and hold rooms.
  EXPECT_GT(loaded.Rooms().Count(), 0);
}

}  // namespace

namespace {

TEST(DataStorageHeldFile, OpenStoreAndShareModes) {
  TTempFolder folder;
  const std::string file = folder.File("plan.xml");
  THalvernSampleStorage writer;
  AddRoom(writer, "first");
  writer.StoreFile(file, true);
  EXPECT_TRUE(writer.FileIsOpen());
  EXPECT_FALSE(writer.FileIsReadOnly());
  EXPECT_EQ(writer.FileName(), file);
  // A second reader-writer is refused write access and falls back to reading.
  THalvernSampleStorage reader;
  // The writer holds the file, so write access is refused and the open falls back to read-only.
  reader.OpenFile(file, false);
  EXPECT_TRUE(reader.FileIsOpen());
  EXPECT_TRUE(reader.FileIsReadOnly());
  EXPECT_EQ(reader.Rooms().Count(), 1);
  AddRoom(writer, "second");
  // With no arguments, StoreFile writes to the held file and clears Modified.
  writer.StoreFile();
  EXPECT_FALSE(writer.Modified());
  reader.CloseFile();
  // A new read-only open sees the room stored by the second store.
  reader.OpenFile(file, true);
  EXPECT_EQ(reader.Rooms().Count(), 2);
  // Saving under a held file replaces it and keeps holding the new one.
  AddRoom(writer, "third");
  // While a file is held, the name given to SaveToFile is not used: the held file is replaced, and
  // the new one stays held.
  writer.SaveToFile("ignored.xml");
  EXPECT_EQ(writer.FileName(), file);
  EXPECT_TRUE(writer.FileIsOpen());
  AddRoom(writer, "fourth");
  writer.StoreFile();
  THalvernSampleStorage check;
  check.LoadFromFile(file);
  // All four rooms reach the held file through the save and the store.
  EXPECT_EQ(check.Rooms().Count(), 4);
}

TEST(DataStorageHeldFile, StoreStoppedByTheFileSizeLimitKeepsTheOldContent) {
  TTempFolder folder;
  const std::string file = folder.File("plan.xml");
  THalvernSampleStorage storage;
  AddRoom(storage, "small");
  storage.StoreFile(file, true);
  const std::string before = ReadFileText(file);
  for (int i = 0; i < 2000; ++i) AddRoom(storage, "room number " + std::to_string(i));
  {
    TFileSizeLimit limit(16384);
    // A store that exceeds the limit throws and leaves the held file's old content.
    EXPECT_THROW(storage.StoreFile(), EHalvernWin32Error);
  }
  EXPECT_EQ(ReadFileText(file), before);
}

// A storage whose serialising fails while `FailToWrite` is set.
class TUnwritableStorage : public THalvernSampleStorage {
 public:
  bool FailToWrite = false;
  // Throws before the base writes anything, so serialising fails at the start.
  void WriteProperties(THalvernDataObjectWriter& writer) override {
    if (FailToWrite) throw EHalvernPersistentError("cannot write");
    THalvernSampleStorage::WriteProperties(writer);
  }
};

// A save that fails before the file is replaced (its folder cannot be made,
// the backup cannot be made, the storage cannot be serialised) leaves the
// storage holding its file, in the mode it held it.
TEST(DataStorageHeldFile, FailedSaveKeepsHoldingTheFile) {
  struct TCase {
    const char* Name;
    // Makes the next save fail; `file` is the held file.
    std::function<void(TUnwritableStorage& storage, const std::string& file)> Break;
    // Undoes it; false when the file cannot be written again.
    std::function<bool(TUnwritableStorage& storage, const std::string& file)> Mend;
  };
  const std::vector<TCase> cases{
      {"the folder cannot be made",
       [](TUnwritableStorage&, const std::string& file) {
         // The held file and its folder vanish, and a plain file takes the
         // folder's name.
         const std::filesystem::path folder = std::filesystem::path(file).parent_path();
         // The folder can only be removed once it is empty, so the file goes first; the plain file
         // then blocks creating the folder again.
         std::filesystem::remove(file);
         std::filesystem::remove(folder);
         WriteFileText(folder.string(), "not a folder");
       },
       [](TUnwritableStorage&, const std::string&) { return false; }},
      {"the backup cannot be made",
       [](TUnwritableStorage& storage, const std::string&) {
         storage.SetCreateBackups(true);
         // A link into nowhere: neither a hard link nor a copy can take its name.
         std::filesystem::create_symlink("missing/folder/backup", storage.BackupFileName());
       },
       [](TUnwritableStorage& storage, const std::string&) {
         // Removes the link itself; std::filesystem::remove does not follow it.
         std::filesystem::remove(storage.BackupFileName());
         storage.SetCreateBackups(false);
         return true;
       }},
      {"the storage cannot be serialised",
       [](TUnwritableStorage& storage, const std::string&) { storage.FailToWrite = true; },
       [](TUnwritableStorage& storage, const std::string&) {
         storage.FailToWrite = false;
         return true;
       }},
  };
  for (const TCase& c : cases) {
    // Every way of failing is tried with the file held both read-write and read-only.
    for (const bool read_only : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (read_only ? ", held read-only" : ", held read-write"));
      TTempFolder folder;
      // The subfolder exists so that the first case can replace it with a plain file.
      const std::string file = folder.File("plans/plan.xml");
      TUnwritableStorage storage;
      AddRoom(storage, "saved");
      storage.SaveToFile(file);
      storage.OpenFile(file, read_only);
      ASSERT_TRUE(storage.FileIsOpen());
      AddRoom(storage, "unsaved");
      c.Break(storage, file);

      // Saved under another name; EHalvernException covers the errors of all three cases.
      EXPECT_THROW(storage.SaveToFile(folder.File("other.xml")), EHalvernException);

      EXPECT_TRUE(storage.FileIsOpen());
      EXPECT_EQ(storage.FileIsReadOnly(), read_only);
      EXPECT_EQ(storage.FileName(), file);
      EXPECT_TRUE(storage.Modified());
      // No file of the new name may be left behind.
      EXPECT_FALSE(std::filesystem::exists(folder.File("other.xml")));
      // A store is tried only when the case could be undone and the file is held read-write.
      if (!c.Mend(storage, file) || read_only) continue;
      // The file held is the file of that name: a store reaches it.
      storage.StoreFile();
      EXPECT_NE(ReadFileText(file).find("unsaved"), std::string::npos);
    }
  }
}

TEST(DataStorageHeldFile, ExclusiveOpenOfABrokenFileReportsNothing) {
  TTempFolder folder;
  // Truncated XML that cannot be loaded.
  WriteFileText(folder.File("broken.xml"), "<Storage><Rooms>");
  THalvernSampleStorage storage;
  // No exception is expected: the broken file is simply not held, and Modified stays clear.
  storage.OpenFileExclusive(folder.File("broken.xml"));
  EXPECT_FALSE(storage.FileIsOpen());
  EXPECT_FALSE(storage.Modified());
  // Opening a missing file also throws nothing and holds nothing.
  storage.OpenFile(folder.File("missing.xml"), false);
  EXPECT_FALSE(storage.FileIsOpen());
}

}  // namespace
