#pragma once

// Helpers of the 15-sample Soundtracker reader that the tests reach directly.

#include "common/FileCursor.h"

#include <array>
#include <cstdint>

// The 600-byte header passes the plausibility tests of a Soundtracker module.
bool ValidateSTKHeader(const std::array<uint8_t, 600> &header);
// Reads one 64-row, 4-channel pattern; false with a zeroed buffer when fewer than 1024 bytes remain.
bool ReadSTKPattern(zik::FileCursor &file, std::array<uint8_t, 1024> &pattern);
