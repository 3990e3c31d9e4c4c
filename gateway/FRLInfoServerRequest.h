// TFRLInfoServerRequest: one HTTP call handed to the gateway and its state,
// from reading its control block to the answer's status and text.
//
// ProcessAndRespond is the call's whole life: ReadRequest, parse the
// parameters of the query string and of a POST body, classify the call, then
// answer locally (parameter error, login page, diagnostic page) or through
// the central server (FRLRemoteCall.h), and finally write the answer
// (TFRLInfoServerResponse, which reads and sets the state held here). The
// remote session of the call ends only after the answer is written.
//
// The request holds the configuration it started with for its whole life, so
// that a reload of the configuration file never changes it half-way.
#pragma once

#include <memory>
#include <string>

#include "foundation/HalvernDateTime.h"
#include "gateway/FRLInfoServerTypes.h"
#include "gateway/FRLRemoteHost.h"
#include "platform/Isapi.h"

class TFRLGatewayMetrics;
class TFRLInfoServerOptions;
class TFRLSessionCloser;
class TFRLSessionPool;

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
  void SetHTTPContent(std::string value) { FHTTPContent = std::move(value); }
  const TFRLInfoServerOptions& Options() const { return *FOptions; }
  // Where the call's remote session comes from and goes to: the server's
  // session pool (nullptr: none) and its closer (nullptr: the session is
  // freed by the call itself). Both must outlive the request.
  TFRLSessionPool* SessionPool() const { return FSessionPool; }
  TFRLSessionCloser* SessionCloser() const { return FSessionCloser; }
  void SetRemoteSessions(TFRLSessionPool* pool, TFRLSessionCloser* closer) {
    FSessionPool = pool;
    FSessionCloser = closer;
  }
  // Where the call's answer and exchanges are counted; nullptr: nowhere.
  TFRLGatewayMetrics* Metrics() const { return FMetrics; }
  void SetMetrics(TFRLGatewayMetrics* metrics) { FMetrics = metrics; }
  const std::string& QueryString() const { return FQueryString; }
  // Absent until ReadRequest.
  const TFRLInfoServerRemoteHost* RemoteHost() const { return FRemoteHost.get(); }
  TFRLInfoServerRequestMethod RequestMethod() const { return FRequestMethod; }
  const std::string& VirtualPath() const { return FVirtualPath; }
  EXTENSION_CONTROL_BLOCK& ECB() { return FECB; }

 private:
  TDateTime FDateTime = 0;
  EXTENSION_CONTROL_BLOCK FECB;
  std::string FErrorMsg;
  TFRLInfoServerInterfaceErrorType FErrorType = ieNoError;
  std::string FHTTPCode;
  std::string FHTTPContent;
  std::shared_ptr<const TFRLInfoServerOptions> FOptions;
  TFRLSessionPool* FSessionPool = nullptr;
  TFRLSessionCloser* FSessionCloser = nullptr;
  TFRLGatewayMetrics* FMetrics = nullptr;
  std::string FQueryString;
  std::unique_ptr<TFRLInfoServerRemoteHost> FRemoteHost;
  TFRLInfoServerRequestMethod FRequestMethod = rmGet;
  std::string FVirtualPath;
};
