// The messages of a remote call: the parameter queue of typed values that
// carries arguments and results, the request and the response.
//
// A request travels as ServiceID, ID and its queue; a response as ErrorCode,
// ErrorMessage (only when ErrorCode is not 0) and its queue. Each queue value
// is a one-byte type tag followed by the value; no names are sent, so both
// sides push and pop in the same order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernPersistent.h"
#include "foundation/HalvernStringList.h"
#include "foundation/HalvernTypes.h"

// Enters the messages in the class registry, together with what messages
// carry: the collections and the user profile of a login reply. Every
// program that talks to a central server (or is one) calls it at start.
// Safe to call more than once and from any thread.
void RegisterRemoteMessageClasses();

// A failure of the remote-call protocol, with the status byte of the
// exchange or the service's code.
class EHalvernRemoteError : public EHalvernException {
 public:
  EHalvernRemoteError(const std::string& message, uint16_t error_code)
      : EHalvernException(message), FErrorCode(error_code) {}
  uint16_t ErrorCode() const { return FErrorCode; }

 private:
  uint16_t FErrorCode;
};

// An ordered first-in-first-out queue of typed values, which it owns.
class THalvernRemoteParamsQueue : public THalvernPersistent {
  HALVERN_CLASS(THalvernRemoteParamsQueue)
 public:
  THalvernRemoteParamsQueue();
  ~THalvernRemoteParamsQueue() override;

  // The number of values waiting.
  int32_t Size() const;
  // Frees all waiting values and whatever they own.
  void Clear();

  // Each push appends one value holder that the queue creates and owns.
  // The object is freed with the queue only when `is_owner` is set.
  void PushObject(THalvernPersistent* value, bool is_owner);
  void PushBinary(THalvernMemoryStream* value, bool is_owner);
  void PushBitmap(std::unique_ptr<TBitmap> value);
  void PushIcon(std::unique_ptr<TIcon> value);
  void PushBoolean(bool value);
  void PushChar(char16_t value);
  void PushSmallInt(int16_t value);
  void PushShortInt(int8_t value);
  void PushLongInt(int32_t value);
  void PushInt64(int64_t value);
  void PushByte(uint8_t value);
  void PushWord(uint16_t value);
  void PushLongWord(uint32_t value);
  void PushSingle(float value);
  void PushDouble(double value);
  void PushExtended(long double value);
  void PushCurrency(TCurrency value);
  void PushDateTime(TDateTime value);
  void PushString(std::string_view value);
  void PushGuid(const TGUID& value);
  // The lines joined with CR LF, as one String.
  void PushStringList(const TStringList& value);
  // Moves every value of `queue`, in order and with its ownership, to the
  // end of this one; `queue` is empty afterwards.
  void PushQueue(THalvernRemoteParamsQueue& queue);

  // Each pop removes the value at the front. A typed pop whose front value is
  // of another kind fails with EInvalidCast ("Invalid class typecast"), after
  // freeing that value. Callers check Size() first; a pop on an empty queue
  // fails with EInvalidCast too.

  // The holder itself; nullptr when the queue is empty.
  std::unique_ptr<THalvernType> PopAbstract();
  // The object; the caller owns it when the holder did.
  THalvernPersistent* PopObject();
  // The stream; the caller owns it when the holder did.
  THalvernMemoryStream* PopBinary();
  std::unique_ptr<TBitmap> PopBitmap();
  std::unique_ptr<TIcon> PopIcon();
  bool PopBoolean();
  char16_t PopChar();
  int16_t PopSmallInt();
  int8_t PopShortInt();
  int32_t PopLongInt();
  int64_t PopInt64();
  uint8_t PopByte();
  uint16_t PopWord();
  uint32_t PopLongWord();
  TDateTime PopDateTime();
  std::string PopString();
  TGUID PopGuid();
  TStringList PopStringList();
  // All values of this queue, in order, in a new queue.
  std::unique_ptr<THalvernRemoteParamsQueue> PopQueue();

  // Writing pops every value: after a message is written its queue is empty.
  void WriteFields(THalvernObjectWriter& writer) override;
  // Empties the queue, then reads the values. A tag the writers never
  // produce (21 and above) fails with EHalvernPersistentError.
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  void Push(std::unique_ptr<THalvernType> value);
  // Removes the front value as holder class H; EInvalidCast when it is not one.
  template <class H>
  std::unique_ptr<H> PopHolder();

  // A deque rather than a linked list: a call pushes and pops a few dozen
  // values, which then cost no allocation each.
  std::deque<std::unique_ptr<THalvernType>> FValues;
};

class THalvernRemoteRequest : public THalvernPersistent {
  HALVERN_CLASS(THalvernRemoteRequest)
 public:
  THalvernRemoteRequest() = default;
  explicit THalvernRemoteRequest(uint16_t service_id) : FServiceID(service_id) {}

  uint16_t ServiceID() const { return FServiceID; }
  void SetServiceID(uint16_t service_id) { FServiceID = service_id; }
  uint16_t ID() const { return FID; }
  void SetID(uint16_t id) { FID = id; }
  THalvernRemoteParamsQueue& ParamsQueue() { return FParamsQueue; }

  // ID 0 and an empty queue; ServiceID stays.
  void Clear();

  void WriteFields(THalvernObjectWriter& writer) override;
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  uint16_t FServiceID = 0;
  uint16_t FID = 0;
  THalvernRemoteParamsQueue FParamsQueue;
};

class THalvernRemoteResponse : public THalvernPersistent {
  HALVERN_CLASS(THalvernRemoteResponse)
 public:
  uint16_t ErrorCode() const { return FErrorCode; }
  void SetErrorCode(uint16_t error_code) { FErrorCode = error_code; }
  const std::string& ErrorMessage() const { return FErrorMessage; }
  void SetErrorMessage(std::string message) { FErrorMessage = std::move(message); }
  THalvernRemoteParamsQueue& ParamsQueue() { return FParamsQueue; }

  bool HasError() const { return FErrorCode != 0; }
  bool HasNoError() const { return FErrorCode == 0; }
  // ErrorCode 0, no message, an empty queue.
  void Clear();

  void WriteFields(THalvernObjectWriter& writer) override;
  // With ErrorCode 0 no message is read and the message field keeps what it
  // held: clear a response before reading into it.
  void ReadFields(THalvernObjectReader& reader) override;

 private:
  uint16_t FErrorCode = 0;
  std::string FErrorMessage;
  THalvernRemoteParamsQueue FParamsQueue;
};
