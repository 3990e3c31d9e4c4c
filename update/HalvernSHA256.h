// SHA-256 digests (OpenSSL's EVP interface) in lower-case hexadecimal: of a
// downloaded setup, to prove it is the file the update information names,
// and of an address, to name its cache file.
#pragma once

#include <string>
#include <string_view>

std::string TextSHA256(std::string_view bytes);
// Raises EHalvernWin32Error when the file cannot be read.
std::string FileSHA256(const std::string& file_name);
// Whether `a` and `b` are the same hexadecimal digest, letters in any case.
bool SameDigest(std::string_view a, std::string_view b);
