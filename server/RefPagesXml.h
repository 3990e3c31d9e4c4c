// The XML form of a page: <page> with its sections, rows and cells; written
// through pugixml, so every value is escaped and the result is well-formed.
#pragma once

#include <string>

#include "server/RefPagesDocument.h"

std::string WriteRefXml(const TRefPageDocument& document);
