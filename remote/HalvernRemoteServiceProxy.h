// THalvernRemoteServiceProxy: the base of the client-side faces of the
// central server's services. A proxy addresses one numbered service through
// a remote client that it uses but does not own; its operations fill the
// client's shared request under the client's lock, call, and read the
// client's shared response.
#pragma once

#include <cstdint>

#include "foundation/HalvernObject.h"

class THalvernRemoteClient;

class THalvernRemoteServiceProxy : public THalvernObject {
  HALVERN_CLASS(THalvernRemoteServiceProxy)
 public:
  THalvernRemoteServiceProxy(THalvernRemoteClient* remote_client, uint16_t service_id)
      : FRemoteClient(remote_client), FServiceID(service_id) {}

  THalvernRemoteClient* RemoteClient() const { return FRemoteClient; }
  uint16_t ServiceID() const { return FServiceID; }

 private:
  THalvernRemoteClient* FRemoteClient;
  uint16_t FServiceID;
};
