// The numbers of the reference server's side of the conversation: command
// and status bytes, the services it answers and the caps on what a client
// may send.
#pragma once

#include <cstdint>

#include "server/RefStorageService.h"

// The log namespace of the server's own lines.
inline constexpr const char* kRefServerLogNamespace = "Ferulan.RefServer";

// The command bytes that open the exchanges; 0 ends the conversation.
inline constexpr uint8_t kRefCommandEnd = 0;
inline constexpr uint8_t kRefCommandLogin = 1;
inline constexpr uint8_t kRefCommandLogoff = 2;
inline constexpr uint8_t kRefCommandCall = 3;
inline constexpr uint8_t kRefCommandKeepAlive = 4;
inline constexpr uint8_t kRefCommandPing = 5;

// Status bytes of the exchanges.
inline constexpr uint8_t kRefStatusOk = 0;
inline constexpr uint8_t kRefStatusLoginRefused = 1;
inline constexpr uint8_t kRefStatusNoSuchService = 3;
inline constexpr uint8_t kRefStatusSessionUnknown = 4;
inline constexpr uint8_t kRefStatusClientTooOld = 6;
inline constexpr uint8_t kRefStatusServerTooOld = 7;

// The most UTF-16 code units of each login text (version, user name,
// password): 64 KiB on the wire. A longer one ends the connection.
inline constexpr int32_t kRefMaxLoginTextUnits = 32 * 1024;

// The storage service and its custom calls.
inline constexpr uint16_t kRefStorageService = 4;
inline constexpr uint16_t kRefCustomCall = 5;
inline constexpr uint16_t kRefCustomCallNB = 6;
// Room for the largest compressed body and the request's other values.
inline constexpr int64_t kRefMaxRequestBytes = kRefMaxCompressedBody + (int64_t{1} << 20);

// The ErrorCode of a call that failed inside the server.
inline constexpr uint16_t kRefInternalErrorCode = 1;
inline constexpr const char* kRefInternalErrorMessage = "Interner Fehler des Servers.";
