// The numbers of the remote-call conversation that the client and the
// central server share: the command byte that opens each exchange, the
// status bytes of the server's answers, and the client version that a login
// announces.
//
// A conversation is a run of exchanges on one connection. Each opens with a
// command byte: login (the client version, the user name and the password
// follow), logoff, call and keep-alive (the session GUID follows) and ping;
// the byte 0 ends the conversation. The server answers each with a status
// byte, and a call whose first status is 0 sends its request and gets a
// second status before the response.
#pragma once

#include <cstdint>

// The command bytes that open the exchanges; cmdEnd ends the conversation.
enum THalvernRemoteCommand : uint8_t {
  cmdEnd = 0,
  cmdLogin = 1,
  cmdLogoff = 2,
  cmdCall = 3,
  cmdKeepAlive = 4,
  cmdPing = 5
};

// The status bytes of the server's answers.
inline constexpr uint8_t kHalvernStatusOk = 0;
// A login with a user name or password that the server does not accept; a
// client takes every status but 0, 6 and 7 as such a refusal.
inline constexpr uint8_t kHalvernStatusLoginRefused = 1;
// A call to a service the server does not have.
inline constexpr uint8_t kHalvernStatusNoSuchService = 3;
// A session the server does not know (any more): the client logs in again
// and sends the call once more.
inline constexpr uint8_t kHalvernStatusSessionUnknown = 4;
// The login's client version is older than the server accepts.
inline constexpr uint8_t kHalvernStatusClientTooOld = 6;
// The login's client version is newer than the server speaks.
inline constexpr uint8_t kHalvernStatusServerTooOld = 7;

// The client version that the programs' logins announce and the server
// checks against the versions it speaks: a release of the protocol, not of
// the product, which has a version of its own (version/FerulanVersion.h).
inline constexpr const char* kHalvernClientVersion = "6.0.173";
