/*
 * Collects the parts of an XM module in public members that a test can edit freely, and turns them
 * into file bytes with Build. The Add and Make helpers fill in the common cases, while the static
 * Put and Write functions append little pieces to an output vector. Build works on a copy of the
 * header and derives the counts there, so it leaves the image unchanged and can be called again
 * after further edits.
 */
#pragma once

// An XM file put together in the test: header, order table (padded to the header size), packed patterns,
// instruments with their sample headers and data, and whatever bytes follow. Version 0x0104 and later put the
// patterns first and each instrument's sample data behind it; older versions put the instruments first, then
// the patterns, then all sample data.

#include "soundlib/formats/S3MXMHeaders.h"
#include "soundlib/formats/XMFileHeader.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

struct XMImage
{
    // Build does not compare header.length with data, so a test can store a length that disagrees
    // with the bytes; MakeSample8 sets the two to match.
    struct SampleSpec
    {
        XMSampleHeader header{};
        std::vector<uint8_t> data; // as stored
    };
    struct InstrumentSpec
    {
        XMInstrumentHeader header{};
        uint32_t size = 0; // bytes of the header written; 0: 263 with samples, 33 without
        std::vector<SampleSpec> samples;
    };
    struct PatternSpec
    {
        uint16_t rows = 64;
        std::vector<uint8_t> data;
    };

    XMFileHeader header{};
    std::vector<uint8_t> orders{0};
    std::vector<PatternSpec> patterns;
    std::vector<InstrumentSpec> instruments;
    std::vector<uint8_t> trailer;
    bool keepHeaderSize = false; // use header.headerSize as it is (else 20 + the orders, at least 276)

    XMImage()
    {
        std::memcpy(header.magic, XMFileHeader::kMagic, sizeof(header.magic));
        SetText(header.songName, "Test song");
        header.eofMark = XMFileHeader::kEofMark;
        SetText(header.trackerName, "FastTracker v2.00");
        header.version = XMFileHeader::kVersion;
        header.channels = 4;
        header.speed = 6;
        header.tempo = 125;
    }

    // N comes from the array itself, so text that is too long is cut at the field's end. No
    // terminating zero is added: a short text is followed by the pad character, and a full field
    // has no end mark.
    template <std::size_t N>
    static void SetText(char (&field)[N], std::string_view text, char pad = ' ')
    {
        std::memset(field, pad, N);
        std::memcpy(field, text.data(), std::min(text.size(), N));
    }

    // The returned reference points into the vector, so the next AddPattern call may invalidate
    // it. Finish editing one pattern before adding another.
    PatternSpec &AddPattern(uint16_t rows, std::vector<uint8_t> data)
    {
        patterns.push_back({rows, std::move(data)});
        return patterns.back();
    }

    // As with AddPattern, the reference holds only until the next instrument is added.
    InstrumentSpec &AddInstrument(std::string_view name = "")
    {
        instruments.emplace_back();
        SetText(instruments.back().header.name, name);
        return instruments.back();
    }

    // An 8-bit mono sample; the values are stored delta-coded.
    static SampleSpec MakeSample8(const std::vector<int8_t> &values, std::string_view name = "")
    {
        SampleSpec s;
        s.header.length = static_cast<uint32_t>(values.size());
        s.header.volume = 64;
        s.header.panning = 128;
        SetText(s.header.name, name);
        int8_t previous = 0;
        for (int8_t v : values)
        {
            // Each byte is the difference from the value before, modulo 256: 10, 12, 5 is stored
            // as 10, 2, 249. A jump from -128 to 127 is stored as 255, and adding that back modulo
            // 256 gives 127 again.
            s.data.push_back(static_cast<uint8_t>(v - previous));
            previous = v;
        }
        return s;
    }

    static void Put16(std::vector<uint8_t> &out, uint16_t v)
    {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    static void Put32(std::vector<uint8_t> &out, uint32_t v)
    {
        Put16(out, uint16_t(v));
        Put16(out, uint16_t(v >> 16));
    }
    // Writes exactly size bytes, whatever the size of the record. A 263-byte record is cut to its
    // first 33 bytes for size 33, and gets 37 zero bytes behind it for size 300. The record's
    // memory layout must equal its file layout, as the bytes are copied unchanged.
    template <typename T>
    static void PutRaw(std::vector<uint8_t> &out, const T &record, std::size_t size = sizeof(T))
    {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&record);
        out.insert(out.end(), bytes, bytes + std::min(size, sizeof(T)));
        out.resize(out.size() + (size > sizeof(T) ? size - sizeof(T) : 0), 0);
    }

