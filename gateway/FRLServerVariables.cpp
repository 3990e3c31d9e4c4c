// Server variables are read into one fixed buffer of 4096 bytes: a value
// that does not fit is treated like a variable the host does not know.
#include "gateway/FRLServerVariables.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t kServerVariableBufferSize = 4096;

}  // namespace

std::string FRLGetServerVariable(const std::string& name, EXTENSION_CONTROL_BLOCK& ecb) {
  if (ecb.GetServerVariable == nullptr) return std::string();
  char buffer[kServerVariableBufferSize];
  uint32_t size = kServerVariableBufferSize;
  if (ecb.GetServerVariable(ecb.ConnID, name.c_str(), buffer, &size) == 0) return std::string();
  // The size counts the terminating NUL. A host that reports more than the
  // buffer holds, or nothing at all, is not trusted with the buffer.
  if (size == 0 || size > kServerVariableBufferSize) return std::string();
  return std::string(buffer, size - 1);
}
