// The shared reading helpers and the IT records over arbitrary bytes: chunk lists in both byte orders, the bit
// reader until the data ends, and instrument and sample records read, written back and read again. Nothing may
// crash or read past the data.
#include "soundlib/codec/BitReader.h"
#include "soundlib/load/ChunkList.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace
{

// Runs five passes over the same bytes, each starting from the entry point's cursor, which none of
// them moves. Check traps when a pass finds a broken rule. The instrument and order passes use
// songs that Song keeps between inputs, so changes made to those songs carry over to later inputs.
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

CSoundFile &Song(MODTYPE type)
{
    // Each song is built on first use and then kept; a type other than native gets the IT song.
    static std::unique_ptr<CSoundFile> it, native;
    auto &song = type == MOD_TYPE_NATIVE ? native : it;
    if (!song)
    {
        song = std::make_unique<CSoundFile>();
        song->InitializeForType(type);
        song->m_NumSamples = 3999;
    }
    return *song;
}

void Chunks(const zik::FileCursor &data)
{
    for (const auto order : {ChunkLengthOrder::LittleEndian, ChunkLengthOrder::BigEndian})
    {
        zik::FileCursor file = data;
        const ChunkList chunks = ReadChunkList(file, order, 2);
        // A truncated chunk may hold less than its header claims, but never more.
        for (const auto &chunk : chunks)
            Check(chunk.data.GetLength() <= chunk.header.length);
        (void)chunks.GetChunkBE(MagicBE("FORM"));
    }
}

void Bits(const zik::FileCursor &data)
{
    BitReader bits(data);
    std::size_t read = 0;
    try
    {
        // Widths go 1, 2, up to 32, then back to 1. The loop has no exit of its own: it ends when
        // ReadBits throws eof.
        for (int width = 1;; width = width % 32 + 1)
        {
            (void)bits.ReadBits(width);
            // Counted only after the read returns, so the read that throws adds nothing. With 2
            // bytes, widths 1 to 5 make 15 bits and the next 6 do not fit in the 16.
            read += static_cast<std::size_t>(width);
        }
    }
    catch (const BitReader::eof &)
    {
    }
    Check(read <= data.GetLength() * 8);
}

void Instruments(const zik::FileCursor &data)
{
    for (const MODTYPE type : {MOD_TYPE_IT, MOD_TYPE_NATIVE})
    {
        for (const uint16_t version : {0x100, 0x214})
        {
            zik::FileCursor file = data;
            CSoundFile &song = Song(type);
            Instrument instrument;
            const uint32_t used = song.ReadITInstrument(file, instrument, version);
            Check(file.Tell() <= data.GetLength());
            // Zero means no instrument was read, so there is nothing to write back.
            if (used == 0)
                continue;
            // What was read can be written and read again.
            ITInstrumentHeaderEx written;
            written.ConvertToIT(instrument, false, song);
            Instrument again;
            Check(written.iti.ConvertToSong(again, type) == 554);
        }
    }
}

void Samples(const zik::FileCursor &data)
{
    ITSampleHeader header;
    zik::FileCursor file = data;
    if (!file.ReadStruct80(header))
        return;
    Sample sample;
    // A record whose conversion returns 0 is still checked if it carries the IMPS mark.
    if (header.ConvertToSong(sample) != 0 || std::memcmp(header.id, "IMPS", 4) == 0)
    {
        Check(sample.m_LoopEnd <= sample.m_Length && sample.m_SustainEnd <= sample.m_Length);
        (void)header.GetSampleCodec(0x214);
        header.ConvertToIT(sample, MOD_TYPE_IT, true, true, true);
    }
    ITHistoryEntry entry;
    // The history entry borrows the header's bytes as they now stand: rewritten by ConvertToIT if
    // the branch above ran, otherwise straight from the input.
    std::memcpy(&entry, &header, sizeof(entry));
    FileHistory history;
    entry.ConvertToSong(history);
    entry.ConvertToIT(history);
}

void Orders(const zik::FileCursor &data)
{
    zik::FileCursor file = data;
    CSoundFile &song = Song(MOD_TYPE_IT);
    // The first byte gives the number of orders, 0 to 255, and empty data counts as none. A
    // successful read must yield exactly that many, even if fewer bytes follow.
    const std::size_t n = data.GetLength() ? file.ReadUint8() : 0;
    if (ReadOrdersU8(song.m_Sequences(), file, n, 0xFF, 0xFE))
        Check(song.m_Sequences().size() == n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const zik::FileCursor file(data, data + size);
    Chunks(file);
    Bits(file);
    Instruments(file);
    Samples(file);
    Orders(file);
    return 0;
}
