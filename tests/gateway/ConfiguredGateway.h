// A gateway configuration for the tests that drive the server object
// against a central server on loopback, the error pages it answers with,
// and one call through the server object.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/FRLInfoServer.h"
#include "options/FRLInfoServerOptions.h"
#include "support/Environment.h"
#include "support/FakeControlBlock.h"
#include "support/TempFolder.h"

// Writes the configuration file of `folders` for a central server at
// `address`:`port`, with the sites folder in `folders` and no request log.
inline void WriteGatewayConfiguration(const TGatewayFolders& folders, uint16_t port,
                                      const std::string& address = "127.0.0.1") {
  TFRLInfoServerOptions options(false);
  options.SetServerAddress(address);
  options.SetServerPort(port);
  options.SetUsername("configured-user");
  options.SetPassword("configured-password");
  options.SetSitesPath(folders.Path().string());
  options.LogOptions().SetIsActive(false);
  options.SavePreferences();
}

// The pages the gateway answers errors with, each naming itself, in the
// sites folder of `folders`.
inline void WriteSitePages(const TGatewayFolders& folders) {
  for (const char* page : {"login.html", "AuthentificationError.html", "NoConnectionError.html",
                           "ISAPIError.html", "CallParameterError.html"}) {
    WriteFileText(folders.File(page), std::string("<html>") + page + ": %MESSAGE%</html>");
  }
}

// The status line of one GET call with `query` through `server`; "" when
// nothing was written.
inline std::string StatusLineOfCall(TFRLInfoServer& server, const std::string& query) {
  TFakeCall call;
  call.QueryString = query;
  EXTENSION_CONTROL_BLOCK block = call.Block();
  server.HandleRequest(block);
  const std::string written = call.Written();
  return written.substr(0, written.find("\r\n"));
}
