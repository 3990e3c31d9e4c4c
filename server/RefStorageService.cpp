/*
 * Answers the storage requests on data storages kept as zipped files, one per file GUID, in one
 * folder. Each file gets a TFile entry under the service lock, and the entry's own Lock serialises
 * the work on that file, so work on different files proceeds at once. A store replaces the file,
 * raises its Generation and clears the journal and every session's Seen mark. After that, sessions
 * exchange change logs through the journal, and each remembers the generation and journal position
 * it has reached. A session whose generation no longer matches is told to reload, and every
 * ERefServiceError becomes a refusal in the response.
 */
#include "server/RefStorageService.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"
#include "foundation/HalvernWholeFile.h"
#include "foundation/HalvernZipStream.h"
#include "remote/HalvernProxyScopes.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "server/RefPageService.h"

namespace {

// The request's Binary, within the size cap.
std::unique_ptr<THalvernMemoryStream> PopBody(THalvernRemoteParamsQueue& params,
                                              const TRefStorageLimits& limits) {
  std::unique_ptr<THalvernMemoryStream> body;
  try {
    // An exception from PopBinary is swallowed here, so a missing or malformed binary is reported
    // as a bad request.
    body.reset(params.PopBinary());
  } catch (const std::exception&) {
  }
  if (!body) {
    throw ERefServiceError(kRefStorageBadRequest, "Die Anfrage enthält keine Daten.");
  }
  // The compressed size is checked before anything is inflated; MaxInflatedBody bounds the
  // inflated size later.
  if (body->Size() > limits.MaxCompressedBody) {
    throw ERefServiceError(kRefStorageBadRequest, "Die Daten sind zu groß.");
  }
  body->SetPosition(0);
  return body;
}

std::unique_ptr<THalvernDataChangeLog> ReadChangeLog(TStream& body,
                                                     const TRefStorageLimits& limits) {
  auto log = std::make_unique<THalvernDataChangeLog>();
  try {
    // The decompressor stops at MaxInflatedBody; its read-limit error is caught before the general
    // handler so that it gets the size message.
    THalvernZDecompressionStream zip(body);
    zip.SetMaxOutput(limits.MaxInflatedBody);
    THalvernStreamReader reader(zip);
    reader.ReadObjectProperties(*log);
  } catch (const EHalvernReadLimitError&) {
    throw ERefServiceError(kRefStorageBadRequest, "Die Daten sind zu groß.");
  } catch (const std::exception& error) {
    throw ERefServiceError(kRefStorageBadRequest,
                           std::string("Die Änderungsliste ist nicht lesbar: ") + error.what());
  }
  return log;
}

[[noreturn]] void UnknownFile(const TGUID& file_id) {
  throw ERefServiceError(kRefStorageUnknownFile,
                         "Die Datei " + file_id.ToString() + " ist nicht bekannt.");
}

[[noreturn]] void OutOfSync() {
  throw ERefServiceError(
      kRefStorageOutOfSync,
      "Die Datei wurde auf dem Server neu gespeichert. Bitte laden Sie sie neu.");
}

// The requests of the storage service, numbered as its proxy sends them.
using TRequests = THalvernRemoteStorageServiceProxy;

}  // namespace

TRefStorageService::TRefStorageService(std::string folder, TStorageFactory factory,
                                       TRefStorageLimits limits)
    : FFolder(std::move(folder)), FFactory(std::move(factory)), FLimits(limits) {}

bool TRefStorageService::Serves(uint16_t request_id) {
  // Relies on the proxy numbering load first and synchronize last; a request between them reaches
  // Synchronize without a body and only fetches the other sessions' changes.
  return request_id >= TRequests::ridLoad && request_id <= TRequests::ridSynchronize;
}

std::string TRefStorageService::PathOf(const TGUID& file_id) const {
  return (std::filesystem::path(FFolder) / (file_id.ToString() + ".storage")).string();
}

TRefStorageService::TFile& TRefStorageService::FileOf(const TGUID& file_id) {
  THalvernLockGuard guard(FLock);
  // operator[] inserts an empty pointer on first sight. The TFile itself lives on the heap, so the
  // returned reference stays valid after the service lock is released.
  std::unique_ptr<TFile>& file = FFiles[file_id];
  if (!file) file = std::make_unique<TFile>();
  return *file;
}

