/*
 * Builds the bytes of a small S3M file in memory from fields that a test can change first. The
 * constructor fills in a header that is valid as it stands, AddSample and the public vectors
 * supply the content, and Build lays everything out and returns the file. Build works out the
 * counts, the pointers and the sample data offsets itself and overwrites what the caller put
 * there; other header fields go out as set. File pointers count 16-byte units, which is why each
 * block is padded before the next one starts.
 */
#pragma once

// An S3M file put together in the test: header, orders, parapointers, optional pan table, sample headers,
// packed patterns (the rows only; the length word is added) and sample data, each on a 16-byte boundary.

#include "soundlib/formats/S3MFileHeader.h"
#include "soundlib/formats/S3MXMHeaders.h"

#include <cstring>
#include <initializer_list>
#include <vector>

struct S3MImage
{
    S3MFileHeader header{};
    std::vector<uint8_t> orders{0, 0xFF};
    std::vector<S3MSampleHeader> samples;
    std::vector<std::vector<uint8_t>> sampleData; // one per sample, may be empty
    std::vector<std::vector<uint8_t>> patterns;   // packed rows
    bool panTable = false;
    uint8_t pan[32] = {};

    S3MImage()
    {
        std::memcpy(header.name, "Test song", 9);
        header.eofMark = 0x1A;
        header.fileType = 16;
        header.cwtv = 0x1320;
        header.formatVersion = 2;
        std::memcpy(header.magic, "SCRM", 4);
        header.globalVolume = 64;
        header.speed = 6;
        header.tempo = 125;
        header.masterVolume = 0xB0;
        header.ultraClicks = 8; // not one of the special 0x1320 writers
        std::memset(header.channels, 0xFF, sizeof(header.channels));
        // Four channels are in use, alternating between the left (0, 1) and right (8, 9) groups;
        // 0xFF marks the others as unused.
        header.channels[0] = 0;
        header.channels[1] = 8;
        header.channels[2] = 1;
        header.channels[3] = 9;
    }

    S3MSampleHeader &AddSample(std::vector<uint8_t> data, uint8_t flags = 0, uint8_t pack = 0)
    {
        S3MSampleHeader s{};
        s.type = S3MSampleHeader::PCM;
        // The length is the byte count. Where a frame is not one byte, the caller must correct it
        // through the returned reference.
        s.length = static_cast<uint32_t>(data.size());
        s.volume = 64;
        s.pack = pack;
        s.flags = flags;
        s.c5Rate = 8363;
        std::memcpy(s.magic, "SCRS", 4);
        samples.push_back(s);
        sampleData.push_back(std::move(data));
        // The reference points into the vector and may dangle after the next AddSample, so finish
        // editing one sample before adding another.
        return samples.back();
    }

    static void Pad(std::vector<uint8_t> &out)
    {
        while (out.size() % 16 != 0)
            out.push_back(0);
    }

    std::vector<uint8_t> Build()
    {
        header.ordNum = static_cast<uint16_t>(orders.size());
        header.smpNum = static_cast<uint16_t>(samples.size());
        header.patNum = static_cast<uint16_t>(patterns.size());
        header.usePanningTable = panTable ? 0xFC : 0;
        std::vector<uint8_t> out(sizeof(header));
        out.insert(out.end(), orders.begin(), orders.end());
        const std::size_t pointers = out.size();
        // Two bytes per pointer, samples first and then patterns, filled in once the offsets are
        // known. The table's position is kept as an index because growing the vector can move its
        // storage.
        out.resize(out.size() + 2 * (samples.size() + patterns.size()));
        if (panTable)
            out.insert(out.end(), pan, pan + 32);
        Pad(out);
        auto setPointer = [&](std::size_t index, std::size_t offset)
        {
            // Offset 0x1230 is stored as 0x123, in the bytes 23 01. An offset that is not a
            // multiple of 16 would lose its remainder.
            out[pointers + 2 * index] = static_cast<uint8_t>(offset / 16);
            out[pointers + 2 * index + 1] = static_cast<uint8_t>(offset / 16 >> 8);
        };
        std::vector<std::size_t> headerAt;
        for (std::size_t i = 0; i < samples.size(); i++)
        {
            setPointer(i, out.size());
            headerAt.push_back(out.size());
            // Only space is reserved here: a sample header holds the offset of its data, which is
            // placed after the patterns, so the headers are copied in by the last loop.
            out.resize(out.size() + sizeof(S3MSampleHeader));
            Pad(out);
        }
        for (std::size_t i = 0; i < patterns.size(); i++)
        {
            setPointer(samples.size() + i, out.size());
            // The length word counts itself: 10 bytes of rows are stored with the length 12.
            const std::size_t length = patterns[i].size() + 2;
            out.push_back(static_cast<uint8_t>(length));
            out.push_back(static_cast<uint8_t>(length >> 8));
            out.insert(out.end(), patterns[i].begin(), patterns[i].end());
            Pad(out);
        }
        for (std::size_t i = 0; i < samples.size(); i++)
        {
            // A sample without data keeps the offset already in its header and adds nothing to the
            // file.
            if (!sampleData[i].empty())
            {
                samples[i].SetDataOffset(static_cast<uint32_t>(out.size()));
                out.insert(out.end(), sampleData[i].begin(), sampleData[i].end());
                Pad(out);
            }
            std::memcpy(&out[headerAt[i]], &samples[i], sizeof(S3MSampleHeader));
        }
        std::memcpy(out.data(), &header, sizeof(header));
        return out;
    }
};
