/*
 * Implements the typed parameter queue of a remote call, and the request and response messages
 * that each carry one. Values enter the queue wrapped in holder objects, either through the Push
 * methods or through ReadFields, and leave in the same order through the Pop methods or
 * WriteFields. WriteFields writes each holder's tag and fields and then empties the queue. Reading
 * goes the other way: a tag byte picks a fresh holder through NewValueHolder, the holder reads its
 * own fields, and it is appended. Request and response write their own header fields first, then
 * hand the writer or reader on to their queue.
 */
#include "remote/HalvernClasses.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>

#include "data/HalvernUserProfile.h"
#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernCollectionClasses.h"
#include "foundation/HalvernObjectStreaming.h"

HALVERN_DEFINE_CLASS(THalvernRemoteParamsQueue, THalvernPersistent)
HALVERN_DEFINE_CLASS(THalvernRemoteRequest, THalvernPersistent)
HALVERN_DEFINE_CLASS(THalvernRemoteResponse, THalvernPersistent)

void RegisterRemoteMessageClasses() {
  // The collection and user-profile classes are entered first, so the registry also knows the
  // classes that queue values may carry, not only the messages themselves.
  RegisterCollectionClasses();
  RegisterUserProfileClasses();
  THalvernClassRegistry& registry = THalvernClassRegistry::Instance();
  registry.AddClass(THalvernRemoteParamsQueue::StaticClass());
  registry.AddClass(THalvernRemoteRequest::StaticClass());
  registry.AddClass(THalvernRemoteResponse::StaticClass());
}

namespace {

// A new, empty holder for a value of the kind `tag` names; nullptr for tags
// that no writer produces.
std::unique_ptr<THalvernType> NewValueHolder(uint8_t tag) {
  // Each tag maps to the holder class of the same kind; ReadFields turns the nullptr of an unknown
  // tag into an error.
  switch (tag) {
    case vtypeReference:
      return std::make_unique<THalvernReference>(true);
    case vtypeBinary:
      return std::make_unique<THalvernBinary>(true);
    case vtypeBitmap:
      return std::make_unique<THalvernBitmap>();
    case vtypeIcon:
      return std::make_unique<THalvernIcon>();
    case vtypeBoolean:
      return std::make_unique<THalvernBoolean>();
    case vtypeChar:
      return std::make_unique<THalvernChar>();
    case vtypeSmallInt:
      return std::make_unique<THalvernSmallInt>();
    case vtypeShortInt:
      return std::make_unique<THalvernShortInt>();
    case vtypeLongInt:
      return std::make_unique<THalvernLongInt>();
    case vtypeInt64:
      return std::make_unique<THalvernInt64>();
    case vtypeByte:
      return std::make_unique<THalvernByte>();
    case vtypeWord:
      return std::make_unique<THalvernWord>();
    case vtypeLongWord:
      return std::make_unique<THalvernLongWord>();
    case vtypeSingle:
      return std::make_unique<THalvernSingle>();
    case vtypeDouble:
      return std::make_unique<THalvernDouble>();
    case vtypeExtended:
      return std::make_unique<THalvernExtended>();
    case vtypeCurrency:
      return std::make_unique<THalvernCurrency>();
    case vtypeDateTime:
      return std::make_unique<THalvernDateTime>();
    case vtypeString:
      return std::make_unique<THalvernString>();
    case vtypeUtf8String:
      return std::make_unique<THalvernUtf8String>();
    case vtypeGuid:
      return std::make_unique<THalvernGuid>();
    default:
      return nullptr;
  }
}

}  // namespace

// --- THalvernRemoteParamsQueue ----------------------------------------------------

THalvernRemoteParamsQueue::THalvernRemoteParamsQueue() = default;

THalvernRemoteParamsQueue::~THalvernRemoteParamsQueue() = default;

int32_t THalvernRemoteParamsQueue::Size() const {
  return static_cast<int32_t>(FValues.size());
}

