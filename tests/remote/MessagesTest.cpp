// Remote-call messages: the parameter queue, request and response, byte
// for byte.
#include <gtest/gtest.h>

#include "foundation/HalvernClassRegistry.h"
#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernObjectStreaming.h"
#include "foundation/HalvernStreamWriter.h"
#include "remote/HalvernClasses.h"
#include "support/ByteHelpers.h"

namespace {

// Writes only the message's properties through WriteObjectProperties and returns the bytes that
// WrittenBytes collects.
TBytes FieldsOf(THalvernPersistent& message) {
  return WrittenBytes([&](THalvernWriter& w) { w.WriteObjectProperties(&message); });
}

template <class M>
void ReadFieldsInto(M& message, const TBytes& bytes) {
  auto stream = StreamOf(bytes);
  THalvernStreamReader reader(*stream);
  reader.ReadObjectProperties(message);
}

TEST(RemoteRequest, EmptyRequestIsEightBytes) {
  THalvernRemoteRequest request(4);
  request.SetID(5);
  EXPECT_EQ(FieldsOf(request), Hex("04 00 05 00 00 00 00 00"));
}

TEST(RemoteRequest, QueueValuesAreTaggedAndTheQueueEmptiesWhenWritten) {
  THalvernRemoteRequest request(4);
  request.SetID(5);
  request.ParamsQueue().PushLongInt(7);
  request.ParamsQueue().PushString("ab");
  EXPECT_EQ(FieldsOf(request),
            Hex("04 00 05 00 02 00 00 00 08 07 00 00 00 12 02 00 00 00 61 00 62 00"));
  // Writing consumes the queue: each value is taken out as it is written, so writing the request
  // again would carry no parameters.
  EXPECT_EQ(request.ParamsQueue().Size(), 0);
}

TEST(RemoteRequest, AWriteThatFailsTakesOutTheValuesUpToTheFailedOne) {
  THalvernRemoteRequest request(4);
  request.ParamsQueue().PushLongInt(1);
  request.ParamsQueue().PushString("abc");
  request.ParamsQueue().PushLongInt(3);
  // Service, ID, count and the first value fit; the String does not.
  char buffer[20];
  // The fixed 20-byte buffer makes the writer throw EStreamError on the first write that passes
  // its end.
  THalvernBufferStream stream(buffer, sizeof buffer);
  THalvernStreamWriter writer(stream);
  EXPECT_THROW(writer.WriteObjectProperties(&request), EStreamError);
  // The first LongInt and the String are both gone, the String despite its failed write; only the
  // last LongInt is left, and it can still be popped.
  ASSERT_EQ(request.ParamsQueue().Size(), 1);
  EXPECT_EQ(request.ParamsQueue().PopLongInt(), 3);
}

// Clear resets the ID and empties the queue but keeps the service given to the constructor.
TEST(RemoteRequest, ClearKeepsTheService) {
  THalvernRemoteRequest request(4);
  request.SetID(9);
  request.ParamsQueue().PushBoolean(true);
  request.Clear();
  EXPECT_EQ(request.ServiceID(), 4);
  EXPECT_EQ(request.ID(), 0);
  EXPECT_EQ(request.ParamsQueue().Size(), 0);
}

TEST(RemoteResponse, SuccessHasNoMessage) {
  THalvernRemoteResponse response;
  EXPECT_EQ(FieldsOf(response), Hex("00 00 00 00 00 00"));
  // A new response has error code 0, and at code 0 no message text is written.
  EXPECT_TRUE(response.HasNoError());
}

TEST(RemoteResponse, FailureCarriesItsMessage) {
  THalvernRemoteResponse response;
  response.SetErrorCode(2);
  response.SetErrorMessage("x");
  EXPECT_TRUE(response.HasError());
  EXPECT_EQ(FieldsOf(response), Hex("02 00 01 00 00 00 78 00 00 00 00 00"));

  THalvernRemoteResponse read;
  // Reading the same bytes back gives both the code and the message.
  ReadFieldsInto(read, Hex("02 00 01 00 00 00 78 00 00 00 00 00"));
  EXPECT_EQ(read.ErrorCode(), 2);
  EXPECT_EQ(read.ErrorMessage(), "x");
}

TEST(RemoteResponse, CodeZeroKeepsTheOldMessage) {
  THalvernRemoteResponse response;
  response.SetErrorMessage("from before");
  // At code 0 the bytes hold no message, so ErrorMessage stays untouched and only Clear empties
  // it.
  ReadFieldsInto(response, Hex("00 00 00 00 00 00"));
  EXPECT_EQ(response.ErrorMessage(), "from before");
  response.Clear();
  EXPECT_EQ(response.ErrorMessage(), "");
}

// Counts its live instances, to see who frees what.
class TTrackedItem : public THalvernPersistent {
  HALVERN_CLASS(TTrackedItem)
 public:
  // Shared by every test in the process, so each test that checks it must have freed every item it
  // created before it ends.
  static inline int live = 0;
  TTrackedItem() { ++live; }
  ~TTrackedItem() override { --live; }
};
HALVERN_DEFINE_CLASS(TTrackedItem, THalvernPersistent)

// Read back by its class name, so a test that reads one registers it first.
void RegisterTrackedItem() {
  THalvernClassRegistry::Instance().AddClass(TTrackedItem::StaticClass());
}

// Pushes one value of each of 21 kinds into a response, writes it and reads it into a new
// response, then pops the values in the order they were pushed.
TEST(RemoteParamsQueue, EveryKindRoundTripsThroughTheWire) {
  RegisterTrackedItem();
  const TGUID guid = TGUID::Create();
  auto block = std::make_unique<THalvernMemoryStream>();
  block->WriteBuffer("\x01\x02", 2);
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetData({'B', 'M'});

  THalvernRemoteResponse response;
  THalvernRemoteParamsQueue& out = response.ParamsQueue();
  // true gives the queue ownership of the new item; the copy read back is freed by the unique_ptr
  // taken below.
  out.PushObject(new TTrackedItem, true);
  // release hands the stream to the queue, which owns it because of true.
  out.PushBinary(block.release(), true);
  out.PushBitmap(std::move(bitmap));
  // A null icon is carried through and read back as null.
  out.PushIcon(nullptr);
  out.PushBoolean(true);
  out.PushChar(u'\u00DF');
  out.PushSmallInt(-2);
  out.PushShortInt(-1);
  out.PushLongInt(100000);
  out.PushInt64(1LL << 40);
  out.PushByte(9);
  out.PushWord(65000);
  out.PushLongWord(3000000000u);
  out.PushSingle(0.5f);
  out.PushDouble(2.25);
  out.PushExtended(3.5L);
  out.PushCurrency(TCurrency{5});
  out.PushDateTime(46004.5);
  out.PushString("Vertretung");
  out.PushGuid(guid);
  out.PushStringList({"a", "b"});
  EXPECT_EQ(out.Size(), 21);

  THalvernRemoteResponse read;
  ReadFieldsInto(read, FieldsOf(response));
  THalvernRemoteParamsQueue& in = read.ParamsQueue();
  ASSERT_EQ(in.Size(), 21);
  // PopObject hands over the read object; the unique_ptr frees it at the end of the test.
  std::unique_ptr<THalvernPersistent> item(in.PopObject());
  EXPECT_NE(dynamic_cast<TTrackedItem*>(item.get()), nullptr);
  std::unique_ptr<THalvernMemoryStream> binary(in.PopBinary());
  EXPECT_EQ(binary->Size(), 2);
  EXPECT_EQ(in.PopBitmap()->Data(), (std::vector<uint8_t>{'B', 'M'}));
  EXPECT_EQ(in.PopIcon(), nullptr);
  EXPECT_TRUE(in.PopBoolean());
  EXPECT_EQ(in.PopChar(), u'\u00DF');
  EXPECT_EQ(in.PopSmallInt(), -2);
  EXPECT_EQ(in.PopShortInt(), -1);
  EXPECT_EQ(in.PopLongInt(), 100000);
  EXPECT_EQ(in.PopInt64(), 1LL << 40);
  EXPECT_EQ(in.PopByte(), 9);
  EXPECT_EQ(in.PopWord(), 65000);
  EXPECT_EQ(in.PopLongWord(), 3000000000u);
  // No typed pops exist for the floating kinds and currency.
  EXPECT_EQ(static_cast<THalvernSingle&>(*in.PopAbstract()).Value(), 0.5f);
  EXPECT_EQ(static_cast<THalvernDouble&>(*in.PopAbstract()).Value(), 2.25);
  EXPECT_EQ(static_cast<THalvernExtended&>(*in.PopAbstract()).Value(), 3.5L);
  EXPECT_EQ(static_cast<THalvernCurrency&>(*in.PopAbstract()).Value(), TCurrency{5});
  EXPECT_EQ(in.PopDateTime(), 46004.5);
  EXPECT_EQ(in.PopString(), "Vertretung");
  EXPECT_EQ(in.PopGuid(), guid);
  EXPECT_EQ(in.PopStringList(), (TStringList{"a", "b"}));
  // Popping an empty queue gives nullptr rather than throwing.
  EXPECT_EQ(in.PopAbstract(), nullptr);
}

TEST(RemoteParamsQueue, ObjectSentTwiceInOneMessageIsWrittenOnce) {
  RegisterTrackedItem();
  TTrackedItem shared;
  THalvernRemoteRequest request(4);
  request.ParamsQueue().PushObject(&shared, false);
  request.ParamsQueue().PushObject(&shared, false);
  const TBytes bytes = FieldsOf(request);
  // ... 00 tag, id 1, "TTrackedItem"; then 00 tag, id 1 alone.
  EXPECT_TRUE(std::equal(bytes.end() - 5, bytes.end(), Hex("00 01 00 00 00").begin()));

  // Reading gives both values the same object; the first holder owns it.
  THalvernRemoteRequest read;
  ReadFieldsInto(read, bytes);
  // Two live items: `shared` plus the one object that was read, not one per pushed value.
  EXPECT_EQ(TTrackedItem::live, 2);
  std::unique_ptr<THalvernPersistent> first(read.ParamsQueue().PopObject());
  // Not wrapped: it is the same object as `first`, so freeing it as well would free it twice.
  THalvernPersistent* second = read.ParamsQueue().PopObject();
  EXPECT_EQ(second, first.get());
  first.reset();
  EXPECT_EQ(TTrackedItem::live, 1);  // only `shared`: freed once, by its one owner
}

// A typed pop of the wrong kind throws EInvalidCast and still removes the value, so the next pop
// finds the LongInt.
TEST(RemoteParamsQueue, TypedPopOfAnotherKindFailsAndConsumesTheValue) {
  THalvernRemoteParamsQueue queue;
  queue.PushString("text");
  queue.PushLongInt(3);
  try {
    queue.PopLongInt();
    FAIL() << "no error";
  } catch (const EInvalidCast& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
  EXPECT_EQ(queue.Size(), 1);
  EXPECT_EQ(queue.PopLongInt(), 3);
}

// PushQueue empties the source and appends its values after the target's own; the owned item moves
// with them and is freed by the target, not the source.
TEST(RemoteParamsQueue, PushQueueMovesValuesWithTheirOwnership) {
  THalvernRemoteParamsQueue source;
  source.PushObject(new TTrackedItem, true);
  source.PushLongInt(1);
  {
    THalvernRemoteParamsQueue target;
    target.PushString("first");
    target.PushQueue(source);
    EXPECT_EQ(source.Size(), 0);
    EXPECT_EQ(target.Size(), 3);
    EXPECT_EQ(TTrackedItem::live, 1);
    EXPECT_EQ(target.PopString(), "first");
  }
  EXPECT_EQ(TTrackedItem::live, 0);  // freed with the queue that received it
}

TEST(RemoteParamsQueue, PopQueueTakesEverything) {
  THalvernRemoteParamsQueue queue;
  queue.PushLongInt(1);
  queue.PushLongInt(2);
  // PopQueue returns a new queue with all values in their original order and leaves this one
  // empty.
  auto popped = queue.PopQueue();
  EXPECT_EQ(queue.Size(), 0);
  EXPECT_EQ(popped->PopLongInt(), 1);
  EXPECT_EQ(popped->PopLongInt(), 2);
}

// Popped as a string, a string list comes back as its lines, each ending in CR LF: {"a", "b"}
// gives "a\r\nb\r\n".
TEST(RemoteParamsQueue, StringListTextEndsEveryLine) {
  THalvernRemoteParamsQueue queue;
  queue.PushStringList({"a", "b"});
  EXPECT_EQ(queue.PopString(), "a\r\nb\r\n");
}

// Clear frees only the item pushed with ownership; `borrowed` lives until its scope ends, which
// brings live back to 0.
TEST(RemoteParamsQueue, ClearFreesOwnedObjectsOnly) {
  TTrackedItem borrowed;
  THalvernRemoteParamsQueue queue;
  queue.PushObject(new TTrackedItem, true);
  queue.PushObject(&borrowed, false);
  EXPECT_EQ(TTrackedItem::live, 2);
  queue.Clear();
  EXPECT_EQ(TTrackedItem::live, 1);
}

TEST(RemoteParamsQueue, UnknownTagsAreRefused) {
  // Each tag is appended after the response's leading bytes and read as the tag of a queued value;
  // 21, 22 and 255 are refused with EHalvernPersistentError.
  for (const uint8_t tag : {21, 22, 255}) {
    SCOPED_TRACE(int(tag));
    THalvernRemoteResponse response;
    TBytes bytes = Hex("00 00 01 00 00 00");
    bytes.push_back(tag);
    EXPECT_THROW(ReadFieldsInto(response, bytes), EHalvernPersistentError);
  }
}

TEST(RemoteParamsQueue, Utf8StringTagIsRead) {
  THalvernRemoteResponse response;
  ReadFieldsInto(response, Hex("00 00 01 00 00 00 13 02 00 00 00 C3 A4"));
  // This value is read only through PopAbstract and keeps its bytes as they were sent.
  auto value = response.ParamsQueue().PopAbstract();
  EXPECT_EQ(static_cast<THalvernUtf8String&>(*value).Value(), "\xC3\xA4");
}

// Reading an object whose class is not registered fails with a message that quotes the class name.
TEST(RemoteParamsQueue, UnregisteredObjectClassIsNamed) {
  THalvernRemoteResponse response;
  TBytes bytes = Concat({Hex("00 00 01 00 00 00 00 01 00 00 00"),
                         WrittenBytes([](THalvernWriter& w) { w.WriteString("TMissing"); })});
  try {
    ReadFieldsInto(response, bytes);
    FAIL() << "no error";
  } catch (const EHalvernPersistentError& e) {
    EXPECT_STREQ(e.what(), "Klasse \"TMissing\" wurde nicht registriert.");
  }
}

TEST(RemoteParamsQueue, TruncatedMessagesFailWithTheReaderError) {
  THalvernRemoteRequest request(4);
  request.SetID(5);
  request.ParamsQueue().PushLongInt(7);
  request.ParamsQueue().PushString("abc");
  const TBytes whole = FieldsOf(request);
  // Every strict prefix of a valid request, the empty one included, must fail with
  // EHalvernReaderError and never yield a partly read message.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    THalvernRemoteRequest read;
    EXPECT_THROW(ReadFieldsInto(read, TBytes(whole.begin(), whole.begin() + length)),
                 EHalvernReaderError);
  }
}

TEST(RemoteMessages, AreRegisteredForReadingByName) {
  THalvernRemoteRequest request(4);
  request.SetID(1);
  request.ParamsQueue().PushString("GetContentPage");
  // Clone must produce a THalvernRemoteRequest that keeps the service and the queued values.
  auto copy = request.Clone();
  auto* read = dynamic_cast<THalvernRemoteRequest*>(copy.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->ServiceID(), 4);
  EXPECT_EQ(read->ParamsQueue().PopString(), "GetContentPage");
}

}  // namespace

