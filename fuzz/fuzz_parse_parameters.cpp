// Arbitrary bytes read as a call's parameter text, the way a query string or
// a POST body reaches the gateway. Parsing must never fail, never mark the
// call as broken (a text that does not read is not an error), and must
// leave parameters that classify and that a second parse of the same text
// reproduces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/HalvernDateTime.h"
#include "foundation/HalvernGuid.h"
#include "gateway/FRLCallParameters.h"

namespace {

// A fixed clock, so that a run repeats: 16 December 2026, 14:30:15.
const TDateTime kNow = EncodeDate(2026, 12, 16) + EncodeTime(14, 30, 15, 0);
const TGUID kConfiguredFile = *TGUID::Parse("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");

TFRLInfoServerCallParameters ParseOnce(std::string_view text) {
  TFRLInfoServerCallParameters params;
  params.Reset(kConfiguredFile, kNow);
  ParseParameters(text, params, kConfiguredFile);
  return params;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TFRLInfoServerCallParameters first = ParseOnce(text);
  // Debug is "error" only when parsing itself failed; the text may ask for it.
  if (first.Debug == "error" && text.find("error") == std::string_view::npos) std::abort();
  const TFRLInfoServerRequestType type =
      ClassifyRequest(first.IndexType, first.ContentType, !first.Identifier.empty());
  if (type != rtLogin && type != rtIndex && type != rtContent) std::abort();

  const TFRLInfoServerCallParameters second = ParseOnce(text);
  if (second.Identifier != first.Identifier || second.ParameterErrors != first.ParameterErrors ||
      second.StartDate != first.StartDate || second.EndDate != first.EndDate ||
      second.Week != first.Week || !(second.FileID == first.FileID)) {
    std::abort();
  }
  return 0;
}
