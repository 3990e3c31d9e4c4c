// TFRLInfoServerResponse: writes the answer of one call to its client.
//
// It works on the request it is made for: it reads and sets the request's
// HTTPCode, HTTPContent and ErrorType, takes the web-site folder and the
// compression settings from the request's options, and writes through the
// request's control block: the status line and header block in one
// WriteClient call, the body in a second one. It holds no state of its own,
// so one may be made wherever an answer is prepared or written.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/FRLCallParameters.h"
#include "gateway/FRLInfoServerTypes.h"

class TFRLInfoServerRequest;

class TFRLInfoServerResponse {
 public:
  // `request` must outlive this object.
  explicit TFRLInfoServerResponse(TFRLInfoServerRequest& request) : FRequest(request) {}

  // HTTPCode := `status_text` and HTTPContent := the page file `file_name` of
  // the web-site folder, with every "%MESSAGE%" (any letter case) replaced by
  // a non-empty `message`; a missing file gives "404 NotFound" and a fallback
  // page naming its full path. A file that exists but cannot be read raises.
  void LoadPage(const std::string& file_name, const std::string& status_text,
                const std::string& message);
  // The plain header block with the content type of `format`.
  void WriteHeaders(TFRLRemoteInfoServerContent format);
  // HTTPContent as UTF-8.
  void WriteBody();
  // A JSON answer with its length, deflated when the configuration allows it,
  // the answer is large enough and the client accepts "deflate".
  void WriteJSON();
  // The whole answer, choosing among the above: status markers of the central
  // server, HTML answers and errors, JSON, other formats.
  void WriteResponse(TFRLRemoteInfoServerContent format);

  // The diagnostic HTML page of a call's parameters; it depends on no request.
  static std::string DiagnosticPage(const std::string& title,
                                    const TFRLInfoServerCallParameters& params,
                                    TFRLInfoServerRequestType request_type,
                                    const std::string& user_name);

 private:
  // One WriteClient call; a failure (client gone) is ignored.
  void WriteClientBytes(const std::string& bytes, uint32_t flags);

  TFRLInfoServerRequest& FRequest;
};
