#pragma once

// IT files made byte by byte for the reader tests: a header, the order list, the parapointer lists and
// whatever blocks a test appends, with the parapointers filled in as the blocks are added.

#include "common/FileCursor.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITFileHeader.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class ITTestFile
{
public:
    ITTestFile()
    {
        header.cwtv = 0x0214;
        header.cmwt = 0x0214;
        header.globalVolume = 128;
        header.mixVolume = 48;
        header.speed = 6;
        header.tempo = 125;
        header.separation = 128;
        header.channelPan.fill(0x20);
        header.channelVolume.fill(64);
    }

    ITFileHeader header;
    std::vector<uint8_t> orders{0, 255};
    std::vector<std::vector<uint8_t>> patterns; // packed data of each pattern
    std::vector<uint16_t> patternRows;
    std::vector<uint8_t> blocks; // raw bytes right after the parapointer lists
    std::vector<uint8_t> tail;   // raw bytes at the very end

    // A pattern of `rows` rows with the packed cell bytes given.
    void AddPattern(std::vector<uint8_t> packed, uint16_t rows = 64)
    {
        patterns.push_back(std::move(packed));
        patternRows.push_back(rows);
    }

    std::vector<uint8_t> Bytes() const
    {
        ITFileHeader h = header;
        h.ordNum = static_cast<uint16_t>(orders.size());
        h.patNum = static_cast<uint16_t>(patterns.size());
        h.insNum = 0;
        h.smpNum = 0;
        std::vector<uint8_t> out(ITFileHeader::Size);
        out.insert(out.end(), orders.begin(), orders.end());
        const std::size_t pointers = out.size();
        out.resize(out.size() + 4 * patterns.size());
        out.insert(out.end(), blocks.begin(), blocks.end());
        for (std::size_t i = 0; i < patterns.size(); i++)
        {
            const auto offset = static_cast<uint32_t>(out.size());
            std::memcpy(&out[pointers + 4 * i], &offset, 4);
            Put16(out, static_cast<uint16_t>(patterns[i].size()));
            Put16(out, patternRows[i]);
            out.insert(out.end(), 4, 0);
            out.insert(out.end(), patterns[i].begin(), patterns[i].end());
        }
        out.insert(out.end(), tail.begin(), tail.end());
        uint8_t raw[ITFileHeader::Size];
        h.Serialize(raw);
        std::memcpy(out.data(), raw, sizeof(raw));
        return out;
    }

    static void Put16(std::vector<uint8_t> &out, uint16_t value)
    {
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
    }
    static void Put32(std::vector<uint8_t> &out, uint32_t value)
    {
        for (int i = 0; i < 4; i++)
            out.push_back(uint8_t(value >> (8 * i)));
    }
    static void PutText(std::vector<uint8_t> &out, const char *text)
    {
        out.insert(out.end(), text, text + std::strlen(text));
    }
};

// Reads the bytes with the IT reader alone.
inline std::unique_ptr<CSoundFile> ReadITBytes(const std::vector<uint8_t> &bytes, LoadFlags flags = LoadFlags::Complete,
                                               bool *result = nullptr)
{
    auto song = std::make_unique<CSoundFile>();
    zik::FileCursor file(bytes.data(), bytes.data() + bytes.size());
    const bool ok = song->ReadIT(file, flags);
    if (result != nullptr)
        *result = ok;
    return song;
}
