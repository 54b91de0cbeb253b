#pragma once

// Helpers shared by the song model's keyed extension streams.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

// Version the extension streams are written with (the program version that defined them).
inline constexpr uint64_t kExtensionStreamVersion = 0x01300005;

// An entry's own bytes, so that a nested reader can never run into what follows it.
// Read in pieces: an entry without a stored size may claim far more than the file holds.
inline std::string ReadEntryBytes(std::istream &in, size_t size)
{
    constexpr size_t maxEntry = 64 * 1024 * 1024;
    std::string bytes;
    size = std::min(size, maxEntry);
    char chunk[4096];
    while (bytes.size() < size && in)
    {
        const size_t want = std::min(sizeof(chunk), size - bytes.size());
        in.read(chunk, static_cast<std::streamsize>(want));
        bytes.append(chunk, static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    }
    return bytes;
}