TRefStorageService::TFile* TRefStorageService::KnownFile(const TGUID& file_id) {
  THalvernLockGuard guard(FLock);
  const auto known = FFiles.find(file_id);
  if (known != FFiles.end()) return known->second.get();
  // A file stored before the server started gets its entry on first use.
  std::error_code unreadable;
  // An error while checking counts as an absent file.
  if (!std::filesystem::exists(PathOf(file_id), unreadable)) return nullptr;
  return FFiles.emplace(file_id, std::make_unique<TFile>()).first->second.get();
}

size_t TRefStorageService::FileCount() {
  THalvernLockGuard guard(FLock);
  return FFiles.size();
}

void TRefStorageService::Answer(const TGUID& session, const std::string& user_name,
                                THalvernRemoteRequest& request, THalvernRemoteResponse& response) {
  try {
    THalvernRemoteParamsQueue& params = request.ParamsQueue();
    TGUID file_id;
    try {
      // The file identifier is read before the request number is checked, so a request without one
      // is refused as naming no file, even when its number is unknown.
      file_id = params.PopGuid();
    } catch (const std::exception&) {
      throw ERefServiceError(kRefStorageBadRequest, "Die Anfrage nennt keine Datei.");
    }
    if (!Serves(request.ID())) {
      throw ERefServiceError(kRefStorageUnknownRequest,
                             "Die Anfrage " + std::to_string(request.ID()) + " ist nicht bekannt.");
    }
    // Only a store makes a file known; asking about any other identifier
    // leaves no trace, so that clients cannot fill the table.
    if (request.ID() == TRequests::ridStore) {
      Store(file_id, session, params);
      return;
    }
    TFile* file = KnownFile(file_id);
    // A load of an unknown file is told that the file is unknown, while the other requests are
    // told they are out of sync and must load again.
    if (file == nullptr && request.ID() == TRequests::ridLoad) UnknownFile(file_id);
    if (file == nullptr) OutOfSync();
    // From here on only this file's lock is held, including while the file is written to disk.
    THalvernLockGuard guard(file->Lock);
    if (request.ID() == TRequests::ridLoad) {
      Load(*file, file_id, session, response);
    } else {
      Synchronize(*file, file_id, session, user_name,
                  request.ID() == TRequests::ridSynchronize ? &params : nullptr, response);
    }
  } catch (const ERefServiceError& error) {
    // Other exceptions, such as a failed write in Save, leave Answer uncaught.
    RefRefuse(response, error.ErrorCode(), error.what());
  }
}

void TRefStorageService::StoreIfMissing(const TGUID& file_id, THalvernDataStorage& storage) {
  // Writes `storage` only when neither memory nor disk holds this file, though the entry is made
  // either way. Storage stays empty, so the first load reads the file back and fills Zipped.
  TFile& file = FileOf(file_id);
  THalvernLockGuard guard(file.Lock);
  if (file.Storage || std::filesystem::exists(PathOf(file_id))) return;
  Save(storage, file_id);
}

THalvernDataStorage& TRefStorageService::StoredStorage(TFile& file, const TGUID& file_id) {
  if (file.Storage) return *file.Storage;
  std::string bytes;
  // When ReadWholeFile reports an error, the file counts as unknown.
  if (ReadWholeFile(PathOf(file_id), bytes)) UnknownFile(file_id);
  std::unique_ptr<THalvernDataStorage> storage = FFactory();
  THalvernBufferStream stream(bytes.data(), static_cast<int64_t>(bytes.size()));
  storage->LoadFromZIPStream(stream, FLimits.MaxInflatedBody);
  // Storage and Zipped are set only after a successful load, so a failed parse leaves Storage
  // empty for the next try. Zipped keeps the exact bytes that Load sends.
  file.Storage = std::move(storage);
  file.Zipped = std::move(bytes);
  return *file.Storage;
}

