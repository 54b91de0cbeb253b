#pragma once

// PowerPacker "PP20" crunched files, unpacked into one item.

#include "soundlib/load/ContainerItem.h"

#include <cstddef>
#include <cstdint>

bool UnpackPP20(std::vector<ContainerItem> &items, zik::FileCursor &file, bool unpack);

// Decrunches src (the file from offset 4: efficiency table, bit stream, trailer) into
// exactly dstSize bytes. False only for a match that names an efficiency byte outside src.
bool DecrunchPP20(const uint8_t *src, std::size_t srcSize, uint8_t *dst, std::size_t dstSize);
