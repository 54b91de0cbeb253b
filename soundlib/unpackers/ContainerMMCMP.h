#pragma once

// MMCMP ("ziRCONia") packed modules: blocks stored or coded with an adaptive-width
// bit code, unpacked into one item.

#include "soundlib/load/ContainerItem.h"

bool UnpackMMCMP(std::vector<ContainerItem> &items, zik::FileCursor &file, bool unpack);
