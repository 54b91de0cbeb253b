// The song as a Scream Tracker 3 module, cut to what ST3 holds: 64-row patterns (at most 100), 99 sample slots,
// 32 channels that each play either PCM samples or AdLib instruments. The file is assembled in memory, so the
// parapointers can be filled in as the data falls into place and the stream only sees the finished file.

#include "soundlib/formats/S3MWriter.h"

#include "common/Format.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/model/LogLevel.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITWriter.h"
#include "soundlib/formats/ModuleFileSave.h"
#include "soundlib/formats/S3MFileHeader.h"
#include "soundlib/formats/S3MXMHeaders.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// ReadS3M takes a word in the 0x5000 range as Quaviro, here version 1.30, and so decodes the text
// as Windows-1252.
constexpr uint16_t kCreatedWith = 0x5130;
constexpr SAMPLEINDEX kMaxSlots = 99;
constexpr PATTERNINDEX kMaxS3MPatterns = 100;
// The highest offset a 16-bit paragraph pointer can express: 0xFFFF * 16.
constexpr std::size_t kMaxPatternOffset = 0xFFFF0;
// Sample data has a 24-bit paragraph pointer, which reaches 0xFFFFFF * 16.
constexpr std::size_t kMaxSampleOffset = 0xFFFFFF0;

using Bytes = std::string;

