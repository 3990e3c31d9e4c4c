// The HTML form of a page: one complete UTF-8 document that begins with the
// literal "<html>" (the gateway recognises HTML answers by it), readable on a
// phone, with a print stylesheet and every value escaped.
#pragma once

#include <string>

#include "server/RefPagesDocument.h"

// "&", "<", ">", '"' and "'" as entities: safe in text and in quoted attributes.
std::string RefHtmlEscape(const std::string& text);

std::string WriteRefHtml(const TRefPageDocument& document);

// A short page that explains a refusal ("900 Unauthorized" and the others);
// the caller puts the marker in front.
std::string RefHtmlMessagePage(const std::string& title, const std::string& message);
