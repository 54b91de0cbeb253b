/*
 * Lets the export tests check written files in two ways. The byte readers and FindChunk look at
 * header fields at exact offsets, while ReadWithSndfile hands the same bytes to libsndfile and
 * returns the samples as doubles. FormatIndex serves the step before, turning wanted properties
 * into the index that selects a format.
 */
#pragma once

// Helpers of the export tests: settings in memory, a format picked by its properties, bytes of a file, and
// libsndfile reading a file back from memory.

#include "tests/settings/MemoryBackend.h"
#include "zikdesk/export/EncoderFormatSettings.h"

#include <sndfile.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace exporttest
{

// The first match wins; -1 means that the encoder's list has no such format.
inline std::int32_t FormatIndex(const EncoderDescription &description, std::uint32_t rate, std::uint32_t channels,
                                SampleFormat format)
{
    for (std::size_t i = 0; i < description.formats.size(); i++)
    {
        const EncoderFormat &f = description.formats[i];
        if (f.sampleRate == rate && f.channels == channels && f.sampleFormat == format)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

// Starts at the highest byte, at + 3, and works down to the lowest, so 10 00 00 00 gives 16. The
// string's at() throws when the four bytes reach past the end.
inline std::uint32_t LE32(const std::string &bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    return v;
}

inline std::uint64_t LE64(const std::string &bytes, std::size_t at)
{
    return LE32(bytes, at) | (std::uint64_t(LE32(bytes, at + 4)) << 32);
}

inline std::uint32_t BE32(const std::string &bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = (v << 8) | static_cast<std::uint8_t>(bytes.at(at + i));
    return v;
}

// Offset of a chunk's header in a RIFF file, or npos.
inline std::size_t FindChunk(const std::string &bytes, const char *id)
{
    // Chunks start after the RIFF id, the size and the form type, four bytes each.
    std::size_t at = 12;
    while (at + 8 <= bytes.size())
    {
        if (bytes.compare(at, 4, id) == 0)
            return at;
        std::uint64_t size = LE32(bytes, at + 4);
        // This size marks a chunk whose real 64-bit size is kept elsewhere, so the walk cannot
        // step past it; the chunk itself can still be found, as its id is compared first.
        if (size == 0xFFFFFFFFu)
            return std::string::npos;
        // Chunks are padded to an even length: size 5 moves on by 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return std::string::npos;
}

struct Decoded
{
    SF_INFO info{};
    std::vector<double> samples; // interleaved, full scale 1.0
    bool ok = false;
};

// libsndfile over the bytes in memory; raw files need their layout in `raw`.
inline Decoded ReadWithSndfile(const std::string &bytes, const SF_INFO *raw = nullptr)
{
    struct Memory
    {
        const std::string *data;
        sf_count_t position = 0;
    } memory{&bytes};
    SF_VIRTUAL_IO io{};
    io.get_filelen = [](void *user) -> sf_count_t { return static_cast<Memory *>(user)->data->size(); };
    io.seek = [](sf_count_t offset, int whence, void *user) -> sf_count_t
    {
        auto *m = static_cast<Memory *>(user);
        const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->position : sf_count_t(m->data->size());
        m->position = base + offset;
        return m->position;
    };
    io.read = [](void *ptr, sf_count_t count, void *user) -> sf_count_t
    {
        auto *m = static_cast<Memory *>(user);
        const sf_count_t size = m->data->size();
        // A seek may have gone past the end; the count then becomes 0 and not negative.
        const sf_count_t n = std::max<sf_count_t>(0, std::min(count, size - m->position));
        std::memcpy(ptr, m->data->data() + m->position, static_cast<std::size_t>(n));
        m->position += n;
        return n;
    };
    io.write = [](const void *, sf_count_t, void *) -> sf_count_t { return 0; };
    io.tell = [](void *user) -> sf_count_t { return static_cast<Memory *>(user)->position; };
    Decoded decoded;
    if (raw != nullptr)
        decoded.info = *raw;
    SNDFILE *file = sf_open_virtual(&io, SFM_READ, &decoded.info, &memory);
    if (file == nullptr)
        return decoded;
    decoded.samples.resize(static_cast<std::size_t>(decoded.info.frames * decoded.info.channels));
    // A file cut short counts as failed: ok needs every frame that libsndfile announced on
    // opening.
    decoded.ok = sf_readf_double(file, decoded.samples.data(), decoded.info.frames) == decoded.info.frames;
    sf_close(file);
    return decoded;
}

} // namespace exporttest
