#pragma once

// Text cut to a fixed 8-bit field: the name fields of songs, samples and channels hold a number of bytes, and a
// cut there must not split a character of a multi-byte charset.

#include "common/Types.h"

#include <cstddef>
#include <string>

namespace zik
{

// The text in the locale charset, cut to at most `maxBytes` bytes at a whole character: a multi-byte charset
// never keeps half of one, nor half of a surrogate pair.
std::string EncodeLocaleCut(ustring_view text, std::size_t maxBytes);

} // namespace zik
