/*
 * Writes a song as a 31-sample MOD straight to a stream, from front to back and without seeking.
 * SaveMOD first decides which sample fills each slot; the headers and the sample data are then
 * both written from that one table, so their lengths and order agree. The order list yields the
 * pattern count, which in turn picks the tag and the number of patterns written. Content the
 * format cannot hold is cut or left out, with warnings logged for several such cases, and the
 * stream's state at the end decides success.
 */
#include "soundlib/formats/MODWriter.h"

#include "common/Format.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/MODEffects.h"
#include "soundlib/formats/ModuleFileSave.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>

// A 31-sample MOD in the ProTracker layout: everything a song holds is written, cut to what MOD can store.

namespace
{
constexpr int kLogInformation = 4;
constexpr std::size_t kModSampleSlots = 31;
constexpr uint32_t kMaxModSampleBytes = MaxModSampleFrames;
// The channel tag has room for two digits at most.
constexpr CHANNELINDEX kMaxModChannels = 99;

void PutBE16(uint8_t *out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value >> 8);
    out[1] = static_cast<uint8_t>(value);
}

// The tag that tells readers how many channels a pattern row has.
std::array<char, 4> ModTag(CHANNELINDEX channels, std::size_t patterns)
{
    // Four channels have tags of their own, which also tell the pattern count: 64 patterns still
    // give "M.K.", 65 give "M!K!". Other counts are spelled out, so 6 becomes "6CHN" and 12
    // becomes "12CH".
    if (channels == 4)
    {
        return patterns > 64 ? std::array<char, 4>{'M', '!', 'K', '!'} : std::array<char, 4>{'M', '.', 'K', '.'};
    }
    if (channels < 10)
    {
        return {char('0' + channels), 'C', 'H', 'N'};
    }
    return {char('0' + channels / 10), char('0' + channels % 10), 'C', 'H'};
}

struct ModSampleSlot
{
    // Points into the song, which must stay alive and unchanged while the slots are in use. Null
    // marks an unused slot.
    const Sample *sample = nullptr;
    SAMPLEINDEX index = 0;
    uint32_t bytes = 0; // L: the length written, even
};

bool IsPatternEmpty(const Pattern &pattern, CHANNELINDEX channels)
{
    for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
    {
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
        {
            if (!pattern.GetCell(row, chn).IsEmpty())
            {
                return false;
            }
        }
    }
    return true;
}
// Which sample each of the 31 slots takes: with instruments, the first sample an instrument maps.
std::array<ModSampleSlot, kModSampleSlots + 1> ChooseSampleSlots(const CSoundFile &song)
{
    // Entry 0 stays unused, so that the index equals the sample number that pattern cells carry.
    std::array<ModSampleSlot, kModSampleSlots + 1> slots{};
    for (SAMPLEINDEX slot = 1; slot <= kModSampleSlots; slot++)
    {
        SAMPLEINDEX source = 0;
        if (song.GetNumInstruments() > 0)
        {
            // Slots follow the instrument numbers, because cells name instruments in such a song
            // and WriteCell stores that number as it is. An instrument that maps several samples
            // keeps only the first valid one.
            const Instrument *ins = slot <= song.GetNumInstruments() ? song.m_Instruments[slot] : nullptr;
            if (ins != nullptr)
            {
                const auto found = std::find_if(ins->m_SampleMap.begin(), ins->m_SampleMap.end(),
                                                [&song](uint16_t s) { return s != 0 && s <= song.GetNumSamples(); });
                source = found != ins->m_SampleMap.end() ? *found : 0;
            }
        }
        else if (slot <= song.GetNumSamples())
        {
            source = slot;
        }
        if (source != 0)
        {
            const Sample &smp = song.m_Samples[source];
            slots[slot].sample = &smp;
            slots[slot].index = source;
            // Lengths are stored in words, so an odd length is rounded up: 1001 becomes 1002. The
            // 64-bit sum keeps the + 1 from wrapping. A sample without data gets 0 bytes but still
            // has its name and settings written.
            slots[slot].bytes =
                smp.HasData() ? std::min<uint32_t>((uint64_t(smp.m_Length) + 1) & ~uint64_t(1), kMaxModSampleBytes) : 0;
        }
    }
    return slots;
}

