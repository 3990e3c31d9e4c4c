#include "platform/FormatSettings.h"

TFormatSettings& HalvernFormatSettings() {
  // Built on first use, so that units formatting values from their static
  // initialisers find the settings already in place.
  static TFormatSettings settings;
  return settings;
}
