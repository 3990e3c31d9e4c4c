// The JSON form of a page, for apps: the same content as the HTML page, with
// each table row as an object keyed by the column keys.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "server/RefPagesDocument.h"

std::string WriteRefJson(const TRefPageDocument& document);

// Writes "<", ">" and "&" inside strings as \u escapes. The gateway serves
// any answer that contains "<html>" as an HTML page, so a plan value must
// never be able to spell it in a JSON answer.
std::string RefJsonDump(const nlohmann::json& value);
