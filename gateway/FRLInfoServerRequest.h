// TFRLInfoServerRequest: one HTTP call handed to the gateway, from reading
// its control block to writing its answer.
//
// ProcessAndRespond is the call's whole life: ReadRequest, parse the
// parameters of the query string and of a POST body, classify the call, then
// answer locally (parameter error, login page, diagnostic page) or through
// the central server, and finally WriteResponse. The writing operations put
// the status line and header block in one WriteClient call and the body in
// a second one.
//
// The request holds the configuration it started with for its whole life, so
// that a reload of the configuration file never changes it half-way.
#pragma once

#include <memory>
#include <string>

#include "foundation/HalvernDateTime.h"
#include "gateway/FRLCallParameters.h"
#include "gateway/FRLInfoServerTypes.h"
#include "gateway/FRLRemoteHost.h"
#include "platform/Isapi.h"

class TFRLInfoServerOptions;

class TFRLInfoServerRequest {
 public:
  // Copies the control block and keeps the options; reads nothing yet.
  TFRLInfoServerRequest(EXTENSION_CONTROL_BLOCK& ecb,
                        std::shared_ptr<const TFRLInfoServerOptions> options);
  TFRLInfoServerRequest(const TFRLInfoServerRequest&) = delete;
  TFRLInfoServerRequest& operator=(const TFRLInfoServerRequest&) = delete;
  virtual ~TFRLInfoServerRequest();

  // The whole call; returns HSE_STATUS_SUCCESS. Errors outside the remote
  // call (a page file that exists but cannot be read, ...) pass to the caller.
  uint32_t ProcessAndRespond();

  // Fills DateTime, QueryString, VirtualPath, RemoteHost and RequestMethod
  // from the control block.
  void ReadRequest();
  // The body as UTF-8 text: the bytes of the control block, then the rest
  // through ReadClient in reads of at most 4096 bytes. A body that ends
  // early leaves zero bytes at its end.
  std::string ReadRequestBody();

  // --- writing the answer ----------------------------------------------------
  // HTTPCode := `status_text` and HTTPContent := the page file `file_name` of
  // the web-site folder, with every "%MESSAGE%" (any letter case) replaced by
  // a non-empty `message`; a missing file gives "404 NotFound" and a fallback
  // page naming its full path.
  void LoadPage(const std::string& file_name, const std::string& status_text,
                const std::string& message);
  // The plain header block with the content type of `format`.
  void WriteHeaders(TFRLRemoteInfoServerContent format);
  // HTTPContent as UTF-8.
  void WriteBody();
  // A JSON answer with its length, deflated when the configuration allows it,
  // the answer is large enough and the client accepts "deflate".
  void WriteJSON();
  // Chooses among the above: status markers of the central server, HTML
  // answers and errors, JSON, other formats.
  void WriteResponse(TFRLRemoteInfoServerContent format);
  // The diagnostic HTML page of a call's parameters.
  std::string DiagnosticPage(const std::string& title, const TFRLInfoServerCallParameters& params,
                             TFRLInfoServerRequestType request_type,
                             const std::string& user_name) const;

  // --- state -------------------------------------------------------------------
  TDateTime DateTime() const { return FDateTime; }
  const std::string& ErrorMsg() const { return FErrorMsg; }
  TFRLInfoServerInterfaceErrorType ErrorType() const { return FErrorType; }
  void SetError(TFRLInfoServerInterfaceErrorType type, const std::string& message) {
    FErrorType = type;
    FErrorMsg = message;
  }
  void SetErrorType(TFRLInfoServerInterfaceErrorType type) { FErrorType = type; }
  const std::string& HTTPCode() const { return FHTTPCode; }
  void SetHTTPCode(const std::string& value) { FHTTPCode = value; }
  const std::string& HTTPContent() const { return FHTTPContent; }
  void SetHTTPContent(const std::string& value) { FHTTPContent = value; }
  const TFRLInfoServerOptions& Options() const { return *FOptions; }
  const std::string& QueryString() const { return FQueryString; }
  // Absent until ReadRequest.
  const TFRLInfoServerRemoteHost* RemoteHost() const { return FRemoteHost.get(); }
  TFRLInfoServerRequestMethod RequestMethod() const { return FRequestMethod; }
  const std::string& VirtualPath() const { return FVirtualPath; }
  EXTENSION_CONTROL_BLOCK& ECB() { return FECB; }

 private:
  // The answer through the central server (the remote call); fills
  // HTTPContent and, on failure, the error kind, message and error page.
  void AnswerFromCentralServer(TFRLInfoServerCallParameters& params,
                               TFRLInfoServerRequestType request_type);
  // One WriteClient call; a failure (client gone) is ignored.
  void WriteClientBytes(const std::string& bytes, uint32_t flags);

  TDateTime FDateTime = 0;
  EXTENSION_CONTROL_BLOCK FECB;
  std::string FErrorMsg;
  TFRLInfoServerInterfaceErrorType FErrorType = ieNoError;
  std::string FHTTPCode;
  std::string FHTTPContent;
  std::shared_ptr<const TFRLInfoServerOptions> FOptions;
  std::string FQueryString;
  std::unique_ptr<TFRLInfoServerRemoteHost> FRemoteHost;
  TFRLInfoServerRequestMethod FRequestMethod = rmGet;
  std::string FVirtualPath;
};
