#pragma once

// What the tests of the read-only formats share: a byte writer to put files together in the test, loading through
// one reader, cutting a file at every length, rendering a loaded song, and writing the images out as fuzz seeds.

#include "common/FileCursor.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A file being put together: appends little-endian numbers and fixed-size texts.
struct ByteImage
{
    std::vector<uint8_t> bytes;

    std::size_t size() const { return bytes.size(); }
    ByteImage &U8(unsigned v)
    {
        bytes.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    ByteImage &U16(unsigned v) { return U8(v).U8(v >> 8); }
    ByteImage &U16BE(unsigned v) { return U8(v >> 8).U8(v); }
    ByteImage &U24(uint32_t v) { return U16(v).U8(v >> 16); }
    ByteImage &U32(uint32_t v) { return U16(v).U16(v >> 16); }
    ByteImage &U32BE(uint32_t v) { return U16BE(v >> 16).U16BE(v); }
    ByteImage &Bytes(std::initializer_list<uint8_t> values)
    {
        bytes.insert(bytes.end(), values.begin(), values.end());
        return *this;
    }
    ByteImage &Bytes(const std::vector<uint8_t> &values)
    {
        bytes.insert(bytes.end(), values.begin(), values.end());
        return *this;
    }
    ByteImage &Fill(std::size_t n, uint8_t value = 0)
    {
        bytes.insert(bytes.end(), n, value);
        return *this;
    }
    // The text in an n-byte field, padded with `pad`.
    ByteImage &Text(std::string_view text, std::size_t n, uint8_t pad = 0)
    {
        for (std::size_t i = 0; i < n; i++)
            bytes.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : pad);
        return *this;
    }
    // A length byte and the text.
    ByteImage &Counted(std::string_view text)
    {
        U8(static_cast<uint8_t>(text.size()));
        return Text(text, text.size());
    }
    void PutU16At(std::size_t at, unsigned v)
    {
        bytes[at] = static_cast<uint8_t>(v);
        bytes[at + 1] = static_cast<uint8_t>(v >> 8);
    }
    void PutU32At(std::size_t at, uint32_t v)
    {
        PutU16At(at, v & 0xFFFF);
        PutU16At(at + 2, v >> 16);
    }
};

template <bool (CSoundFile::*Read)(zik::FileCursor &, LoadFlags)>
std::unique_ptr<CSoundFile> LoadWith(const std::vector<uint8_t> &bytes, LoadFlags flags = LoadFlags::Complete,
                                     bool expected = true)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(((*song).*Read)(file, flags), expected);
    return song;
}

// Whether the reader takes the bytes; the song of a refused file is dropped.
template <bool (CSoundFile::*Read)(zik::FileCursor &, LoadFlags)>
bool Accepts(const std::vector<uint8_t> &bytes, LoadFlags flags = LoadFlags::Complete)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    return ((*song).*Read)(file, flags);
}

// Every prefix of the file through the reader: each is refused or loads, and the sanitizers watch the reads. The
// prefixes are copied so that a read past the end of one lands outside its own buffer.
template <bool (CSoundFile::*Read)(zik::FileCursor &, LoadFlags)>
void ExpectEveryCutIsSafe(const std::vector<uint8_t> &bytes)
{
    auto song = std::make_unique<CSoundFile>();
    for (std::size_t n = 0; n <= bytes.size(); n++)
    {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + n);
        zik::FileCursor file(cut.data(), cut.data() + cut.size());
        ((*song).*Read)(file, LoadFlags::Complete);
    }
}

// The largest absolute value of the first blocks the song renders.
inline float RenderPeak(CSoundFile &song, int blocks = 8)
{
    struct PeakTarget final : IAudioReadTarget
    {
        float peak = 0;
        void DataCallback(float *buffer, uint32_t channels, uint32_t frames) override
        {
            for (uint32_t i = 0; i < channels * frames; i++)
                peak = std::max(peak, std::fabs(buffer[i]));
        }
        void DataCallbackFixed(int32_t *buffer, uint32_t channels, uint32_t frames) override
        {
            for (uint32_t i = 0; i < channels * frames; i++)
                peak = std::max(peak, std::fabs(static_cast<float>(buffer[i]) / float(1 << 27)));
        }
    } target;
    AudioSourceNone source;
    song.ResetPlayState();
    for (int block = 0; block < blocks; block++)
        if (song.Read(1024, target, source) == 0)
            break;
    return target.peak;
}

// With ZIK_WRITE_SEEDS set to a folder, writes the image to <folder>/<target>/<name>: how the fuzz seeds under
// tests/fuzz/corpus/ are made. Without it, does nothing.
inline void WriteSeedIfAsked(const char *target, const char *name, const std::vector<uint8_t> &bytes)
{
    const char *folder = std::getenv("ZIK_WRITE_SEEDS");
    if (folder == nullptr || *folder == 0)
        return;
    const std::filesystem::path dir = std::filesystem::path(folder) / target;
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