// A response whose queue holds an object and, after it, a reference to that
// object: writing it again must keep the object alive until the reference
// is written (found by the fuzz target; a use after free under the sanitizers).
TEST(MessagesRegression, QueueValueReferringToAnEarlierValuesObjectIsWrittenWhole) {
  const uint8_t data[] = {
      0x0,  0x0,  0x2,  0x0,  0x0,  0x0,  0x0,  0x1,  0x0,  0x0,  0x0,  0x16, 0x0,  0x0,  0x0,
      0x54, 0x0,  0x48, 0x0,  0x61, 0x0,  0x6c, 0x0,  0x76, 0x0,  0x65, 0x0,  0x72, 0x0,  0x6e,
      0x0,  0x52, 0x0,  0x65, 0x0,  0x6d, 0x0,  0x6f, 0x0,  0x74, 0x0,  0x65, 0x0,  0x52, 0x0,
      0x65, 0x0,  0x73, 0x0,  0x70, 0x0,  0x6f, 0x0,  0x6e, 0x0,  0x73, 0x0,  0x65, 0x0,  0x2,
      0x0,  0x1,  0x0,  0x0,  0x0,  0x79, 0x20, 0x1,  0x0,  0x0,  0x0,  0x12, 0x1,  0x0,  0x0,
      0x0,  0x78, 0x2,  0x0,  0x1,  0x0,  0x0,  0x0,  0x0,  0x78, 0x0,  0x0,  0x0,  0x0,  0x0};
  // const_cast only because the buffer stream takes a non-const pointer; the reader here only
  // reads from the buffer.
  THalvernBufferStream stream(const_cast<uint8_t*>(data), sizeof data);
  THalvernStreamReader reader(stream, 4096);
  THalvernRemoteResponse message;
  reader.ReadObjectProperties(message);
  ASSERT_EQ(message.ParamsQueue().Size(), 2);
  THalvernMemoryStream out;
  // SaveToStream writes the whole response and, as FieldsOf does, empties the queue while it
  // writes.
  message.SaveToStream(out);
  EXPECT_GT(out.Size(), 0);
  EXPECT_EQ(message.ParamsQueue().Size(), 0);  // writing empties the queue
}
