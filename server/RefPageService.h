// The seam between the reference server's protocol side and its plans:
// what the storage service answers to the custom calls 5 and 6 that carry
// the gateway's "GetIndexPage" and "GetContentPage" value lists, and the
// refusal that every service of the server answers with.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/HalvernExceptions.h"
#include "foundation/HalvernGuid.h"
#include "remote/HalvernClasses.h"

// A refusal of the call: it goes back as a response with this ErrorCode and
// the message (for example an unknown plan file).
class ERefServiceError : public EHalvernException {
 public:
  ERefServiceError(uint16_t error_code, const std::string& message)
      : EHalvernException(message), FErrorCode(error_code) {}
  uint16_t ErrorCode() const { return FErrorCode; }

 private:
  uint16_t FErrorCode;
};

// Answers with a refusal: `code` and `message` in place of any results.
inline void RefRefuse(THalvernRemoteResponse& response, uint16_t code, const std::string& message) {
  response.ParamsQueue().Clear();
  response.SetErrorCode(code);
  response.SetErrorMessage(message);
}

class TRefPageService {
 public:
  virtual ~TRefPageService() = default;

  // The page for one custom call: `file_id` is the call's plan file,
  // `values` the value list ("GetIndexPage", Format, ...) as the gateway
  // pushed it, `json` whether it came as call 6. Returns the page text, which
  // may carry one of the status markers ("304 Not Modified", "900
  // Unauthorized", "902 Not found", "903 Wrong parameter"). Raises
  // ERefServiceError to refuse the call. Called on many threads at once.
  virtual std::string Answer(const TGUID& file_id, THalvernRemoteParamsQueue& values,
                             bool json) = 0;
};
