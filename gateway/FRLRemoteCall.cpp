// The answer of a call through the central server.
//
// Until the remote client is part of the gateway a call that needs the
// central server is answered as if the server were not reachable.
#include "gateway/FRLInfoServerRequest.h"

void TFRLInfoServerRequest::AnswerFromCentralServer(TFRLInfoServerCallParameters&,
                                                    TFRLInfoServerRequestType) {
  SetError(ieNotReachable, "Der Ferulan 6 Server ist nicht angebunden.");
  LoadPage("NoConnectionError.html", "503 Service unavailable", ErrorMsg());
}
