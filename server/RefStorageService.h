// The reference server's storage service for data storages: load (request
// 1), fetch the others' changes (2), store (3) and synchronise (4).
//
// Per file identifier the service keeps the stored storage (a file
// "<GUID>.storage" in its folder, the compressed stream as the clients send
// it, replaced atomically), a journal of the change logs it accepted with
// the session that sent each, and per session the generation of the file it
// loaded and how far into the journal it has seen. Storing a file anew
// starts a new generation with an empty journal: sessions of an older
// generation get code 4 until they load again. A synchronisation plays the
// client's log back on the server copy first; a conflict answers code 2 with
// the playback's message and changes nothing.
//
// Every entry the service accepts is stamped with the user of the session
// that sent it, so a conflict names who really changed the object. Sizes
// read from the wire are capped. All operations are safe on many threads;
// calls for one file run one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/HalvernDataChangeLog.h"
#include "data/HalvernDataStorage.h"
#include "foundation/HalvernGuid.h"
#include "foundation/HalvernSynchronization.h"
#include "foundation/HalvernThreadAnnotations.h"
#include "remote/HalvernClasses.h"

// The answer codes of the service besides success.
inline constexpr uint16_t kRefStorageUnknownFile = 1;
inline constexpr uint16_t kRefStorageConflict = 2;
inline constexpr uint16_t kRefStorageBadRequest = 3;
inline constexpr uint16_t kRefStorageOutOfSync = 4;
inline constexpr uint16_t kRefStorageUnknownRequest = 5;

// A compressed body may be at most this large, and inflate to at most this much.
inline constexpr int64_t kRefMaxCompressedBody = int64_t{64} << 20;
inline constexpr int64_t kRefMaxInflatedBody = int64_t{256} << 20;

// What one request may bring: a larger body is refused with code 3 before
// it is inflated, and inflating stops with code 3 at the second bound.
struct TRefStorageLimits {
  int64_t MaxCompressedBody = kRefMaxCompressedBody;
  int64_t MaxInflatedBody = kRefMaxInflatedBody;
};

class TRefStorageService {
 public:
  // A new, empty storage of the class the service keeps.
  using TStorageFactory = std::function<std::unique_ptr<THalvernDataStorage>()>;

  // Files are kept in `folder` (created when missing).
  TRefStorageService(std::string folder, TStorageFactory factory, TRefStorageLimits limits = {});

  // Stores `storage` as the file `file_id` unless that file exists.
  void StoreIfMissing(const TGUID& file_id, THalvernDataStorage& storage) HALVERN_EXCLUDES(FLock);

  // The files the service keeps an entry for: those stored or used since it started.
  size_t FileCount() HALVERN_EXCLUDES(FLock);

  // Whether the service answers this request identifier (1 to 4).
  static bool Serves(uint16_t request_id);
  // Answers one request of `session`, whose user is `user_name`. Refusals
  // become the response's ErrorCode and message; never raises for them.
  void Answer(const TGUID& session, const std::string& user_name, THalvernRemoteRequest& request,
              THalvernRemoteResponse& response) HALVERN_EXCLUDES(FLock);

 private:
  struct TJournalEntry {
    TGUID Session;
    std::unique_ptr<THalvernDataChangeLog> Log;
  };
  struct TSeen {
    uint64_t Generation = 0;
    size_t Position = 0;
  };
  // One file's state; the requests of one file run one at a time, those
  // of different files side by side.
  struct TFile {
    THalvernStdMutex Lock;
    // Null until the file is stored (or read from the folder).
    std::unique_ptr<THalvernDataStorage> Storage HALVERN_GUARDED_BY(Lock);
    // Storage's compressed form as last written, which a load sends as it is.
    std::string Zipped HALVERN_GUARDED_BY(Lock);
    uint64_t Generation HALVERN_GUARDED_BY(Lock) = 1;
    std::vector<TJournalEntry> Journal HALVERN_GUARDED_BY(Lock);
    std::unordered_map<TGUID, TSeen, TGUIDHash> Seen HALVERN_GUARDED_BY(Lock);
  };

  // The entry of `file_id`, made when missing; only for storing.
  TFile& FileOf(const TGUID& file_id) HALVERN_EXCLUDES(FLock);
  // The entry of a file that is stored, here or in the folder; nothing for
  // any other identifier, and then no entry is made.
  TFile* KnownFile(const TGUID& file_id) HALVERN_EXCLUDES(FLock);
  std::string PathOf(const TGUID& file_id) const;
  // The file's storage as last stored; raises when there is none.
  THalvernDataStorage& StoredStorage(TFile& file, const TGUID& file_id) HALVERN_REQUIRES(file.Lock);
  void Load(TFile& file, const TGUID& file_id, const TGUID& session,
            THalvernRemoteResponse& response) HALVERN_REQUIRES(file.Lock);
  void Store(const TGUID& file_id, const TGUID& session, THalvernRemoteParamsQueue& params)
      HALVERN_EXCLUDES(FLock);
  void Synchronize(TFile& file, const TGUID& file_id, const TGUID& session,
                   const std::string& user_name, THalvernRemoteParamsQueue* params,
                   THalvernRemoteResponse& response) HALVERN_REQUIRES(file.Lock);
  // Writes the storage's compressed form to the file of `file_id`; returns the bytes.
  std::string Save(THalvernDataStorage& storage, const TGUID& file_id);

  std::string FFolder;
  TStorageFactory FFactory;
  TRefStorageLimits FLimits;
  // Guards the table, not the files: each has a lock of its own.
  THalvernStdMutex FLock;
  // Entries are made only for stored files, and never removed.
  std::unordered_map<TGUID, std::unique_ptr<TFile>, TGUIDHash> FFiles HALVERN_GUARDED_BY(FLock);
};