void THalvernRemoteParamsQueue::Clear() {
  FValues.clear();
}

void THalvernRemoteParamsQueue::Push(std::unique_ptr<THalvernType> value) {
  FValues.push_back(std::move(value));
}

void THalvernRemoteParamsQueue::PushObject(THalvernPersistent* value, bool is_owner) {
  Push(std::make_unique<THalvernReference>(value, is_owner));
}

void THalvernRemoteParamsQueue::PushBinary(THalvernMemoryStream* value, bool is_owner) {
  Push(std::make_unique<THalvernBinary>(value, is_owner));
}

void THalvernRemoteParamsQueue::PushBitmap(std::unique_ptr<TBitmap> value) {
  Push(std::make_unique<THalvernBitmap>(std::move(value)));
}

void THalvernRemoteParamsQueue::PushIcon(std::unique_ptr<TIcon> value) {
  Push(std::make_unique<THalvernIcon>(std::move(value)));
}

void THalvernRemoteParamsQueue::PushBoolean(bool value) {
  Push(std::make_unique<THalvernBoolean>(value));
}
void THalvernRemoteParamsQueue::PushChar(char16_t value) {
  Push(std::make_unique<THalvernChar>(value));
}
void THalvernRemoteParamsQueue::PushSmallInt(int16_t value) {
  Push(std::make_unique<THalvernSmallInt>(value));
}
void THalvernRemoteParamsQueue::PushShortInt(int8_t value) {
  Push(std::make_unique<THalvernShortInt>(value));
}
void THalvernRemoteParamsQueue::PushLongInt(int32_t value) {
  Push(std::make_unique<THalvernLongInt>(value));
}
void THalvernRemoteParamsQueue::PushInt64(int64_t value) {
  Push(std::make_unique<THalvernInt64>(value));
}
void THalvernRemoteParamsQueue::PushByte(uint8_t value) {
  Push(std::make_unique<THalvernByte>(value));
}
void THalvernRemoteParamsQueue::PushWord(uint16_t value) {
  Push(std::make_unique<THalvernWord>(value));
}
void THalvernRemoteParamsQueue::PushLongWord(uint32_t value) {
  Push(std::make_unique<THalvernLongWord>(value));
}
void THalvernRemoteParamsQueue::PushSingle(float value) {
  Push(std::make_unique<THalvernSingle>(value));
}
void THalvernRemoteParamsQueue::PushDouble(double value) {
  Push(std::make_unique<THalvernDouble>(value));
}
void THalvernRemoteParamsQueue::PushExtended(long double value) {
  Push(std::make_unique<THalvernExtended>(value));
}
void THalvernRemoteParamsQueue::PushCurrency(TCurrency value) {
  Push(std::make_unique<THalvernCurrency>(value));
}
void THalvernRemoteParamsQueue::PushDateTime(TDateTime value) {
  Push(std::make_unique<THalvernDateTime>(value));
}
void THalvernRemoteParamsQueue::PushString(std::string_view value) {
  Push(std::make_unique<THalvernString>(std::string(value)));
}
void THalvernRemoteParamsQueue::PushGuid(const TGUID& value) {
  Push(std::make_unique<THalvernGuid>(value));
}

void THalvernRemoteParamsQueue::PushStringList(const TStringList& value) {
  PushString(StringListText(value));
}

void THalvernRemoteParamsQueue::PushQueue(THalvernRemoteParamsQueue& queue) {
  // Moving a queue into itself would iterate over the deque it appends to, and the clear below
  // would then drop every value.
  if (&queue == this) return;
  // Each unique_ptr moves, so ownership of every holder, and of whatever it owns, passes to this
  // queue; the emptied slots of `queue` are cleared next.
  std::move(queue.FValues.begin(), queue.FValues.end(), std::back_inserter(FValues));
  queue.FValues.clear();
}

