/*
 * Computes SHA-256 through an OpenSSL EVP context that NewContext creates and unique_ptr frees.
 * The context is fed either a whole string or a file in 64 KiB chunks. HexDigest finishes it into
 * two lower-case hex characters per byte, and SameDigest compares such texts without regard to
 * letter case.
 */
#include "update/HalvernSHA256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "foundation/HalvernSystemErrorRaise.h"
#include "foundation/HalvernText.h"

namespace {

using TDigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

TDigestContext NewContext() {
  TDigestContext context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // A missing context and a failed initialisation both leave no way to hash, so both raise.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  return context;
}

std::string HexDigest(EVP_MD_CTX* context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    // The high nibble comes first, so byte 0x9f becomes "9f".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0f];
  }
  return text;
}

}  // namespace

std::string TextSHA256(std::string_view bytes) {
  const TDigestContext context = NewContext();
  EVP_DigestUpdate(context.get(), bytes.data(), bytes.size());
  return HexDigest(context.get());
}

std::string FileSHA256(const std::string& file_name) {
  std::ifstream file(file_name, std::ios::binary);
  if (!file) RaiseSystemError(errno != 0 ? errno : ENOENT);
  const TDigestContext context = NewContext();
  char buffer[64 * 1024];
  // The second test lets the final short read through: read fails at end of file, but gcount still
  // holds the bytes it did get.
  while (file.read(buffer, sizeof buffer) || file.gcount() > 0) {
    EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(file.gcount()));
  }
  return HexDigest(context.get());
}

bool SameDigest(std::string_view a, std::string_view b) {
  // An empty first digest never matches, so an empty text compared with another empty text is
  // false.
  return !a.empty() && SameTextAscii(a, b);
}