void WriteSampleHeaders(const CSoundFile &song, std::ostream &out,
                        const std::array<ModSampleSlot, kModSampleSlots + 1> &slots)
{
    for (SAMPLEINDEX slot = 1; slot <= kModSampleSlots; slot++)
    {
        std::array<uint8_t, 30> header{};
        PutBE16(&header[28], 1); // loop length of one word: no loop
        const ModSampleSlot &s = slots[slot];
        if (s.sample != nullptr)
        {
            const Sample &smp = *s.sample;
            const std::string name = song.GetSampleName(s.index);
            std::memcpy(header.data(), name.data(), std::min<std::size_t>(name.size(), 22));
            PutBE16(&header[22], s.bytes / 2);
            // The nibble reaches only from -8 to 7, so a transposed sample gets the nearest end: 8
            // stands for -8 and 7 is the highest. Otherwise the stored finetune is shifted back,
            // the reverse of what ReadMODSampleHeader does: -128 gives 8 and 112 gives 7.
            header[24] = smp.m_Transpose < 0   ? 8
                         : smp.m_Transpose > 0 ? 7
                                               : static_cast<uint8_t>((smp.m_Finetune >> 4) & 0x0F);
            header[25] = static_cast<uint8_t>(std::min(smp.m_Volume / 4, 255));
            const uint32_t loopStart = smp.m_LoopStart;
            // The 64-bit sum avoids wrapping for huge loop starts. A loop that starts within the
            // last two bytes written, or beyond the cut, is left out.
            if ((smp.m_Flags & SampleFlag::Loop) && uint64_t(loopStart) + 2 < s.bytes)
            {
                // The end is at least one word past the start, so that the length below cannot
                // become 0 or negative.
                uint32_t loopEnd = (loopStart & ~1u) + 2;
                if (smp.m_LoopEnd >= loopEnd)
                {
                    loopEnd = std::min(s.bytes, smp.m_LoopEnd);
                }
                PutBE16(&header[26], loopStart / 2);
                // Both ends are halved before subtracting, so that start plus length hits the
                // right end word. A loop from 101 to 500 gives start 50 and length 250 - 50 = 200,
                // ending at word 250; halving the difference of 399 would give 199 and end one
                // word early.
                PutBE16(&header[28], loopEnd / 2 - loopStart / 2);
            }
        }
        out.write(reinterpret_cast<const char *>(header.data()), header.size());
    }
}

// Orders: patterns 0..127 only, markers left out. The number of patterns the file holds.
std::size_t WriteOrders(const CSoundFile &song, std::ostream &out)
{
    // One byte for the number of orders, one for the restart position, then 128 entries that stay
    // 0 past the last order written.
    std::array<uint8_t, 130> orderBlock{};
    const Sequence &order = song.m_Sequences(0);
    std::size_t written = 0, restart = 0;
    bool restartSeen = false;
    uint8_t highest = 0;
    for (ORDERINDEX ord = 0; ord < order.GetLength() && written < 128; ord++)
    {
        if (ord == order.GetRestartPos() && !restartSeen)
        {
            // The restart position is counted in entries written, not in song orders, because
            // skipped entries shift what follows. With orders 0, marker, 1 and a restart at
            // position 2, the file gets 1. This must run before the skip below, so that a restart
            // on a marker moves to the next entry kept.
            restart = written;
            restartSeen = true;
        }
        const PATTERNINDEX pat = order[ord];
        if (pat >= 128)
        {
            continue;
        }
        orderBlock[2 + written++] = static_cast<uint8_t>(pat);
        highest = std::max(highest, static_cast<uint8_t>(pat));
    }
    orderBlock[0] = static_cast<uint8_t>(written);
    orderBlock[1] = static_cast<uint8_t>(restartSeen ? restart : 0);
    out.write(reinterpret_cast<const char *>(orderBlock.data()), orderBlock.size());
    // Pattern numbers are kept as they are, so the file needs every pattern up to the highest one
    // used, including those in between that no order plays. An empty order list means no patterns
    // at all.
    return written > 0 ? highest + 1u : 0u;
}