std::unique_ptr<THalvernType> THalvernRemoteParamsQueue::PopAbstract() {
  // An empty queue gives nullptr here, which PopHolder turns into EInvalidCast.
  if (FValues.empty()) return nullptr;
  std::unique_ptr<THalvernType> value = std::move(FValues.front());
  FValues.pop_front();
  return value;
}

template <class H>
std::unique_ptr<H> THalvernRemoteParamsQueue::PopHolder() {
  std::unique_ptr<THalvernType> value = PopAbstract();  // freed below when of another kind
  // dynamic_cast yields nullptr both for an empty queue and for a holder of another class;
  // throwing then leaves `value` to free that holder as the stack unwinds.
  auto* holder = dynamic_cast<H*>(value.get());
  if (holder == nullptr) throw EInvalidCast();
  // The owning pointer gives up the holder only after the cast has succeeded, so exactly one
  // unique_ptr owns it at each moment.
  value.release();
  return std::unique_ptr<H>(holder);
}

THalvernPersistent* THalvernRemoteParamsQueue::PopObject() {
  auto holder = PopHolder<THalvernReference>();
  // The holder only ever holds persistent objects: PushObject and reading put them there.
  return static_cast<THalvernPersistent*>(holder->Extract());
}

THalvernMemoryStream* THalvernRemoteParamsQueue::PopBinary() {
  return PopHolder<THalvernBinary>()->Extract();
}

std::unique_ptr<TBitmap> THalvernRemoteParamsQueue::PopBitmap() {
  // Extract hands back an owning pointer, which is released and cast to TBitmap; a bitmap holder
  // holds a bitmap because PushBitmap and reading put one there.
  return std::unique_ptr<TBitmap>(
      static_cast<TBitmap*>(PopHolder<THalvernBitmap>()->Extract().release()));
}

std::unique_ptr<TIcon> THalvernRemoteParamsQueue::PopIcon() {
  return std::unique_ptr<TIcon>(
      static_cast<TIcon*>(PopHolder<THalvernIcon>()->Extract().release()));
}

bool THalvernRemoteParamsQueue::PopBoolean() {
  return PopHolder<THalvernBoolean>()->Value();
}
char16_t THalvernRemoteParamsQueue::PopChar() {
  return PopHolder<THalvernChar>()->Value();
}
int16_t THalvernRemoteParamsQueue::PopSmallInt() {
  return PopHolder<THalvernSmallInt>()->Value();
}
int8_t THalvernRemoteParamsQueue::PopShortInt() {
  return PopHolder<THalvernShortInt>()->Value();
}
int32_t THalvernRemoteParamsQueue::PopLongInt() {
  return PopHolder<THalvernLongInt>()->Value();
}
int64_t THalvernRemoteParamsQueue::PopInt64() {
  return PopHolder<THalvernInt64>()->Value();
}
uint8_t THalvernRemoteParamsQueue::PopByte() {
  return PopHolder<THalvernByte>()->Value();
}
uint16_t THalvernRemoteParamsQueue::PopWord() {
  return PopHolder<THalvernWord>()->Value();
}
uint32_t THalvernRemoteParamsQueue::PopLongWord() {
  return PopHolder<THalvernLongWord>()->Value();
}
TDateTime THalvernRemoteParamsQueue::PopDateTime() {
  return PopHolder<THalvernDateTime>()->Value();
}
std::string THalvernRemoteParamsQueue::PopString() {
  return PopHolder<THalvernString>()->ExtractValue();
}
TGUID THalvernRemoteParamsQueue::PopGuid() {
  return PopHolder<THalvernGuid>()->Value();
}

TStringList THalvernRemoteParamsQueue::PopStringList() {
  // The counterpart of PushStringList: one String value split back into lines.
  return StringListFromText(PopString());
}

