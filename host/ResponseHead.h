// TResponseHead: watches the bytes an extension writes to find out how its
// answer ends. The host never changes those bytes; it only reads the status
// line and header block (status, Content-Length, Connection) to decide
// whether the connection can carry another request afterwards: only an
// answer whose length is announced and kept can be followed by the next
// one on the same connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class TResponseHead {
 public:
  // Header blocks longer than this are not looked into; the answer then ends with the close.
  static constexpr size_t kMaxHeadBytes = 64 * 1024;

  // The next bytes the extension wrote, in order.
  void Feed(std::string_view bytes);

  // The blank line that ends the header block has been seen.
  bool Complete() const { return FComplete; }
  // The head was longer than kMaxHeadBytes and is not looked into.
  bool GaveUp() const { return FGaveUp; }
  // Complete and readable as an HTTP response head.
  bool Valid() const { return FValid; }
  int Status() const { return FStatus; }  // 0 when not Valid
  std::optional<uint64_t> ContentLength() const { return FContentLength; }
  // The head names a transfer coding of its own.
  bool HasTransferEncoding() const { return FTransferEncoding; }
  // The head does not ask to close the connection.
  bool HeadKeepAlive() const { return FHeadKeepAlive; }
  // Bytes written after the header block; 0 while there is none.
  uint64_t BodyBytes() const { return FBodyBytes; }
  // The answer announced its length, wrote exactly that much, and its head
  // does not ask to close the connection.
  bool AllowsKeepAlive() const;

 private:
  void Parse();

  std::string FHead;
  bool FComplete = false;
  bool FGaveUp = false;
  bool FValid = false;
  int FStatus = 0;
  std::optional<uint64_t> FContentLength;
  bool FHeadKeepAlive = false;
  bool FTransferEncoding = false;
  uint64_t FBodyBytes = 0;
};
