/*
 * Builds whole bank images in memory from plain structs and can put one on disk. Dls and Sf2 are
 * the entry points: they turn the structs into chunk bodies, nest those with List and put a RIFF
 * header in front, so lengths and offsets follow from the contents. Pieces passed in ready made,
 * such as the wsmp and articulation bytes of a DLS region, go in verbatim with their own headers.
 * Key ranges and indexes are written as given, so a test can describe a broken bank as easily as a
 * valid one. BankFile writes the result out for code that needs a path.
 */
#pragma once

// Small DLS and SoundFont 2 files for the bank tests and the fuzz seeds, built chunk by chunk over FileBytes.

#include "common/FileCursor.h"
#include "common/TempFile.h"
#include "tests/soundlib/samplefiles/FileBytes.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace BankBuilder
{

// The type must be four characters, trailing blank included ("rgn ", "ins "), because it is the
// first field of the list body and the child chunks follow it directly.
inline FileBytes List(const std::string &type, const FileBytes &body, const std::string &id = "LIST")
{
    FileBytes list;
    list.Text(type).Bytes(body);
    FileBytes chunk;
    chunk.RiffChunk(id, list);
    return chunk;
}

inline FileBytes Frames(const std::vector<int16_t> &frames)
{
    FileBytes data;
    for (const int16_t v : frames)
        data.U16(static_cast<uint16_t>(v));
    return data;
}

// ---- DLS

struct DlsConnection
{
    // The tests use 0x004 for pan, 0x206 attack, 0x207 decay, 0x209 release and 0x20A sustain.
    uint16_t destination;
    // 16.16 fixed point: a time of 1200 time cents is 1200 * 65536, and seconds are 2^(cents /
    // 1200), here 2.
    int32_t scale;
    uint16_t source = 0;
    uint16_t transform = 0;
};

inline FileBytes Articulation(const std::vector<DlsConnection> &connections)
{
    FileBytes art;
    // The 8 is the size of this header, before the count; the connections of 12 bytes follow.
    art.U32(8).U32(uint32_t(connections.size()));
    for (const DlsConnection &c : connections)
        art.U16(c.source).U16(0).U16(c.destination).U16(c.transform).U32(uint32_t(c.scale));
    FileBytes chunk;
    chunk.RiffChunk("art1", art);
    return List("lart", chunk);
}

// A "wsmp" chunk: unity note, fine tune, attenuation and an optional loop (length 0 = none).
inline FileBytes WaveSampleChunk(uint16_t unityNote, int16_t fineTune, int32_t attenuation, uint32_t loopStart = 0,
                                 uint32_t loopLength = 0)
{
    FileBytes wsmp;
    // 20 is the size of the fixed part and the last field is the loop count, which has to agree
    // with whether the loop record below is written.
    wsmp.U32(20).U16(unityNote).U16(uint16_t(fineTune)).U32(uint32_t(attenuation)).U32(0).U32(loopLength ? 1 : 0);
    if (loopLength)
        wsmp.U32(16).U32(0).U32(loopStart).U32(loopLength);
    FileBytes chunk;
    chunk.RiffChunk("wsmp", wsmp);
    return chunk;
}

struct DlsRegion
{
    uint8_t keyLow = 0, keyHigh = 127;
    uint32_t wave = 0;
    // A complete chunk with its header, as WaveSampleChunk returns it.
    FileBytes wsmp;         // empty: none
    FileBytes articulation; // empty: none (drum kits keep theirs per region)
};

// Both ends belong to the range: Keys(38, 38) is a single key.
inline DlsRegion Keys(uint8_t low, uint8_t high, uint32_t wave = 0)
{
    DlsRegion region;
    region.keyLow = low;
    region.keyHigh = high;
    region.wave = wave;
    return region;
}

inline FileBytes DlsRegionList(const DlsRegion &region)
{
    FileBytes rgnh, wlnk, body;
    rgnh.U16(region.keyLow).U16(region.keyHigh).U16(0).U16(127).U16(0).U16(0);
    // The link goes through the wave's position in the pool, so region.wave is an index into the
    // waves given to Dls and not an offset.
    wlnk.U16(0).U16(0).U32(1).U32(region.wave);
    body.RiffChunk("rgnh", rgnh).Bytes(region.wsmp).RiffChunk("wlnk", wlnk).Bytes(region.articulation);
    return List("rgn ", body);
}

struct DlsInstrument
{
    uint32_t bank = 0; // 0x80000000 for a drum kit
    uint32_t program = 0;
    std::string name;
    std::vector<DlsRegion> regions;
    FileBytes articulation;
};

inline FileBytes DlsInstrumentList(const DlsInstrument &instrument)
{
    FileBytes insh, regions, info, body;
    // The region count comes from the vector, so header and "lrgn" agree; a test that wants them
    // to differ has to build the instrument by hand.
    insh.U32(uint32_t(instrument.regions.size())).U32(instrument.bank).U32(instrument.program);
    for (const DlsRegion &region : instrument.regions)
        regions.Bytes(DlsRegionList(region));
    body.RiffChunk("insh", insh).Bytes(List("lrgn", regions)).Bytes(instrument.articulation);
    // A nameless instrument gets no INFO list at all, rather than an empty name.
    if (!instrument.name.empty())
    {
        FileBytes name;
        name.Text(instrument.name).U8(0);
        info.RiffChunk("INAM", name);
        body.Bytes(List("INFO", info));
    }
    return List("ins ", body);
}

// A DLS "wave" list of 16-bit mono frames (another format tag makes a wave the WAV reader refuses).
inline FileBytes Wave(const std::vector<int16_t> &frames, uint32_t rate = 22050, uint16_t format = 1)
{
    FileBytes body;
    body.RiffChunk("fmt ", WavFormat16(format, 1, rate, 16, 2)).RiffChunk("data", Frames(frames));
    return List("wave", body);
}

struct DlsOptions
{
    bool poolTable = true;
    // 64 bits wide so that a declared 0xFFFFFFFF stays distinct from the -1 that asks for the real
    // count.
    int64_t declaredCount = -1; // "colh"; -1 = the number of instruments
    std::string form = "DLS ";
};

inline FileBytes Dls(const std::vector<DlsInstrument> &instruments, const std::vector<FileBytes> &waves,
                     const DlsOptions &options = {})
{
    FileBytes colh, lins, ptbl, pool, info, comment, body;
    colh.U32(options.declaredCount < 0 ? uint32_t(instruments.size()) : uint32_t(options.declaredCount));
    for (const DlsInstrument &instrument : instruments)
        lins.Bytes(DlsInstrumentList(instrument));
    ptbl.U32(8).U32(uint32_t(waves.size()));
    uint32_t offset = 0;
    for (const FileBytes &wave : waves)
    {
        // Offsets count from the first wave in the pool and include the list headers: the first is
        // 0, the second is the full size of the first wave.
        ptbl.U32(offset);
        offset += uint32_t(wave.Size());
        pool.Bytes(wave);
    }
    // Banks below 256 bytes are not banks: the comment keeps the small test files above that.
    comment.Field("test bank", 200);
    info.RiffChunk("ICMT", comment);
    body.Text(options.form).RiffChunk("colh", colh).Bytes(List("lins", lins));
    if (options.poolTable)
        body.RiffChunk("ptbl", ptbl);
    body.Bytes(List("wvpl", pool)).Bytes(List("INFO", info));
    FileBytes file;
    // The RIFF length leaves out the eight bytes of tag and length, so it is the file size minus
    // 8.
    file.Text("RIFF").U32(uint32_t(body.Size())).Bytes(body);
    return file;
}

// ---- SoundFont 2

using Generators = std::vector<std::pair<uint16_t, int32_t>>; // operator, amount

struct Sf2Sample
{
    std::string name;
    std::vector<int16_t> frames;
    uint32_t rate = 22050;
    uint8_t originalPitch = 60;
    int8_t pitchCorrection = 0;
    uint32_t loopStart = 0, loopEnd = 0; // relative to the sample; 0, 0 = none
    uint16_t type = 1;
};

struct Sf2Instrument
{
    std::string name;
    // A first zone without generator 53 (sample) acts as the global zone; in the others 53 comes
    // last, as it ends a zone.
    std::vector<Generators> zones;
};

struct Sf2Preset
{
    std::string name;
    uint16_t preset = 0, bank = 0;
    std::vector<Generators> zones; // each usually ends with generator 41 (instrument)
};

inline FileBytes Sf2(const std::vector<Sf2Preset> &presets, const std::vector<Sf2Instrument> &instruments,
                     const std::vector<Sf2Sample> &samples)
{
    FileBytes phdr, pbag, pgen, inst, ibag, igen, shdr, smpl;
    // A bag holds the index of its first generator and ends where the next bag begins. The
    // counters run on across calls, since the zones of all presets (or all instruments) share one
    // table.
    const auto addZones = [](const std::vector<Generators> &zones, FileBytes &bags, FileBytes &gens, uint32_t &bagCount,
                             uint32_t &genCount)
    {
        for (const Generators &zone : zones)
        {
            bags.U16(genCount).U16(0);
            bagCount++;
            for (const auto &[op, amount] : zone)
            {
                // Negative amounts keep their bits (-500 becomes 0xFE0C). Key ranges pack the low
                // key in the low byte: 0x7F3D is 61 to 127.
                gens.U16(op).U16(uint16_t(amount));
                genCount++;
            }
        }
    };
    uint32_t pbags = 0, pgens = 0, ibags = 0, igens = 0;
    for (const Sf2Preset &preset : presets)
    {
        // The bag index is written before addZones moves the counter, so it names this preset's
        // first bag. The record is 38 bytes long.
        phdr.Field(preset.name, 20).U16(preset.preset).U16(preset.bank).U16(pbags).U32(0).U32(0).U32(0);
        addZones(preset.zones, pbag, pgen, pbags, pgens);
    }
    // The terminal records of phdr, pbag and pgen close the last real entry, whose end is
    // otherwise unknown.
    phdr.Field("EOP", 20).U16(0).U16(0).U16(pbags).U32(0).U32(0).U32(0);
    pbag.U16(pgens).U16(0);
    pgen.U32(0);
    for (const Sf2Instrument &instrument : instruments)
    {
        inst.Field(instrument.name, 20).U16(ibags);
        addZones(instrument.zones, ibag, igen, ibags, igens);
    }
    inst.Field("EOI", 20).U16(ibags);
    ibag.U16(igens).U16(0);
    igen.U32(0);
    uint32_t start = 0;
    for (const Sf2Sample &sample : samples)
    {
        const uint32_t end = start + uint32_t(sample.frames.size());
        // Without a loop both loop points equal the start, which makes the loop empty.
        const bool loop = sample.loopEnd > sample.loopStart;
        shdr.Field(sample.name, 20)
            .U32(start)
            .U32(end)
            .U32(loop ? start + sample.loopStart : start)
            .U32(loop ? start + sample.loopEnd : start)
            .U32(sample.rate)
            .U8(sample.originalPitch)
            .U8(uint8_t(sample.pitchCorrection))
            .U16(0)
            .U16(sample.type);
        // SoundFont wants 46 zero frames after a sample. Two samples of 100 frames therefore start
        // at 0 and 146.
        smpl.Bytes(Frames(sample.frames)).Zeros(46 * 2);
        start = end + 46;
    }
    shdr.Field("EOS", 20).Zeros(26);

    FileBytes ifil, name, info, sdta, pdta, body;
    ifil.U16(2).U16(1);
    name.Field("test font", 200);
    info.RiffChunk("ifil", ifil).RiffChunk("INAM", name);
    sdta.RiffChunk("smpl", smpl);
    // One blank terminal modulator: the bags all point at modulator 0, so no zone has any.
    pdta.RiffChunk("phdr", phdr).RiffChunk("pbag", pbag).RiffChunk("pmod", FileBytes().Zeros(10));
    pdta.RiffChunk("pgen", pgen).RiffChunk("inst", inst).RiffChunk("ibag", ibag);
    pdta.RiffChunk("imod", FileBytes().Zeros(10)).RiffChunk("igen", igen).RiffChunk("shdr", shdr);
    body.Text("sfbk").Bytes(List("INFO", info)).Bytes(List("sdta", sdta)).Bytes(List("pdta", pdta));
    FileBytes file;
    file.Text("RIFF").U32(uint32_t(body.Size())).Bytes(body);
    return file;
}

// The bytes as a file on disk, which the bank reads its waves from.
class BankFile
{
public:
    explicit BankFile(const FileBytes &bytes, const zik::ustring &extension = u"sf2") : m_Bytes(bytes)
    {
        // The cursor runs over the member copy, not over the caller's bytes.
        zik::FileCursor cursor = m_Bytes.Cursor();
        m_File = zik::TempFile(cursor, extension);
    }
    const zik::ustring &Path() const { return m_File.GetPath().ToWide(); }

private:
    FileBytes m_Bytes;
    zik::TempFile m_File;
};

} // namespace BankBuilder
