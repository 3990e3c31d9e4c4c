// TExtensionCall: one HTTP call handed to the extension. It owns the
// control block and everything its pointers point at, and answers the
// block's four callbacks:
//
//   GetServerVariable      the variables of ServerVariables.h
//   ReadClient             the body after the part the block carries
//   WriteClient            the extension's bytes, unchanged and in order
//   ServerSupportFunction  HSE_APPEND_LOG_PARAMETER only
//
// The whole body is read before the call starts, so ReadClient never waits
// for the network. Written bytes are framed for the connection
// (ResponseFraming.h), collected and handed to the call's output in large
// pieces: a small answer leaves the host in one write once the call has
// returned, a large one streams out while the extension is still writing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/ResponseFraming.h"
#include "host/ServerVariables.h"
#include "platform/Isapi.h"

// Where a call's bytes go: the client's connection.
class TCallOutput {
 public:
  virtual ~TCallOutput() = default;
  // Sends the bytes and waits until they are sent; false when the client is gone.
  virtual bool Send(std::string_view bytes) = 0;
};

class TExtensionCall {
 public:
  // The most of the body the control block carries itself.
  static constexpr size_t kBlockBodyBytes = 48 * 1024;
  // Collected bytes are sent on while the call runs once they reach this size.
  static constexpr size_t kSendThreshold = 64 * 1024;
  // The most text the extension can add to the call's access-log entry.
  static constexpr size_t kMaxAppendedText = 4096;

  // `output` must outlive the call.
  TExtensionCall(TCallRequest request, TCallOutput& output);
  TExtensionCall(const TExtensionCall&) = delete;
  TExtensionCall& operator=(const TExtensionCall&) = delete;

  // The block to hand to HttpExtensionProc; valid as long as this object.
  EXTENSION_CONTROL_BLOCK& ControlBlock() { return FBlock; }

  // Written bytes not yet handed to the output; empties the collection.
  std::string TakeUnsent();
  // Ends the answer once the extension has returned (see
  // TResponseFraming::Finish); TakeUnsent then holds its last bytes.
  void FinishAnswer(bool complete) { FFraming.Finish(complete, FUnsent); }
  // All bytes the extension wrote, sent or not.
  uint64_t BytesWritten() const { return FBytesWritten; }
  // The output failed: later writes report failure and the connection must close.
  bool OutputFailed() const { return FOutputFailed; }
  const TResponseHead& ResponseHead() const { return FFraming.Head(); }
  const TResponseFraming& Framing() const { return FFraming; }
  const std::string& AppendedText() const { return FAppendedText; }
  const TCallRequest& Request() const { return FRequest; }

 private:
  static TExtensionCall& Of(HCONN conn) { return *static_cast<TExtensionCall*>(conn); }
  static HSE_BOOL GetServerVariableCallback(HCONN conn, const char* name, void* buffer,
                                            uint32_t* size);
  static HSE_BOOL WriteClientCallback(HCONN conn, const void* buffer, uint32_t* size,
                                      uint32_t flags);
  static HSE_BOOL ReadClientCallback(HCONN conn, void* buffer, uint32_t* size);
  static HSE_BOOL ServerSupportFunctionCallback(HCONN conn, uint32_t request, void* buffer,
                                                uint32_t* size, uint32_t* data_type);

  bool GetServerVariable(const char* name, void* buffer, uint32_t* size) const;
  bool WriteClient(const void* buffer, uint32_t* size);
  bool ReadClient(void* buffer, uint32_t* size);
  bool AppendLogText(const void* buffer, const uint32_t* size);

  TCallRequest FRequest;
  TCallOutput& FOutput;
  std::string FMethod;
  size_t FReadPosition = 0;
  std::string FUnsent;
  uint64_t FBytesWritten = 0;
  bool FOutputFailed = false;
  TResponseFraming FFraming;
  std::string FAppendedText;
  EXTENSION_CONTROL_BLOCK FBlock{};
};
