// What went wrong in a step of `ferulan-config test-connection`, in plain
// words: the exception a step raised, read with what the step was doing,
// becomes one translated sentence an administrator can act on ("Verbindung
// abgelehnt: ...", "Keine Antwort innerhalb von 60 s.", ...).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "foundation/HalvernExceptions.h"

// The steps of the test, in their order.
enum TConnectionStep { csResolve, csConnect, csLogin, csIndexPage, csLogoff };

// A step's failure already said in plain words (translated), such as a
// setting the configuration lacks.
class EConnectionTestFailure : public EHalvernException {
 public:
  using EHalvernException::EHalvernException;
};

// What the words about a failure name.
struct TConnectionFailureContext {
  TConnectionStep Step = csResolve;
  // ServerAddress as configured.
  std::string HostName;
  // The address connected to and the port, "10.0.0.5:8100".
  std::string Endpoint;
  std::string UserName;
  std::string ClientVersion;
  // The plan file's GUID in braces.
  std::string FileText;
  // How long the step waits for an answer.
  uint32_t WaitSeconds = 0;
};

// The translated sentence for `error`, raised by the step of `context`.
std::string ConnectionFailureText(const std::exception& error,
                                  const TConnectionFailureContext& context);