void TRefStorageService::Load(TFile& file, const TGUID& file_id, const TGUID& session,
                              THalvernRemoteResponse& response) {
  StoredStorage(file, file_id);
  auto stream = std::make_unique<THalvernMemoryStream>();
  stream->WriteBuffer(file.Zipped.data(), static_cast<int32_t>(file.Zipped.size()));
  response.ParamsQueue().PushBinary(stream.release(), true);
  // The session starts at the end of the current generation's journal, so its next synchronize
  // returns only changes made after this load.
  file.Seen[session] = {file.Generation, file.Journal.size()};
}

void TRefStorageService::Store(const TGUID& file_id, const TGUID& session,
                               THalvernRemoteParamsQueue& params) {
  // The body is read before the file gets an entry: a refused store leaves none.
  const std::unique_ptr<THalvernMemoryStream> body = PopBody(params, FLimits);
  // The body is parsed before the file lock is taken, so a slow or refused parse holds no file
  // lock.
  std::unique_ptr<THalvernDataStorage> storage = FFactory();
  try {
    storage->LoadFromZIPStream(*body, FLimits.MaxInflatedBody);
  } catch (const std::exception& error) {
    throw ERefServiceError(kRefStorageBadRequest,
                           std::string("Die Datenmenge ist nicht lesbar: ") + error.what());
  }
  TFile& file = FileOf(file_id);
  THalvernLockGuard guard(file.Lock);
  file.Zipped = Save(*storage, file_id);
  file.Storage = std::move(storage);
  ++file.Generation;
  file.Journal.clear();
  // Every other session loses its mark and is out of sync until it loads again. The storing
  // session starts at position 0 of the new generation; for example, generation 2 becomes 3 with
  // an empty journal.
  file.Seen.clear();
  file.Seen[session] = {file.Generation, 0};
}

void TRefStorageService::Synchronize(TFile& file, const TGUID& file_id, const TGUID& session,
                                     const std::string& user_name,
                                     THalvernRemoteParamsQueue* params,
                                     THalvernRemoteResponse& response) {
  const auto seen = file.Seen.find(session);
  if (seen == file.Seen.end() || seen->second.Generation != file.Generation) OutOfSync();
  THalvernDataStorage& storage = StoredStorage(file, file_id);
  if (params != nullptr) {
    std::unique_ptr<THalvernDataChangeLog> log = ReadChangeLog(*PopBody(*params, FLimits), FLimits);
    // Each operation is stamped with the session's user name, whatever the client put there.
    for (int32_t i = 0; i < log->OperationCount(); ++i) log->GetOperation(i).UserName = user_name;
    try {
      log->Playback(storage);
    } catch (const EHalvernDataConflict& conflict) {
      throw ERefServiceError(kRefStorageConflict, conflict.what());
    }
    try {
      file.Zipped = Save(storage, file_id);
    } catch (...) {
      // The copy in memory is ahead of the file now: forget it, and let
      // every session load what the file holds.
      file.Storage.reset();
      ++file.Generation;
      throw;
    }
    // The entry remembers its session, so it is never sent back to that session.
    file.Journal.push_back({session, std::move(log)});
  }
  // The entries of the other sessions this one has not seen yet.
  THalvernDataChangeLog others;
  // Example: with Position 3 and a journal of six entries, the sixth being this session's own,
  // just added, entries 4 and 5 go out and Position becomes 6.
  for (size_t i = seen->second.Position; i < file.Journal.size(); ++i) {
    if (file.Journal[i].Session != session) others.Add(file.Journal[i].Log.get());
  }
  seen->second.Position = file.Journal.size();
  response.ParamsQueue().PushBinary(halvern_proxy::ZippedChangeLog(others).release(), true);
}

std::string TRefStorageService::Save(THalvernDataStorage& storage, const TGUID& file_id) {
  THalvernMemoryStream stream;
  storage.SaveToZIPStream(stream);
  std::string bytes(stream.View());
  std::filesystem::create_directories(FFolder);
  // The file is replaced with owner-only read and write permissions. The zipped bytes are returned
  // so that the caller can cache them as Zipped.
  if (const std::error_code error = ReplaceWholeFile(PathOf(file_id), bytes, S_IRUSR | S_IWUSR)) {
    throw EHalvernException("Die Datei " + PathOf(file_id) +
                            " lässt sich nicht schreiben: " + error.message());
  }
  return bytes;
}
