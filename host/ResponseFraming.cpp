#include "host/ResponseFraming.h"

#include <cstdio>

namespace {

constexpr std::string_view kChunkedLine = "Transfer-Encoding: chunked\r\n";
constexpr std::string_view kLastChunk = "0\r\n\r\n";

// Statuses whose answers never have a body, so never a chunk either.
bool HasNoBody(int status) {
  return status < 200 || status == 204 || status == 304;
}

}  // namespace

TResponseFraming::TResponseFraming(bool may_chunk, bool head_only)
    : FDecided(!may_chunk && !head_only), FHeadOnly(head_only) {}

void TResponseFraming::Frame(std::string_view bytes, std::string& out) {
  FHead.Feed(bytes);
  if (FDecided && FHeadOnly && FHead.Complete()) return;  // body of a HEAD answer
  if (FDecided) {
    if (FChunked) {
      AppendChunk(bytes, out);
    } else {
      out.append(bytes);
    }
    return;
  }
  FHeld.append(bytes);
  if (FHead.Complete() || FHead.GaveUp()) Decide(out);
}

void TResponseFraming::DecideHeadOnly(std::string& out) {
  // A head too long to be looked into cannot be told from its body: it goes
  // on as written, and the connection ends with it.
  const size_t head_size = FHead.Complete() ? FHeld.size() - FHead.BodyBytes() : FHeld.size();
  out.append(std::string_view(FHeld).substr(0, head_size));
  FHeld.clear();
  FHeld.shrink_to_fit();
}

void TResponseFraming::Decide(std::string& out) {
  FDecided = true;
  if (FHeadOnly) return DecideHeadOnly(out);
  FChunked = FHead.Valid() && !FHead.ContentLength() && !FHead.HasTransferEncoding() &&
             FHead.HeadKeepAlive() && !HasNoBody(FHead.Status());
  if (!FChunked) {
    out.append(FHeld);
  } else {
    const size_t head_size = FHeld.size() - FHead.BodyBytes();
    // The line goes before the blank line that ends the header block.
    out.append(std::string_view(FHeld).substr(0, head_size - 2));
    out.append(kChunkedLine);
    out.append("\r\n");
    AppendChunk(std::string_view(FHeld).substr(head_size), out);
  }
  FHeld.clear();
  FHeld.shrink_to_fit();
}

void TResponseFraming::Finish(bool complete, std::string& out) {
  if (!FDecided) {
    FDecided = true;
    out.append(FHeld);
    FHeld.clear();
  }
  if (FChunked && complete) out.append(kLastChunk);
}

bool TResponseFraming::AllowsKeepAlive() const {
  if (FHeadOnly) return FHead.Valid() && FHead.HeadKeepAlive();
  return FChunked || FHead.AllowsKeepAlive();
}

void TResponseFraming::AppendChunk(std::string_view bytes, std::string& out) {
  if (bytes.empty()) return;
  char size_line[24];
  const int length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", bytes.size());
  out.append(size_line, static_cast<size_t>(length));
  out.append(bytes);
  out.append("\r\n");
}