// One cell as its four bytes: period, sample slot, effect and parameter; a volume with no effect beside it becomes
// the volume effect. False when the cell names a sample slot above 31, which is dropped.
bool WriteCell(const CSoundFile &song, const PatternCell &cell, uint8_t *bytes)
{
    uint8_t command = static_cast<uint8_t>(cell.command), param = cell.param;
    song.ExportMODEffect(command, param, false, true);
    // A cell has room for one effect only, so a volume beside another effect is lost. The volume
    // is capped at 64.
    if (cell.volcmd == VolumeCommand::Volume && command == 0 && param == 0)
    {
        command = ModRawEffect::Volume;
        param = std::min<uint8_t>(cell.vol, 64);
    }
    // Notes outside the period table, special notes among them, are written as period 0, which
    // means no note.
    const uint32_t period = cell.note >= kModPeriodTableFirstNote && cell.note <= 108
                                ? ModPeriodTable[cell.note - kModPeriodTableFirstNote]
                                : 0;
    uint8_t instr = cell.instr;
    const bool fits = instr <= 31;
    if (!fits)
        instr = 0;
    // The sample number is split over two bytes: sample 18 (0x12) with effect 0xC puts 0x10 into
    // the first byte and 0x2C into the third. The low 12 bits across the first two bytes are the
    // period.
    bytes[0] = static_cast<uint8_t>(((period >> 8) & 0x0F) | (instr & 0x10));
    bytes[1] = static_cast<uint8_t>(period & 0xFF);
    bytes[2] = static_cast<uint8_t>((instr << 4) | (command & 0x0F));
    bytes[3] = param;
    return fits;
}

// Patterns: 64 rows each. True when a cell named a sample slot above 31, which the format cannot hold.
bool WritePatterns(const CSoundFile &song, std::ostream &out, std::size_t numPatterns, CHANNELINDEX channels)
{
    bool highInstrument = false;
    // The buffer is reused and cleared for each pattern. Missing or empty patterns are thus
    // written as zeros, short ones are padded to 64 rows, and longer ones are cut. Every pattern
    // takes the same space, 64 * 4 * 4 = 1024 bytes with four channels, which readers rely on to
    // find the next one.
    std::vector<uint8_t> patternBytes(std::size_t(64) * channels * 4);
    for (PATTERNINDEX pat = 0; pat < numPatterns; pat++)
    {
        std::fill(patternBytes.begin(), patternBytes.end(), uint8_t(0));
        if (song.m_Patterns.IsValidPat(pat) && !IsPatternEmpty(song.m_Patterns[pat], song.GetNumChannels()))
        {
            const Pattern &pattern = song.m_Patterns[pat];
            for (uint32_t row = 0; row < std::min<uint32_t>(64, pattern.GetNumRows()); row++)
            {
                for (CHANNELINDEX chn = 0; chn < channels; chn++)
                {
                    if (!WriteCell(song, pattern.GetCell(row, chn),
                                   &patternBytes[(std::size_t(row) * channels + chn) * 4]))
                        highInstrument = true;
                }
            }
        }
        out.write(reinterpret_cast<const char *>(patternBytes.data()), patternBytes.size());
    }
    return highInstrument;
}

// Sample data: signed 8-bit mono. ProTracker plays the first word of a one-shot sample as its idle loop, so that
// word is silenced.
void WriteSampleData(std::ostream &out, const std::array<ModSampleSlot, kModSampleSlots + 1> &slots)
{
    const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
    for (SAMPLEINDEX slot = 1; slot <= kModSampleSlots; slot++)
    {
        const ModSampleSlot &s = slots[slot];
        if (s.sample == nullptr || s.bytes == 0)
        {
            continue;
        }
        // The data goes through memory first, because its first word may have to change before it
        // reaches the output stream.
        std::ostringstream data;
        std::size_t bytes = codec.WriteSample(data, *s.sample, s.bytes);
        std::string stored = std::move(data).str();
        if (bytes & 1)
        {
            // An odd byte count would shift every following sample against the even lengths in the
            // headers.
            stored.push_back('\0');
        }
        // Looped samples keep their first word, as it may be part of the sound being repeated.
        if (!(s.sample->m_Flags & SampleFlag::Loop) && bytes > 1)
        {
            stored[0] = stored[1] = '\0';
        }
        out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
    }
}

} // namespace

