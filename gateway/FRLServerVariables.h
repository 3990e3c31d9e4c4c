// Reading the host's server variables of one call ("SCRIPT_NAME",
// "HTTP_USER_AGENT", ...) through the control block.
#pragma once

#include <string>

#include "platform/Isapi.h"

// The variable's value; empty text when the host does not know the variable,
// when the value is longer than 4095 bytes, or on any other failure.
std::string FRLGetServerVariable(const std::string& name, EXTENSION_CONTROL_BLOCK& ecb);
