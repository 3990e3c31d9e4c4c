#include "control/UpdateCheck.h"

#include "foundation/HalvernBuiltInText.h"

bool CheckForUpdate(QWidget*, const std::string&, const std::string&) {
  throw EHalvernUpdateError(HalvernBuiltInText(kNoUpdateInformation));
}
