// Reading one call from its control block and the course of the call. The
// answer is written by TFRLInfoServerResponse, and the call through the
// central server has a file of its own.
//
// Everything the client sends is untrusted: the body is read into a buffer
// of at most 16 MiB whatever size the control block announces, and text that
// is not valid UTF-8 is decoded with replacement characters instead of
// failing the call.
#include "gateway/FRLInfoServerRequest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

#include "foundation/HalvernText.h"
#include "gateway/FRLCallParameters.h"
#include "gateway/FRLGatewayMetrics.h"
#include "gateway/FRLInfoServerResponse.h"
#include "gateway/FRLRemoteCall.h"
#include "gateway/FRLServerVariables.h"
#include "options/FRLInfoServerOptions.h"

namespace {

// The largest body the gateway reads; a larger announced body is read only
// up to here. The host caps bodies too, but the control block's count is
// not trusted with an allocation.
constexpr size_t kMaxRequestBodyBytes = 16 * 1024 * 1024;
// The most one ReadClient call is asked for.
constexpr uint32_t kReadClientChunkBytes = 4096;

// Fills `buffer` from `position` on through ReadClient, until it is full or
// the host reports failure or the end of the body. What stays unread keeps
// its zero bytes.
void ReadRemainingBody(EXTENSION_CONTROL_BLOCK& ecb, std::string& buffer, size_t position) {
  if (ecb.ReadClient == nullptr) return;
  while (position < buffer.size()) {
    const uint32_t requested =
        static_cast<uint32_t>(std::min<size_t>(kReadClientChunkBytes, buffer.size() - position));
    uint32_t count = requested;
    if (ecb.ReadClient(ecb.ConnID, buffer.data() + position, &count) == 0 || count == 0) return;
    // A host that claims more than it was asked for is held to the request.
    position += std::min(count, requested);
  }
}

// The date of `date` with the time of day of `time`.
TDateTime CombineDateAndTime(TDateTime date, TDateTime time) {
  return std::trunc(date) + (time - std::trunc(time));
}

}  // namespace

TFRLInfoServerRequest::TFRLInfoServerRequest(EXTENSION_CONTROL_BLOCK& ecb,
                                             std::shared_ptr<const TFRLInfoServerOptions> options)
    : FECB(ecb), FOptions(std::move(options)) {}

TFRLInfoServerRequest::~TFRLInfoServerRequest() = default;

void TFRLInfoServerRequest::ReadRequest() {
  FDateTime = Now();
  FQueryString =
      FECB.lpszQueryString == nullptr ? std::string() : NormalisedUtf8(FECB.lpszQueryString);
  FVirtualPath = FRLGetServerVariable("SCRIPT_NAME", FECB);
  FRemoteHost = std::make_unique<TFRLInfoServerRemoteHost>(FECB);
  // The method is compared exactly: "get" is not a GET.
  const std::string_view method = FECB.lpszMethod == nullptr ? "" : FECB.lpszMethod;
  if (method == "GET") {
    FRequestMethod = rmGet;
  } else if (method == "POST") {
    FRequestMethod = rmPost;
  } else {
    FRequestMethod = rmOther;
  }
}

std::string TFRLInfoServerRequest::ReadRequestBody() {
  if (FECB.cbTotalBytes == 0) return std::string();
  std::string buffer(std::min<size_t>(FECB.cbTotalBytes, kMaxRequestBodyBytes), '\0');
  const size_t available =
      FECB.lpbData == nullptr ? 0 : std::min<size_t>(FECB.cbAvailable, buffer.size());
  if (available > 0) std::memcpy(buffer.data(), FECB.lpbData, available);
  ReadRemainingBody(FECB, buffer, available);
  return NormalisedUtf8(buffer);
}

uint32_t TFRLInfoServerRequest::ProcessAndRespond() {
  ReadRequest();

  TFRLInfoServerCallParameters params;
  const TGUID& default_file_id = Options().FileID();
  params.Reset(default_file_id, FDateTime);
  ParseParameters(FQueryString, params, default_file_id);
  // The body comes second, so that its values override the query string's.
  if (FRequestMethod == rmPost) ParseParameters(ReadRequestBody(), params, default_file_id);
  params.StartDate = CombineDateAndTime(params.StartDate, params.StartTime);

  const TFRLInfoServerRequestType request_type =
      ClassifyRequest(params.IndexType, params.ContentType, !params.Identifier.empty());

  TFRLInfoServerResponse response(*this);
  std::unique_ptr<TFRLSessionLease> session;
  if (!params.ParameterErrors.empty()) {
    response.LoadPage("CallParameterError.html", "920 FerulanIS Wrong parameters",
                      params.ParameterErrors);
  } else if (SameTextAscii(params.Debug, "error")) {
    FHTTPContent = TFRLInfoServerResponse::DiagnosticPage("Ferulan INFOSERVER", params,
                                                          request_type, params.User1);
    FErrorType = ieOther;
  } else if (SameTextAscii(params.Debug, "hello")) {
    FHTTPContent = TFRLInfoServerResponse::DiagnosticPage("Ferulan INFOSERVER", params,
                                                          request_type, params.User1);
    FErrorType = ieNoError;
  } else if (request_type == rtLogin) {
    response.LoadPage("login.html", "200 OK", FErrorMsg);
  } else {
    session = FRLAnswerFromCentralServer(*this, params, request_type);
  }

  response.WriteResponse(params.Format);
  if (FMetrics != nullptr) FMetrics->CountAnswer(FHTTPCode, !params.App.empty());
  // Only now: the answer is on its way before the session logs off or goes
  // back to the pool.
  session.reset();
  return HSE_STATUS_SUCCESS;
}