    void WritePatterns(std::vector<uint8_t> &out) const
    {
        const bool oneByteRows = header.version == XMFileHeader::kOneByteRowsVersion;
        for (const PatternSpec &p : patterns)
        {
            // The length counts the pattern header itself: 4 bytes for this field, 1 for the
            // packing type, 1 or 2 for the rows and 2 for the data size.
            Put32(out, oneByteRows ? 8 : 9);
            out.push_back(0);
            if (oneByteRows)
                out.push_back(uint8_t(p.rows - 1));
            else
                Put16(out, p.rows);
            Put16(out, uint16_t(p.data.size()));
            out.insert(out.end(), p.data.begin(), p.data.end());
        }
    }

    static void WriteInstrumentHeaders(std::vector<uint8_t> &out, const InstrumentSpec &ins)
    {
        // The sample count is derived in a copy, leaving the caller's header alone. The sample
        // header size is filled in only when it is zero, so an odd value set by a test survives,
        // though the sample headers themselves are written at their full size either way.
        XMInstrumentHeader h = ins.header;
        h.numSamples = static_cast<uint16_t>(ins.samples.size());
        if (!ins.samples.empty() && h.sampleHeaderSize == 0)
            h.sampleHeaderSize = sizeof(XMSampleHeader);
        const uint32_t size = ins.size != 0 ? ins.size : (ins.samples.empty() ? 33 : sizeof(XMInstrumentHeader));
        h.size = size;
        PutRaw(out, h, size);
        for (const SampleSpec &s : ins.samples)
            PutRaw(out, s.header);
    }

    static void WriteSampleData(std::vector<uint8_t> &out, const InstrumentSpec &ins)
    {
        for (const SampleSpec &s : ins.samples)
            out.insert(out.end(), s.data.begin(), s.data.end());
    }

    std::vector<uint8_t> Build() const
    {
        XMFileHeader h = header;
        h.orders = static_cast<uint16_t>(orders.size());
        h.patterns = static_cast<uint16_t>(patterns.size());
        h.instruments = static_cast<uint16_t>(instruments.size());
        // The minimum of 276 is 20 bytes of fields plus room for 256 orders. One order therefore
        // still gives 276, while 300 orders give 320.
        if (!keepHeaderSize)
            h.headerSize = std::max<uint32_t>(276, 20 + static_cast<uint32_t>(orders.size()));
        std::vector<uint8_t> out;
        PutRaw(out, h);
        out.insert(out.end(), orders.begin(), orders.end());
        // The header size counts from offset 60, so a size of 276 pads the file to 336 bytes.
        // Taking the larger value means that a small kept header size never cuts off orders
        // already written.
        out.resize(std::max(out.size(), std::size_t(60 + h.headerSize)), 0);
        if (h.version >= XMFileHeader::kOldestOrderedVersion)
        {
            WritePatterns(out);
            for (const InstrumentSpec &ins : instruments)
            {
                WriteInstrumentHeaders(out, ins);
                WriteSampleData(out, ins);
            }
        }
        else
        {
            for (const InstrumentSpec &ins : instruments)
                WriteInstrumentHeaders(out, ins);
            WritePatterns(out);
            for (const InstrumentSpec &ins : instruments)
                WriteSampleData(out, ins);
        }
        out.insert(out.end(), trailer.begin(), trailer.end());
        return out;
    }

    // A trailing chunk: id, u32 length, body.
    void AddChunk(const char (&id)[5], const std::vector<uint8_t> &body)
    {
        // The array type admits a four-letter literal, whose closing zero is left out. Chunks
        // gather in the trailer, so they appear in call order behind whatever is already there.
        trailer.insert(trailer.end(), id, id + 4);
        Put32(trailer, static_cast<uint32_t>(body.size()));
        trailer.insert(trailer.end(), body.begin(), body.end());
    }
};
