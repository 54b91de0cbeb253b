#pragma once

// Single-file containers (XPK, PowerPacker, MMCMP, Unreal packages) hand the load entry what they unpacked as a
// list of items. The list owns the unpacked bytes, so it must outlive every cursor taken from it.

#include "common/FileCursor.h"
#include "common/Types.h"

#include <cstddef>
#include <vector>

struct ContainerItem
{
    zik::ustring name;           // empty except for Unreal music objects
    zik::FileCursor file;        // over the item's bytes
    std::vector<std::byte> data; // the bytes file points into; empty when file is a window on the input
};

// An unpacker empties items and reads the input from offset 0. Returns false when the header is not its format;
// with unpack false, true once the header is recognised; otherwise true when at least one item was unpacked
// (items may hold a partly filled item after a failure, which the caller ignores).
using ContainerUnpacker = bool (*)(std::vector<ContainerItem> &items, zik::FileCursor &file, bool unpack);
