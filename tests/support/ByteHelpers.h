// Helpers of the tests: bytes of what a writer produces, and readers over
// given bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "foundation/HalvernMemoryStream.h"
#include "foundation/HalvernStreamWriter.h"

using TBytes = std::vector<uint8_t>;

// The bytes that `write` produces through an unbuffered stream writer.
inline TBytes WrittenBytes(const std::function<void(THalvernWriter&)>& write) {
  THalvernMemoryStream memory;
  {
    THalvernStreamWriter writer(memory);
    write(writer);
  }
  return TBytes(memory.Memory(), memory.Memory() + memory.Size());
}

// A memory stream holding `bytes`, positioned at 0.
inline std::unique_ptr<THalvernMemoryStream> StreamOf(const TBytes& bytes) {
  auto memory = std::make_unique<THalvernMemoryStream>();
  if (!bytes.empty()) memory->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  memory->SetPosition(0);
  return memory;
}

// "04 00 0A" -> {0x04, 0x00, 0x0A}
inline TBytes Hex(const std::string& text) {
  TBytes bytes;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

inline TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
