// The web server extension interface between ferulan-infoserver (the host)
// and libferulanIS.so (the extension): the control block that carries one
// HTTP call, the version record, the status and flag values, and the three
// entry points the extension exports.
//
// Plain C layout with fixed-width types, so that host and extension agree
// on it whichever compiler built each. Text passes as NUL-terminated UTF-8.
// Only what the two sides use is here.
#pragma once

#include <cstdint>

extern "C" {

using HSE_BOOL = int32_t;  // non-zero is true
using HCONN = void*;       // the host's handle of one call

inline constexpr uint32_t HSE_VERSION_MAJOR = 2;
inline constexpr uint32_t HSE_VERSION_MINOR = 0;
inline constexpr uint32_t HSE_MAX_EXT_DLL_NAME_LEN = 256;

// Results of HttpExtensionProc.
inline constexpr uint32_t HSE_STATUS_SUCCESS = 1;
inline constexpr uint32_t HSE_STATUS_SUCCESS_AND_KEEP_CONN = 2;
inline constexpr uint32_t HSE_STATUS_PENDING = 3;
inline constexpr uint32_t HSE_STATUS_ERROR = 4;

// Flags of WriteClient.
inline constexpr uint32_t HSE_IO_SYNC = 1;

// Requests of ServerSupportFunction.
inline constexpr uint32_t HSE_APPEND_LOG_PARAMETER = 1003;

// Flags of TerminateExtension.
inline constexpr uint32_t HSE_TERM_ADVISORY_UNLOAD = 1;
inline constexpr uint32_t HSE_TERM_MUST_UNLOAD = 2;

struct HSE_VERSION_INFO {
  uint32_t dwExtensionVersion;  // major in the high word, minor in the low word
  // NUL-padded. When GetExtensionVersion answers false: why, or empty.
  char lpszExtensionDesc[HSE_MAX_EXT_DLL_NAME_LEN];
};

// `size` in: the buffer's size; out: the value's length including its NUL.
// False for an unknown variable or a buffer that is too small.
using PFN_GETSERVERVARIABLE = HSE_BOOL (*)(HCONN conn, const char* name, void* buffer,
                                           uint32_t* size);
// `size` in: the number of bytes to write; out: the number written.
using PFN_WRITECLIENT = HSE_BOOL (*)(HCONN conn, const void* buffer, uint32_t* size,
                                     uint32_t flags);
// `size` in: the most to read; out: the number read, 0 at the end of the body.
using PFN_READCLIENT = HSE_BOOL (*)(HCONN conn, void* buffer, uint32_t* size);
using PFN_SERVERSUPPORTFUNCTION = HSE_BOOL (*)(HCONN conn, uint32_t request, void* buffer,
                                               uint32_t* size, uint32_t* data_type);

struct EXTENSION_CONTROL_BLOCK {
  uint32_t cbSize;     // sizeof(EXTENSION_CONTROL_BLOCK)
  uint32_t dwVersion;  // HSE_VERSION_MAJOR << 16 | HSE_VERSION_MINOR
  HCONN ConnID;
  const char* lpszMethod;       // "GET", "POST", ...
  const char* lpszQueryString;  // after the "?", not percent-decoded; "" when none
  uint32_t cbTotalBytes;        // length of the whole request body
  uint32_t cbAvailable;         // how many of its bytes lpbData holds
  const uint8_t* lpbData;       // the first cbAvailable bytes of the body
  PFN_GETSERVERVARIABLE GetServerVariable;
  PFN_WRITECLIENT WriteClient;
  PFN_READCLIENT ReadClient;
  PFN_SERVERSUPPORTFUNCTION ServerSupportFunction;
};

// The entry points, looked up by name with dlsym.
using PFN_GETEXTENSIONVERSION = HSE_BOOL (*)(HSE_VERSION_INFO* version);
using PFN_HTTPEXTENSIONPROC = uint32_t (*)(EXTENSION_CONTROL_BLOCK* ecb);
using PFN_TERMINATEEXTENSION = HSE_BOOL (*)(uint32_t flags);

}  // extern "C"