std::unique_ptr<THalvernRemoteParamsQueue> THalvernRemoteParamsQueue::PopQueue() {
  // PushQueue moves every value of this queue into the new one, so this queue is empty afterwards;
  // an empty queue yields an empty new queue.
  auto queue = std::make_unique<THalvernRemoteParamsQueue>();
  queue->PushQueue(*this);
  return queue;
}

void THalvernRemoteParamsQueue::WriteFields(THalvernObjectWriter& writer) {
  // The count, taken before any value is removed, goes first, so the reader knows how many
  // tag-and-value pairs follow.
  writer.WriteLongInt(Size());
  // Writing empties the queue, but the values written stay alive until the
  // whole queue is written: a later value may refer to an object that an
  // earlier one owns. A write that fails takes the values up to the failed
  // one out; the rest stay.
  size_t written = 0;
  try {
    for (const auto& value : FValues) {
      // `written` is raised before the write, so it counts the value being written too. Example:
      // with five values where the third fails, written is 3, the first three are erased and the
      // last two stay queued.
      ++written;
      writer.WriteByte(value->ValueType());
      value->WriteFields(writer);
    }
  } catch (...) {
    FValues.erase(FValues.begin(), FValues.begin() + static_cast<std::ptrdiff_t>(written));
    throw;
  }
  FValues.clear();
}

void THalvernRemoteParamsQueue::ReadFields(THalvernObjectReader& reader) {
  // Clearing first means a failed read leaves only the values read before the failure, never old
  // values mixed in with new ones.
  Clear();
  const int32_t count = reader.ReadLongInt();
  // A count of 0 or below reads no values and leaves the queue empty.
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t tag = reader.ReadByte();
    std::unique_ptr<THalvernType> value = NewValueHolder(tag);
    // An unknown tag stops the read at once, since the number of bytes its value spans is not
    // known, so nothing after it could be read.
    if (!value) {
      throw EHalvernPersistentError("Unbekannter Werttyp " + std::to_string(tag) +
                                    " im Datenstrom.");
    }
    // The holder reads its own fields, so the number of bytes a value takes is decided by its
    // class.
    value->ReadFields(reader);
    // The holder is appended only after a complete read; a holder whose read raised is freed and
    // never queued.
    Push(std::move(value));
  }
}

// --- THalvernRemoteRequest --------------------------------------------------------

void THalvernRemoteRequest::Clear() {
  // ServiceID is left as set, so the request can be filled again for the same service.
  FID = 0;
  FParamsQueue.Clear();
}

void THalvernRemoteRequest::WriteFields(THalvernObjectWriter& writer) {
  // The order ServiceID, ID, queue must match ReadFields exactly, because nothing in the stream
  // marks where a field starts.
  writer.WriteWord(FServiceID);
  writer.WriteWord(FID);
  // Writing the queue empties it, so once a request has been written it has no parameters left.
  FParamsQueue.WriteFields(writer);
}

void THalvernRemoteRequest::ReadFields(THalvernObjectReader& reader) {
  FServiceID = reader.ReadWord();
  FID = reader.ReadWord();
  FParamsQueue.ReadFields(reader);
}

// --- THalvernRemoteResponse -------------------------------------------------------

void THalvernRemoteResponse::Clear() {
  FErrorCode = 0;
  FErrorMessage.clear();
  FParamsQueue.Clear();
}

void THalvernRemoteResponse::WriteFields(THalvernObjectWriter& writer) {
  writer.WriteWord(FErrorCode);
  // With code 0 no string appears in the stream at all; ReadFields skips it by the same test.
  if (FErrorCode != 0) writer.WriteString(std::string_view(FErrorMessage));
  FParamsQueue.WriteFields(writer);
}

void THalvernRemoteResponse::ReadFields(THalvernObjectReader& reader) {
  FErrorCode = reader.ReadWord();
  if (FErrorCode != 0) FErrorMessage = reader.ReadString();
  FParamsQueue.ReadFields(reader);
}