// The order of the calls is the layout of the file: name, sample headers, orders, tag, patterns,
// sample data. The tag can only be chosen once WriteOrders has returned the pattern count. A song
// without channels is refused before anything is written; the warnings do not affect the result.
bool CSoundFile::SaveMOD(std::ostream &out) const
{
    if (GetNumChannels() == 0)
    {
        return false;
    }
    const CHANNELINDEX channels = std::min(GetNumChannels(), kMaxModChannels);

    // Song name.
    std::array<uint8_t, 20> songName{};
    // Longer names are cut to 20 bytes, and one that fills the field gets no terminator.
    std::memcpy(songName.data(), m_SongName.data(), std::min(m_SongName.size(), songName.size()));
    out.write(reinterpret_cast<const char *>(songName.data()), songName.size());

    const std::array<ModSampleSlot, kModSampleSlots + 1> slots = ChooseSampleSlots(*this);
    WriteSampleHeaders(*this, out, slots);
    const std::size_t numPatterns = WriteOrders(*this, out);
    const std::array<char, 4> tag = ModTag(channels, numPatterns);
    out.write(tag.data(), tag.size());
    // The flag covers all patterns, so the user gets one warning however many cells are affected.
    const bool highInstrument = WritePatterns(*this, out, numPatterns, channels);

    if (highInstrument)
    {
        LogMessage(kLogInformation,
                   u"Warning: This track references sample slots higher than 31. Such samples cannot be saved in the "
                   u"MOD format, and thus the notes will not sound correct. Use the Cleanup tool to rearrange and "
                   u"remove unused samples.");
    }
    // The format's length field cannot hold more: the file keeps the sample's start, and the user must hear of it
    // before the cut copy is all that is left.
    for (const ModSampleSlot &slot : slots)
    {
        if (slot.sample != nullptr && slot.sample->HasData() && slot.sample->m_Length > MaxModSampleFrames)
        {
            LogMessage(kLogInformation,
                       zik::FormatPlaceholders(u"Warning: Sample %1 (\"%2\") is %3 frames long, but the MOD format "
                                               u"holds at most %4 frames: the saved sample is cut to that length.",
                                               unsigned(slot.index),
                                               zik::ToWide(zik::Charset::Locale, GetSampleName(slot.index)),
                                               unsigned(slot.sample->m_Length), MaxModSampleFrames));
        }
    }
    // Patterns from 128 up are caught here too, even when an order plays them, since WriteOrders
    // skips such orders. One hit is enough for the warning, so the search stops there.
    for (PATTERNINDEX pat = static_cast<PATTERNINDEX>(numPatterns); pat < m_Patterns.Size(); pat++)
    {
        if (m_Patterns.IsValidPat(pat) && !IsPatternEmpty(m_Patterns[pat], GetNumChannels()))
        {
            LogMessage(kLogInformation,
                       u"Warning: This track contains at least one pattern after the highest pattern number referred "
                       u"to in the sequence. Such patterns are not saved in the MOD format.");
            break;
        }
    }

    WriteSampleData(out, slots);
    // A stream that failed anywhere on the way has not stored the song.
    return static_cast<bool>(out);
}

bool SaveMODFile(const CSoundFile &song, const zik::FilePath &target)
{
    zik::ustring error;
    // SaveMOD sees only a stream; opening and replacing the target are left to the helper, which
    // calls back for the content. A failure is logged together with the target path and the
    // helper's error text, and also returned.
    const bool ok = WriteFileReplacing(
        target, [&](std::ostream &stream) { return song.SaveMOD(stream); }, &error);
    if (!ok)
        song.LogMessage(LogLevel::Error, zik::FormatPlaceholders(u"Saving %1 failed: %2", {target.ToWide(), error}));
    return ok;
}