// Overwrites two bytes that must already exist; it does not make the buffer longer. Bits above the
// lowest 16 are dropped.
void PutLE16(Bytes &out, std::size_t at, uint32_t value)
{
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

void PadTo16(Bytes &out, char fill)
{
    // The outer remainder makes the padding 0 when the size is already a multiple of 16. A size of
    // 35 gets 13 bytes.
    out.append((16 - out.size() % 16) % 16, fill);
}

// What each channel played while the patterns were packed.
struct ChannelUse
{
    // PackEntry sets these and AssignChannelTypes reads them. A channel can have both set, or
    // neither.
    std::array<bool, 32> pcm{};
    std::array<bool, 32> opl{};
};

// Fills in all that is known before the patterns are packed. The channel types are still zero and
// come from AssignChannelTypes.
S3MFileHeader MakeHeader(const CSoundFile &song, uint16_t orders, uint16_t slots, uint16_t patterns)
{
    S3MFileHeader h{};
    // The title field has 28 bytes; stopping at 27 keeps the last one as the zero terminator.
    const std::size_t nameLength = std::min<std::size_t>(song.m_SongName.size(), 27);
    std::memcpy(h.name, song.m_SongName.data(), nameLength);
    h.eofMark = 0x1A;
    h.fileType = S3MFileHeader::kFileType;
    h.ordNum = orders;
    h.smpNum = slots;
    h.patNum = patterns;
    if (song.m_SongFlags & SongFlag::FastVolSlides)
        h.flags |= S3MFileHeader::FastVolumeSlides;
    // A song whose period limit is already below 20000 gets the flag too, even without AmigaLimits
    // set.
    if (song.m_MaxPeriod < 20000 || (song.m_SongFlags & SongFlag::AmigaLimits))
        h.flags |= S3MFileHeader::AmigaLimits;
    if (song.m_SongFlags & SongFlag::S3MStrictOnly)
        h.flags |= S3MFileHeader::ST2Vibrato;
    h.cwtv = kCreatedWith;
    h.formatVersion = 2;
    std::memcpy(h.magic, "SCRM", 4);
    // The reverse of the reader's scaling: 256 becomes 64.
    h.globalVolume = static_cast<uint8_t>(std::min<uint32_t>(song.m_DefaultGlobalVolume / 4, 64));
    // Keeps clear of 0 and 255, which the reader can replace with the default speed.
    h.speed = static_cast<uint8_t>(std::clamp<uint32_t>(song.m_DefaultSpeed, 1, 254));
    // 1250000 becomes 125. The floor is 33 because the reader does not take lower tempos as they
    // stand.
    h.tempo = static_cast<uint8_t>(std::clamp<uint32_t>(song.m_DefaultTempo / 10000, 33, 255));
    h.masterVolume =
        static_cast<uint8_t>(std::clamp<uint32_t>(song.m_SamplePreAmp, 16, 127) | S3MFileHeader::kStereoBit);
    h.ultraClicks = 8;
    // Announces the 32 panning bytes that SaveS3M puts after the pattern pointers.
    h.usePanningTable = S3MFileHeader::kDefaultPanTable;
    return h;
}

uint16_t OrderCount(const Sequence &order)
{
    // The count is at least 2, even and at most 256: 0 orders give 2, 3 give 4 and 300 give 256.
    uint32_t count = std::max<uint32_t>(order.GetLengthTailTrimmed(), 2);
    count += count & 1;
    return static_cast<uint16_t>(std::min<uint32_t>(count, 256));
}

PATTERNINDEX PatternCount(const CSoundFile &song)
{
    // Ends up as the highest valid index plus one, so gaps count too: with only patterns 0 and 7
    // present the result is 8.
    PATTERNINDEX count = 0;
    for (PATTERNINDEX pat = 0; pat < std::min<PATTERNINDEX>(song.m_Patterns.Size(), kMaxS3MPatterns); pat++)
        if (song.m_Patterns.IsValidPat(pat))
            count = static_cast<PATTERNINDEX>(pat + 1);
    return count;
}

// A cell counts as blank by its note, instrument and two commands; parameters without a command
// are not looked at.
bool IsPatternBlank(const Pattern &pattern, CHANNELINDEX channels)
{
    for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
        for (CHANNELINDEX chn = 0; chn < channels; chn++)
        {
            const PatternCell &cell = pattern.GetCell(row, chn);
            if (cell.note != 0 || cell.instr != 0 || cell.volcmd != VolumeCommand::None ||
                cell.command != EffectCommand::None)
                return false;
        }
    return true;
}

// The sample an S3M slot takes: the sample itself, or in a song with instruments the first one the instrument maps.
SAMPLEINDEX SlotSource(const CSoundFile &song, SAMPLEINDEX slot)
{
    // The slot's own number is the fallback, also for a null instrument or one that maps no valid
    // sample. It can lie above the sample count, so callers must check it.
    SAMPLEINDEX source = slot;
    if (song.GetNumInstruments() > 0 && slot <= song.GetNumInstruments() && song.m_Instruments[slot] != nullptr)
    {
        // The first usable entry in map order wins: a map starting 0, 0, 5, 3 gives sample 5.
        for (uint16_t s : song.m_Instruments[slot]->m_SampleMap)
            if (s >= 1 && s <= song.GetNumSamples())
            {
                source = s;
                break;
            }
    }
    return source;
}

uint8_t NoteByte(uint8_t note)
{
    if (note == Notes::None)
        return 0xFF;
    // Special notes from PCSmooth up all become a note cut. The test must come before the clamp to
    // 120, which would turn them into real notes.
    if (note >= Notes::PCSmooth)
        return 0xFE;
    // Notes below the format's lowest one are raised to it.
    if (note < 13)
        return 0;
    // Undoes the reader's formula: 61 gives 48, which is octave 4, semitone 0, so 0x40. The
    // highest note, 120, gives 107 and so 0x8B.
    const unsigned n = std::min<unsigned>(note, 120) - 13;
    return static_cast<uint8_t>((n / 12) * 16 + n % 12);
}

void PackEntry(const CSoundFile &song, const PatternCell &source, CHANNELINDEX chn,
               const std::vector<SAMPLEINDEX> &slotSources, ChannelUse &use, Bytes &out)
{
    // A copy, because the volume handling below may take the effect out of the cell.
    PatternCell cell = source;
    uint8_t what = static_cast<uint8_t>(chn);
    uint8_t noteByte = 0, volume = 0, command = 0, param = 0;
    // Note and instrument share one flag, so if either is present both are written. An instrument
    // alone goes out with the note byte 0xFF.
    if (cell.note != 0 || cell.instr != 0)
    {
        what |= 0x20;
        noteByte = NoteByte(cell.note);
        // Instrument numbers without a slot or sample say nothing about the channel's type. They
        // are still written to the pattern.
        if (cell.instr >= 1 && cell.instr < slotSources.size() && slotSources[cell.instr] <= song.GetNumSamples())
        {
            const Sample &sample = song.m_Samples[slotSources[cell.instr]];
            if (sample.IsOPL())
                use.opl[chn] = true;
            else if (sample.HasData())
                use.pcm[chn] = true;
        }
    }
    // A volume set by effect goes into the volume column and replaces what was there, which leaves
    // the effect column empty.
    if (cell.command == EffectCommand::SetVolume)
    {
        what |= 0x40;
        volume = std::min<uint8_t>(cell.param, 64);
        cell.command = EffectCommand::None;
        cell.param = 0;
    }
    else if (cell.volcmd == VolumeCommand::Volume)
    {
        what |= 0x40;
        volume = std::min<uint8_t>(cell.vol, 64);
    }
    else if (cell.volcmd == VolumeCommand::Panning)
    {
        what |= 0x40;
        // Bit 7 marks panning: 40 becomes 168, within the 128 to 192 that ReadCellBytes takes as
        // panning.
        volume = static_cast<uint8_t>(std::min<uint8_t>(cell.vol, 64) | 0x80);
    }
    if (cell.command != EffectCommand::None)
    {
        command = static_cast<uint8_t>(cell.command);
        param = cell.param;
        // Changes both values in place, from an EffectCommand to the file's letter number. If both
        // come back as zero there is nothing to store.
        song.ExportS3MEffect(command, param, false, true);
        if (command != 0 || param != 0)
            what |= 0x80;
    }
    // An entry with no fields must not be written: on channel 0 its byte would be 0, which ends
    // the row.
    if ((what & 0xE0) == 0)
        return;
    // From here the order of the bytes must match what ReadCellBytes expects.
    out.push_back(static_cast<char>(what));
    if (what & 0x20)
    {
        out.push_back(static_cast<char>(noteByte));
        out.push_back(static_cast<char>(cell.instr));
    }
    if (what & 0x40)
        out.push_back(static_cast<char>(volume));
    if (what & 0x80)
    {
        out.push_back(static_cast<char>(command));
        out.push_back(static_cast<char>(param));
    }
}

// 64 rows, each a run of entries ending in 0, after the two bytes of the packed length.
Bytes PackPattern(const CSoundFile &song, PATTERNINDEX pat, const std::vector<SAMPLEINDEX> &slotSources,
                  ChannelUse &use)
{
    // Room for the length, which is only known once all rows are packed.
    Bytes out(2, '\0');
    if (!song.m_Patterns.IsValidPat(pat))
        out.append(64, '\0');
    else
    {
        const Pattern &pattern = song.m_Patterns[pat];
        const CHANNELINDEX channels = std::min<CHANNELINDEX>(song.GetNumChannels(), 32);
        for (uint32_t row = 0; row < 64; row++)
        {
            // Rows past the end of a short pattern get just their end mark, and rows from 64 on
            // are left out.
            if (row < pattern.GetNumRows())
                for (CHANNELINDEX chn = 0; chn < channels; chn++)
                    PackEntry(song, pattern.GetCell(row, chn), chn, slotSources, use, out);
            out.push_back('\0');
        }
    }
    // The length includes its own two bytes but not the padding. An entry takes at most 6 bytes,
    // so a full pattern is 2 + 64 * (32 * 6 + 1) = 12354 bytes.
    PutLE16(out, 0, static_cast<uint32_t>(std::min<std::size_t>(out.size(), 0xFFFF)));
    PadTo16(out, '\0');
    return out;
}

void WritePatterns(const CSoundFile &song, PATTERNINDEX count, std::size_t pointersAt,
                   const std::vector<SAMPLEINDEX> &slotSources, ChannelUse &use, Bytes &file)
{
    for (PATTERNINDEX pat = 0; pat < count; pat++)
    {
        // A blank pattern takes no space: its pointer stays 0, which ReadPatterns turns into 64
        // empty rows.
        if (song.m_Patterns.IsValidPat(pat) && IsPatternBlank(song.m_Patterns[pat], song.GetNumChannels()))
            continue;
        // When the offset no longer fits a pointer, the remaining pointers stay 0 and saving goes
        // on without those patterns.
        if (file.size() > kMaxPatternOffset)
        {
            song.LogMessage(
                LogLevel::Error,
                zik::FormatPlaceholders(u"Too much pattern data! Writing patterns failed starting from pattern %1.",
                                        {zik::ToWide(std::to_string(pat))}));
            return;
        }
        // The division is exact because every block before this one was padded to 16 bytes.
        PutLE16(file, pointersAt + 2 * std::size_t(pat), static_cast<uint32_t>(file.size() / 16));
        file += PackPattern(song, pat, slotSources, use);
    }
}

// Appends the sample data to the file and fills the headers, which SaveS3M copies into their
// reserved place later. Slots that share a source each get their own copy of the data.
void WriteSamples(const CSoundFile &song, const std::vector<SAMPLEINDEX> &slotSources,
                  std::vector<S3MSampleHeader> &headers, Bytes &file)
{
    for (SAMPLEINDEX slot = 1; slot < slotSources.size(); slot++)
    {
        const SAMPLEINDEX source = slotSources[slot];
        // Such a slot keeps its zeroed header, so the numbering of the slots after it does not
        // shift.
        if (source > song.GetNumSamples())
            continue;
        S3MSampleHeader &header = headers[slot - 1];
        const Sample &sample = song.m_Samples[source];
        const uint32_t frames = header.ConvertFromSample(sample);
        const std::string name = song.GetSampleName(source);
        std::memcpy(header.name, name.data(), std::min<std::size_t>(name.size(), 27));
        // Samples without data keep their header and name but get no offset.
        if (frames == 0)
            continue;
        if (file.size() > kMaxSampleOffset)
        {
            song.LogMessage(
                LogLevel::Error,
                zik::FormatPlaceholders(u"Too much sample data! Writing samples failed starting from sample %1.",
                                        {zik::ToWide(std::to_string(source))}));
            std::fill(headers.begin() + slot, headers.end(), S3MSampleHeader{});
            return;
        }
        // The offset has to be taken before the data is appended.
        header.SetDataOffset(static_cast<uint32_t>(file.size()));
        // Unsigned samples match the format version 2 that MakeHeader writes. Width and channels
        // come from the header, so the data agrees with what it declares.
        const SampleCodec codec((header.flags & S3MSampleHeader::SixteenBit) ? 16 : 8,
                                (header.flags & S3MSampleHeader::Stereo) ? SampleCodec::StereoSplit : SampleCodec::Mono,
                                SampleCodec::LittleEndian, SampleCodec::UnsignedPCM);
        std::ostringstream data;
        codec.WriteSample(data, sample, frames);
        file += std::move(data).str();
        // 0x80 is silence in unsigned 8-bit data.
        PadTo16(file, static_cast<char>(0x80));
    }
}

void AssignChannelTypes(const CSoundFile &song, const ChannelUse &use, S3MFileHeader &h)
{
    const bool saveMutes = GetITWriterSettings().saveChannelMuteStatus;
    unsigned pcmChannels = 0, oplChannels = 0;
    for (CHANNELINDEX chn = 0; chn < 32; chn++)
    {
        if (chn >= song.GetNumChannels())
        {
            h.channels[chn] = S3MFileHeader::kUnusedChannel;
            continue;
        }
        // PCM wins on a channel that uses both kinds; the user is warned and the file is still
        // written.
        bool pcm = use.pcm[chn];
        if (pcm && use.opl[chn])
            song.LogMessage(LogLevel::Warning,
                            zik::FormatPlaceholders(u"Pattern channel %1 constains both samples and OPL instruments, "
                                                    u"which is not supported by Scream Tracker 3.",
                                                    {zik::ToWide(std::to_string(chn + 1))}));
        uint8_t code = 0;
        if (pcm)
            code = static_cast<uint8_t>(pcmChannels++ & 0x0F);
        else if (use.opl[chn])
            code = static_cast<uint8_t>(0x10 + oplChannels++ % 9);
        else
            code = static_cast<uint8_t>(pcmChannels & 0x0F);
        if (saveMutes && (song.m_ChannelSettings[chn].flags & ChannelSettings::FlagMute))
            code |= S3MFileHeader::kMutedChannel;
        h.channels[chn] = code;
    }
    if (pcmChannels > 16)
        song.LogMessage(LogLevel::Warning,
                        zik::FormatPlaceholders(u"This module has more than 16 (%1) sample channels, which is not "
                                                u"supported by Scream Tracker 3.",
                                                {zik::ToWide(std::to_string(pcmChannels))}));
    if (oplChannels > 9)
        song.LogMessage(LogLevel::Warning,
                        zik::FormatPlaceholders(u"This module has more than 9 (%1) OPL channels, which is not "
                                                u"supported by Scream Tracker 3.",
                                                {zik::ToWide(std::to_string(oplChannels))}));
}

} // namespace

