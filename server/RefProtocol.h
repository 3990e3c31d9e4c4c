// The numbers of the reference server's side of the conversation: its names
// for the command and status bytes, the services it answers and the caps on
// what a client may send.
#pragma once

#include <cstdint>

#include "remote/HalvernRemoteProtocol.h"
#include "remote/HalvernRemoteStorageServiceProxy.h"
#include "server/RefStorageService.h"

// The log namespace of the server's own lines.
inline constexpr const char* kRefServerLogNamespace = "Ferulan.RefServer";

// The server's names for the command and status bytes of the conversation,
// which remote/HalvernRemoteProtocol.h defines for client and server alike.
inline constexpr uint8_t kRefCommandEnd = cmdEnd;
inline constexpr uint8_t kRefCommandLogin = cmdLogin;
inline constexpr uint8_t kRefCommandLogoff = cmdLogoff;
inline constexpr uint8_t kRefCommandCall = cmdCall;
inline constexpr uint8_t kRefCommandKeepAlive = cmdKeepAlive;
inline constexpr uint8_t kRefCommandPing = cmdPing;

inline constexpr uint8_t kRefStatusOk = kHalvernStatusOk;
inline constexpr uint8_t kRefStatusLoginRefused = kHalvernStatusLoginRefused;
inline constexpr uint8_t kRefStatusNoSuchService = kHalvernStatusNoSuchService;
inline constexpr uint8_t kRefStatusSessionUnknown = kHalvernStatusSessionUnknown;
inline constexpr uint8_t kRefStatusClientTooOld = kHalvernStatusClientTooOld;
inline constexpr uint8_t kRefStatusServerTooOld = kHalvernStatusServerTooOld;

// The most UTF-16 code units of each login text (version, user name,
// password): 64 KiB on the wire. A longer one ends the connection.
inline constexpr int32_t kRefMaxLoginTextUnits = 32 * 1024;

// The storage service and its custom calls, numbered as its proxy numbers them.
inline constexpr uint16_t kRefStorageService = THalvernRemoteStorageServiceProxy::kStorageServiceID;
inline constexpr uint16_t kRefCustomCall = THalvernRemoteStorageServiceProxy::ridCustomCall;
inline constexpr uint16_t kRefCustomCallNB = THalvernRemoteStorageServiceProxy::ridCustomCallNB;
// Room for the largest compressed body and the request's other values.
inline constexpr int64_t kRefMaxRequestBytes = kRefMaxCompressedBody + (int64_t{1} << 20);

// The ErrorCode of a call that failed inside the server.
inline constexpr uint16_t kRefInternalErrorCode = 1;
inline constexpr const char* kRefInternalErrorMessage = "Interner Fehler des Servers.";
