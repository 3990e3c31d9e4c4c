// Bob Jenkins' lookup3 hash, function hashlittle: a 32-bit hash of a byte
// sequence, as published with lookup3.c. The translation manager keys its
// dictionary by it, so the values must match the published ones bit for
// bit on every machine: the bytes are read little-endian whatever the host.
#pragma once

#include <cstddef>
#include <cstdint>

uint32_t HashLittle(const void* key, size_t length, uint32_t initval);
