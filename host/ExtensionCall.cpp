/*
 * Runs one HTTP call through the extension's control block. The constructor copies the request's
 * method, query and first body bytes into the block and points its four callbacks at static
 * functions; each of these recovers the object from ConnID and forwards to a member function. Body
 * reads go on from where the block's own part ended. Writes are framed, counted and collected in
 * FUnsent, and go to the output synchronously once enough has built up and the framing is decided.
 * A failed send makes every later write fail, and log text the extension appends is kept, capped,
 * for the access log.
 */
#include "host/ExtensionCall.h"

#include <algorithm>
#include <cstring>

namespace {

// Whether an answer without a length may be chunked for this request.
bool MayChunk(const THttpRequest& message) {
  // Chunking needs HTTP/1.1 (version 11), a connection that stays open, and a method whose answer
  // has a body; a HEAD answer has none.
  return message.version() >= 11 && message.keep_alive() &&
         message.method() != boost::beast::http::verb::head;
}

}  // namespace

TExtensionCall::TExtensionCall(TCallRequest request, TCallOutput& output)
    : FRequest(std::move(request)),
      FOutput(output),
      FFraming(MayChunk(FRequest.Message),
               FRequest.Message.method() == boost::beast::http::verb::head) {
  // method_string() is only a view, so FMethod keeps a NUL-terminated copy that lives as long as
  // the call, as lpszMethod needs.
  const auto method = FRequest.Message.method_string();
  FMethod.assign(method.data(), method.size());
  const std::string& body = FRequest.Message.body();
  // The block carries at most kBlockBodyBytes of the body, and ReadClient serves the rest from
  // here: a 100000-byte body gives cbAvailable 49152 and leaves 50848 bytes for ReadClient.
  FReadPosition = std::min(body.size(), kBlockBodyBytes);

  FBlock.cbSize = sizeof(EXTENSION_CONTROL_BLOCK);
  FBlock.dwVersion = HSE_VERSION_MAJOR << 16 | HSE_VERSION_MINOR;
  // ConnID is this object, and Of casts it back in every callback, so the block is only usable
  // while this object lives.
  FBlock.ConnID = this;
  FBlock.lpszMethod = FMethod.c_str();
  // Both strings are members that are not changed after construction, so their c_str pointers hold
  // for the whole call.
  FBlock.lpszQueryString = FRequest.Query.c_str();
  FBlock.cbTotalBytes = static_cast<uint32_t>(body.size());
  FBlock.cbAvailable = static_cast<uint32_t>(FReadPosition);
  FBlock.lpbData = reinterpret_cast<const uint8_t*>(body.data());
  FBlock.GetServerVariable = GetServerVariableCallback;
  FBlock.WriteClient = WriteClientCallback;
  FBlock.ReadClient = ReadClientCallback;
  FBlock.ServerSupportFunction = ServerSupportFunctionCallback;
}

// Swapping hands over the collected bytes without copying and leaves FUnsent empty for the writes
// that follow.
std::string TExtensionCall::TakeUnsent() {
  std::string unsent;
  unsent.swap(FUnsent);
  return unsent;
}

HSE_BOOL TExtensionCall::GetServerVariableCallback(HCONN conn, const char* name, void* buffer,
                                                   uint32_t* size) {
  return Of(conn).GetServerVariable(name, buffer, size) ? 1 : 0;
}

HSE_BOOL TExtensionCall::WriteClientCallback(HCONN conn, const void* buffer, uint32_t* size,
                                             uint32_t /*flags*/) {
  // Every write is synchronous here, with or without HSE_IO_SYNC.
  return Of(conn).WriteClient(buffer, size) ? 1 : 0;
}

HSE_BOOL TExtensionCall::ReadClientCallback(HCONN conn, void* buffer, uint32_t* size) {
  return Of(conn).ReadClient(buffer, size) ? 1 : 0;
}

HSE_BOOL TExtensionCall::ServerSupportFunctionCallback(HCONN conn, uint32_t request, void* buffer,
                                                       uint32_t* size, uint32_t* /*data_type*/) {
  // Only log appending is supported; any other request returns 0, and data_type is ignored.
  if (request != HSE_APPEND_LOG_PARAMETER) return 0;
  return Of(conn).AppendLogText(buffer, size) ? 1 : 0;
}

bool TExtensionCall::GetServerVariable(const char* name, void* buffer, uint32_t* size) const {
  if (name == nullptr || size == nullptr) return false;
  const std::optional<std::string> value = ServerVariable(FRequest, name);
  if (!value) return false;
  // needed counts the terminating NUL: a 5-character value needs 6 bytes, and a 5-byte buffer gets
  // false with *size set to 6.
  const uint64_t needed = value->size() + 1;
  if (buffer == nullptr || needed > *size) {
    // As the web server interface does: say how large the buffer must be.
    *size = static_cast<uint32_t>(std::min<uint64_t>(needed, UINT32_MAX));
    return false;
  }
  std::memcpy(buffer, value->c_str(), needed);
  *size = static_cast<uint32_t>(needed);
  return true;
}

bool TExtensionCall::WriteClient(const void* buffer, uint32_t* size) {
  // A zero-size write with a null buffer is accepted. Once the output has failed, every write
  // fails before any framing.
  if (size == nullptr || (buffer == nullptr && *size > 0) || FOutputFailed) return false;
  const std::string_view bytes(static_cast<const char*>(buffer), *size);
  // FBytesWritten counts the extension's own bytes, not what framing adds to FUnsent.
  FFraming.Frame(bytes, FUnsent);
  FBytesWritten += bytes.size();
  // Nothing leaves while the framing is undecided or less than kSendThreshold has gathered, so a
  // small answer stays in FUnsent until FinishAnswer and TakeUnsent send it in one piece.
  if (FUnsent.size() >= kSendThreshold && FFraming.Decided()) {
    const std::string unsent = TakeUnsent();
    if (!FOutput.Send(unsent)) {
      FOutputFailed = true;
      return false;
    }
  }
  return true;
}

bool TExtensionCall::ReadClient(void* buffer, uint32_t* size) {
  if (size == nullptr || (buffer == nullptr && *size > 0)) return false;
  const std::string& body = FRequest.Message.body();
  // Reads stop at the body's end; past it count is 0, and the call still succeeds with *size set
  // to 0.
  const size_t count = std::min<size_t>(*size, body.size() - FReadPosition);
  if (count > 0) std::memcpy(buffer, body.data() + FReadPosition, count);
  FReadPosition += count;
  *size = static_cast<uint32_t>(count);
  return true;
}

bool TExtensionCall::AppendLogText(const void* buffer, const uint32_t* size) {
  if (buffer == nullptr) return false;
  const char* text = static_cast<const char*>(buffer);
  // A size, when given, bounds the text; the text ends at its NUL either way.
  const size_t length = size != nullptr && *size > 0 ? strnlen(text, *size) : std::strlen(text);
  // room is what is left under kMaxAppendedText. Text beyond it is dropped, but the call still
  // succeeds: with 4000 bytes kept, a 200-byte text adds 96.
  const size_t room = kMaxAppendedText - std::min(kMaxAppendedText, FAppendedText.size());
  FAppendedText.append(text, std::min(length, room));
  return true;
}