bool CSoundFile::SaveS3M(std::ostream &out) const
{
    // Decided before anything is written to the stream.
    if (GetNumChannels() == 0)
        return false;

    const uint16_t orders = OrderCount(m_Sequences());
    // Instruments take the slots if the song has any, otherwise samples do. An empty song still
    // gets one slot.
    const SAMPLEINDEX slots = static_cast<SAMPLEINDEX>(
        std::clamp<uint32_t>(GetNumInstruments() > 0 ? GetNumInstruments() : GetNumSamples(), 1, kMaxSlots));
    const PATTERNINDEX patterns = PatternCount(*this);
    S3MFileHeader h = MakeHeader(*this, orders, slots, patterns);

    Bytes file(sizeof(S3MFileHeader), '\0');
    std::ostringstream orderBytes;
    m_Sequences().WriteAsBytes(orderBytes, orders);
    file += std::move(orderBytes).str();

    // Works out where the sample headers will start: after both pointer lists and 32 panning
    // bytes, rounded up to 16. With a 96-byte file header, 2 orders, 1 slot and 1 pattern that is
    // 98 + 4 + 32 = 134, so 144. The blocks appended below must add up to the same offset.
    const std::size_t headersAt = (file.size() + 2 * (std::size_t(patterns) + slots) + 32 + 15) & ~std::size_t(15);
    const std::size_t samplePointersAt = file.size();
    file.append(2 * std::size_t(slots), '\0');
    // A sample header is 80 bytes, exactly five paragraphs, so these pointers can be set before
    // the headers exist. Starting at 144 they are 9, 14, 19 and so on.
    for (SAMPLEINDEX i = 0; i < slots; i++)
        PutLE16(file, samplePointersAt + 2 * i, static_cast<uint32_t>((headersAt + 80 * std::size_t(i)) / 16));
    const std::size_t patternPointersAt = file.size();
    // Zero means an empty pattern until WritePatterns enters an offset.
    file.append(2 * std::size_t(patterns), '\0');
    for (CHANNELINDEX chn = 0; chn < 32; chn++)
    {
        const uint32_t pan = std::min<uint32_t>(m_ChannelSettings[chn].panning, 256);
        // Rounds 0 to 256 down to 0 to 15: 128 gives 8 and 256 gives 15. Channels beyond the song
        // lack bit 0x20, so the reader ignores their entry.
        file.push_back(static_cast<char>(chn < GetNumChannels() ? 0x20 | ((pan * 15 + 128) >> 8) : 0x08));
    }
    PadTo16(file, static_cast<char>(0x80));
    file.append(80 * std::size_t(slots), '\0');

    // Entry 0 is unused, so an instrument number from a cell can serve directly as the index.
    std::vector<SAMPLEINDEX> slotSources(std::size_t(slots) + 1, 0);
    for (SAMPLEINDEX slot = 1; slot <= slots; slot++)
        slotSources[slot] = SlotSource(*this, slot);

    ChannelUse use;
    // Patterns must be packed before AssignChannelTypes runs, since packing is what records how
    // each channel is used.
    WritePatterns(*this, patterns, patternPointersAt, slotSources, use, file);
    std::vector<S3MSampleHeader> headers(slots, S3MSampleHeader{});
    WriteSamples(*this, slotSources, headers, file);
    AssignChannelTypes(*this, use, h);

    // The header goes in last, over the zeros reserved at the start, because its channel types
    // have only just been settled.
    std::memcpy(file.data(), &h, sizeof(h));
    std::memcpy(file.data() + headersAt, headers.data(), headers.size() * sizeof(S3MSampleHeader));
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

bool SaveS3MFile(const CSoundFile &song, const zik::FilePath &target)
{
    zik::ustring error;
    // The lambda hands on SaveS3M's result, so a song without channels or a failed stream is
    // reported as false.
    const bool ok = WriteFileReplacing(
        target, [&](std::ostream &stream) { return song.SaveS3M(stream); }, &error);
    if (!ok)
        song.LogMessage(LogLevel::Error, zik::FormatPlaceholders(u"Saving %1 failed: %2", {target.ToWide(), error}));
    return ok;
}
