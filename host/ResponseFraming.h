// TResponseFraming: how the bytes an extension writes go onto the client's
// connection.
//
// The host passes them on unchanged with one exception: for a client that
// speaks HTTP/1.1 and keeps its connection, an answer whose header block
// announces no length (and no transfer coding of its own) is sent in chunked
// transfer coding, so that the connection can carry the next request
// instead of ending with the answer. The header block then gets the line
// "Transfer-Encoding: chunked"; every other byte stays as written. Until the
// header block is complete it is held back, since only the whole block tells
// which framing applies.
//
// An answer to HEAD is the header block alone: the extension writes the
// answer as for GET (with the GET's Content-Length), and the host drops
// every byte after the blank line, so that the next request on the
// connection is not read from a body its client never expects.
#pragma once

#include <string>
#include <string_view>

#include "host/ResponseHead.h"

class TResponseFraming {
 public:
  // `may_chunk`: the request was HTTP/1.1 (or later), not HEAD, and asked to
  // keep the connection. Without it every byte goes on as written.
  // `head_only`: the request was HEAD; only the header block goes on.
  explicit TResponseFraming(bool may_chunk, bool head_only = false);

  // Appends to `out` what the extension's next `bytes` become on the
  // connection; nothing while the header block is held back.
  void Frame(std::string_view bytes, std::string& out);
  // Appends to `out` the end of the answer: what is still held back, and,
  // when `complete`, the last chunk of a chunked one. An answer that failed
  // gets no last chunk: its client must not take a cut-off answer for a
  // whole one.
  void Finish(bool complete, std::string& out);

  // Whether bytes appended to `out` may go to the client yet.
  bool Decided() const { return FDecided; }
  bool Chunked() const { return FChunked; }
  const TResponseHead& Head() const { return FHead; }
  // After Finish: the connection can carry another request.
  bool AllowsKeepAlive() const;

 private:
  // Chooses the framing once the header block is complete (or given up on)
  // and appends what was held back.
  void Decide(std::string& out);
  // Appends one chunk holding `bytes` (nothing for no bytes: an empty
  // chunk would end the answer).
  static void AppendChunk(std::string_view bytes, std::string& out);

  // Appends the header block held back; the body written with it is dropped.
  void DecideHeadOnly(std::string& out);

  // Without `may_chunk` the bytes go on as written from the start.
  bool FDecided;
  bool FHeadOnly;
  bool FChunked = false;
  std::string FHeld;
  TResponseHead FHead;
};
