#pragma once

// XPK containers with the SQSH method, unpacked into one item.

#include "soundlib/load/ContainerItem.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>

class XPK_error : public std::range_error
{
public:
    XPK_error() : std::range_error("invalid XPK data") {}
};

bool UnpackXPK(std::vector<ContainerItem> &items, zik::FileCursor &file, bool unpack);

// Decodes the chunk stream src into dest (at most unpackedLength bytes, grown as the
// chunks deliver them). True when anything was produced; XPK_error on bad data.
bool UnsquashXPK(const uint8_t *src, std::size_t srcSize, std::vector<std::byte> &dest, uint32_t unpackedLength);

// n (0..24) bits at bitOffset from base, most significant first, taken from the three
// bytes there; XPK_error unless those three bytes lie inside the source.
uint32_t ReadXPKBits(const uint8_t *src, std::size_t srcSize, std::size_t base, std::size_t bitOffset, int n);
