/*
 * Supplies the callbacks of the control block that TFakeCall::Block builds. Each callback turns
 * the block's ConnID back into its TFakeCall, answers from that call's fields and records what it
 * was asked in the same object. Block also resets ReadPosition to the end of the bytes the block
 * carries, so ReadClient continues from there until Block is called again.
 */
#include "support/FakeControlBlock.h"

#include <algorithm>
#include <cstring>

namespace {

// ConnID holds the `this` that Block stored, so every callback reaches its call this way.
TFakeCall& CallOf(HCONN conn) {
  return *static_cast<TFakeCall*>(conn);
}

HSE_BOOL FakeGetServerVariable(HCONN conn, const char* name, void* buffer, uint32_t* size) {
  TFakeCall& call = CallOf(conn);
  const auto found = call.Variables.find(name);
  if (found == call.Variables.end()) return 0;
  const std::string& value = found->second;
  // The size counts the terminating NUL: "abc" needs 4. A buffer of 3 gets *size set to 4 and a
  // failure, so the caller can retry with a larger buffer.
  if (value.size() + 1 > *size) {
    *size = static_cast<uint32_t>(value.size() + 1);
    return 0;
  }
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  *size = static_cast<uint32_t>(value.size() + 1);
  return 1;
}

HSE_BOOL FakeWriteClient(HCONN conn, const void* buffer, uint32_t* size, uint32_t flags) {
  TFakeCall& call = CallOf(conn);
  if (call.WriteFails) return 0;
  call.Writes.push_back({std::string(static_cast<const char*>(buffer), *size), flags});
  return 1;
}

HSE_BOOL FakeReadClient(HCONN conn, void* buffer, uint32_t* size) {
  TFakeCall& call = CallOf(conn);
  call.ReadSizes.push_back(*size);
  // Clamping makes a position past the body yield 0 bytes, which signals the end of the body while
  // still reporting success. For example, with a 10-byte body, position 4 and a request of 8, 6
  // bytes are copied and the position becomes 10.
  const size_t position = std::min(call.ReadPosition, call.Body.size());
  const size_t count = std::min(static_cast<size_t>(*size), call.Body.size() - position);
  std::memcpy(buffer, call.Body.data() + position, count);
  call.ReadPosition = position + count;
  *size = static_cast<uint32_t>(count);
  return 1;
}

HSE_BOOL FakeServerSupportFunction(HCONN conn, uint32_t request, void* buffer, uint32_t* size,
                                   uint32_t*) {
  TFakeCall& call = CallOf(conn);
  // Only appending to the host's log is handled; every other request fails.
  if (request != HSE_APPEND_LOG_PARAMETER) return 0;
  const char* text = static_cast<const char*>(buffer);
  // With a size, the text stops at the first NUL or after *size bytes; without one, it must be
  // NUL-terminated.
  call.ServerLog +=
      size != nullptr && *size > 0 ? std::string(text, strnlen(text, *size)) : std::string(text);
  return 1;
}

}  // namespace

EXTENSION_CONTROL_BLOCK TFakeCall::Block() {
  // Available -1 means the whole body, and a value past the body is cut to its length.
  const size_t available =
      Available < 0 ? Body.size() : std::min(Body.size(), static_cast<size_t>(Available));
  ReadPosition = available;
  EXTENSION_CONTROL_BLOCK block{};
  block.cbSize = sizeof(EXTENSION_CONTROL_BLOCK);
  block.dwVersion = HSE_VERSION_MAJOR << 16 | HSE_VERSION_MINOR;
  block.ConnID = this;
  block.lpszMethod = Method.c_str();
  block.lpszQueryString = QueryString.c_str();
  // Unset (-1) announces the real body size; a set value may announce more or less than Body
  // holds.
  block.cbTotalBytes = static_cast<uint32_t>(TotalBytes < 0 ? Body.size() : TotalBytes);
  block.cbAvailable = static_cast<uint32_t>(available);
  block.lpbData = reinterpret_cast<const uint8_t*>(Body.data());
  block.GetServerVariable = FakeGetServerVariable;
  block.WriteClient = FakeWriteClient;
  block.ReadClient = FakeReadClient;
  block.ServerSupportFunction = FakeServerSupportFunction;
  return block;
}

std::string TFakeCall::Written() const {
  std::string all;
  for (const TFakeWrite& write : Writes) all += write.Bytes;
  return all;
}
