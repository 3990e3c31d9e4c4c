// The extension library's entry points (being written).
#include "platform/Isapi.h"
