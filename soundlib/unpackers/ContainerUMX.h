#pragma once

// Unreal music packages: every exported "music" object is a module file. The items
// are windows on the input (they own no data) named after their objects.

#include "soundlib/load/ContainerItem.h"

bool UnpackUMX(std::vector<ContainerItem> &items, zik::FileCursor &file, bool unpack);
