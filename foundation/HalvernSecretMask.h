// The one masking of secrets in logged query strings: the gateway's request
// log and the host's access log both write query strings, and neither may
// show the values of the items PASSWORD and KEY.
#pragma once

#include <string>
#include <string_view>

// `query` with the values of the items PASSWORD and KEY (any letter case)
// replaced by "***"; everything else stays as it is. Items are split the way
// the gateway reads its call parameters: at "&", spaces and control
// characters, a quoted item reaching to its closing quote.
std::string MaskQuerySecrets(std::string_view query);
