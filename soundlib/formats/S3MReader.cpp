// Scream Tracker 3 modules, and the many programs that write the same layout. The created-with word tells them
// apart, and each one's playback quirks are switched on or off to match.

#include "common/Charset.h"
#include "common/FileCursorText.h"
#include "common/Format.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Pattern.h"
#include "soundlib/model/PatternCell.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ITTrackerNames.h"
#include "soundlib/formats/S3MFileHeader.h"
#include "soundlib/formats/S3MITEffects.h"
#include "soundlib/formats/S3MXMHeaders.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace
{

// Compatibility flags this reader switches, by number.
namespace Compat
{
// Six of these are defaults that ApplyTracker resets for trackers marked notCompatible: 77 to 80,
// 82 and 96. The other two, 81 and 107, are only set through S3MTracker::compatFlags.
constexpr std::size_t MutedChannelsNoEffects = 77;
constexpr std::size_t SharedEffectMemory = 78;
constexpr std::size_t PortaInstrumentVolume = 79;
constexpr std::size_t NoVibratoTypeMemory = 80;
constexpr std::size_t ZumbrelFrequencyLimits = 81;
constexpr std::size_t PortaAfterArpeggio = 82;
constexpr std::size_t NoteOffsetMemory = 96;
constexpr std::size_t SoundBlasterSampleSwap = 107;
} // namespace Compat

constexpr uint32_t kOwnOldVersion = 0x01160000;

// RecognizeTracker fills this from the header alone, and the later steps only read it. A field
// left at its default means that no tracker-specific rule applies.
struct S3MTracker
{
    zik::ustring name;
    bool screamTracker = false; // the file comes from Scream Tracker itself
    // Makes RecognizeTracker add the low twelve bits of the created-with word to the name as a
    // version.
    bool appendVersion = false;
    bool notCompatible = false; // takes none of Scream Tracker's peculiarities
    // Spares the default MIDI macros in files whose version word would otherwise have them
    // cleared.
    bool keepMacros = false;
    bool schism = false;
    // Apart from being stored in the song, a nonzero value makes ApplyTracker choose Windows-1252
    // instead of CP437 as the charset.
    uint32_t lastSavedWith = 0;
    uint32_t minPeriod = 64;
    std::vector<std::size_t> compatFlags;
};

S3MTracker RecognizeTracker(const S3MFileHeader &h)
{
    S3MTracker t;
    const uint16_t cwtv = h.cwtv;
    // The top four bits name the program and the other twelve are usually its version, so 0x1320
    // is program 1, version 3.20.
    switch (cwtv & 0xF000)
    {
    case 0x1000:
        // Several programs write 0x1320, so the rest of the header decides. This branch needs an
        // order count that is a multiple of 16 and no flags but 0x10 and 0x40; the next one needs
        // a count that is not such a multiple and no flags at all. Whatever fits neither is taken
        // as Scream Tracker.
        if (cwtv == 0x1320 && h.special == 0 && (h.ordNum & 0xF) == 0 && h.ultraClicks == 0 && (h.flags & ~0x50) == 0)
        {
            t.name = u"Zumbrel Tracker / Quaviro";
            t.notCompatible = t.keepMacros = true;
            t.lastSavedWith = kOwnOldVersion;
            t.compatFlags.push_back(Compat::ZumbrelFrequencyLimits);
        }
        else if (cwtv == 0x1320 && h.special == 0 && (h.ordNum & 0xF) != 0 && h.ultraClicks == 0 && h.flags == 0 &&
                 h.usePanningTable == 0)
            t.name = u"Velvet Studio";
        else
        {
            t.name = u"Scream Tracker";
            t.screamTracker = t.appendVersion = true;
        }
        break;
    case 0x2000:
        t.name = u"Imago Orpheus";
        t.notCompatible = t.appendVersion = true;
        break;
    case 0x3000:
        t.notCompatible = true;
        t.minPeriod = 1;
        t.compatFlags.push_back(Compat::SoundBlasterSampleSwap);
        // Up to 0x3214 the word itself is the version, so 0x3214 gives "2.14". Above that it
        // counts patches: 0x3217 gives "2.14p3".
        if (cwtv <= 0x3214)
        {
            t.name = u"Impulse Tracker";
            t.appendVersion = true;
        }
        else
            t.name = zik::FormatPlaceholders(u"Impulse Tracker 2.14p%1", {zik::ToWide(std::to_string(cwtv - 0x3214))});
        break;
    case 0x4000:
        t.notCompatible = true;
        // This exact value must be tested before the Schism Tracker branch, which takes all the
        // rest of the 0x4000 range.
        if (cwtv == 0x4100)
        {
            t.name = u"TolvoTracker";
            t.compatFlags.push_back(Compat::ZumbrelFrequencyLimits);
        }
        else
        {
            t.name = GetSchismTrackerName(cwtv, h.reserved1);
            t.minPeriod = 1;
            t.schism = true;
        }
        break;
    case 0x5000:
        t.name = u"Quaviro";
        t.appendVersion = true;
        // Moves the version into the upper half of the word: 0x5130 gives 0x01300000.
        t.lastSavedWith = uint32_t(cwtv & 0xFFF) << 16;
        break;
    case 0x6000:
        t.name = u"TolvoTracker";
        t.compatFlags.push_back(Compat::ZumbrelFrequencyLimits);
        break;
    case 0x7000:
        t.name = u"CreamTracker";
        break;
    default:
        if (cwtv == 0xCA00)
            t.name = u"Camoto";
        break;
    }
    if (t.appendVersion)
    {
        // The major part is at most 15, so the longest text, such as " 15.ff", fits easily. 0x1320
        // gives " 3.20".
        char version[16];
        std::snprintf(version, sizeof(version), " %u.%02x", (cwtv >> 8) & 0xFu, cwtv & 0xFFu);
        t.name += zik::ToWide(zik::Charset::ASCII, version);
    }
    return t;
}

void ApplyTracker(CSoundFile &song, const S3MFileHeader &h, const S3MTracker &t)
{
    song.m_MinPeriod = t.minPeriod;
    song.m_MaxPeriod = 32767;
    song.m_LastSavedWithVersion = t.lastSavedWith;
    FormatDetails &details = song.m_FormatDetails;
    details.formatName = u"ScreamTracker 3";
    details.type = u"s3m";
    details.madeWithTracker = t.name;
    details.charset = t.lastSavedWith != 0 ? zik::Charset::Windows1252 : zik::Charset::CP437;

    // ReadS3M calls InitializeForType first, so the flags reset and set here change what that call
    // left behind.
    if (t.notCompatible)
        for (std::size_t flag :
             {Compat::MutedChannelsNoEffects, Compat::SharedEffectMemory, Compat::PortaInstrumentVolume,
              Compat::NoVibratoTypeMemory, Compat::PortaAfterArpeggio, Compat::NoteOffsetMemory})
            song.m_CompatFlags.Reset(flag);
    for (std::size_t flag : t.compatFlags)
        song.m_CompatFlags.Set(flag);

    // Old trackers did not know MIDI macros: Zxx meant something else to them, or nothing.
    song.m_MidiCfg.RestoreDefaults();
    const unsigned kind = h.cwtv >> 12;
    // Clears the defaults just restored for version words below 0x2000 and for Impulse Tracker
    // before 2.14; 0x3214 itself keeps them. The macros must be zeroed after RestoreDefaults,
    // which would otherwise bring them back.
    if ((kind <= 1 || (kind == 3 && h.cwtv < 0x3214)) && !t.keepMacros)
    {
        for (auto &macro : song.m_MidiCfg.SFx)
            macro.fill(0);
        for (auto &macro : song.m_MidiCfg.Zxx)
            macro.fill(0);
    }

    // Only Impulse Tracker words from 0x3207 on have an edit time here, and zero means none was
    // stored.
    if ((h.cwtv & 0xF000) == 0x3000 && h.cwtv >= 0x3207 && h.reserved2 != 0)
    {
        FileHistory entry;
        entry.openTime = DecodeITEditTime(h.cwtv, h.reserved2);
        song.m_FileHistory.push_back(entry);
    }
}

void ReadHeaderValues(CSoundFile &song, const S3MFileHeader &h, const S3MTracker &t)
{
    song.m_SongName = zik::DecodeFixedText(zik::FixedTextMode::Terminated, h.name, sizeof(h.name));
    if (h.flags & S3MFileHeader::AmigaLimits)
        song.m_SongFlags |= SongFlag::AmigaLimits;
    if (h.flags & S3MFileHeader::ST2Vibrato)
        song.m_SongFlags |= SongFlag::S3MStrictOnly;
    // Files older than 3.20 get fast volume slides whether or not the header flag is set.
    if (h.cwtv < 0x1320 || (h.flags & S3MFileHeader::FastVolumeSlides))
        song.m_SongFlags |= SongFlag::FastVolSlides;

    song.m_DefaultSpeed = h.speed;
    // Speed 0 cannot play, so it becomes 6. 255 is replaced only in Scream Tracker's own files;
    // from other programs it is a real speed.
    if (h.speed == 0 || (h.speed == 255 && t.screamTracker))
        song.m_DefaultSpeed = 6;
    uint32_t tempo = h.tempo;
    // Tempos below 33 are not used as they stand: Scream Tracker files fall back to 125, all
    // others to 32.
    if (tempo < 33)
        tempo = t.screamTracker ? 125 : 32;
    // The song keeps tempo in units of 1/10000, so 125 is stored as 1250000.
    song.m_DefaultTempo = tempo * 10000;
    // The file's range of 0 to 64 becomes 0 to 256. A zero in a file older than 3.20 is taken as
    // full volume by the check that follows.
    song.m_DefaultGlobalVolume = std::min<uint32_t>(h.globalVolume, 64) * 4;
    if (song.m_DefaultGlobalVolume == 0 && h.cwtv < 0x1320)
        song.m_DefaultGlobalVolume = 256;
    // Bit 7 is not part of the volume and is masked off. The rest is raised to at least 16, so a
    // zero master volume does not silence the song.
    song.m_SamplePreAmp = std::max<uint32_t>(h.masterVolume & 0x7F, 16);
    song.m_PluginPreAmp = t.schism && h.cwtv < 0x4D33 ? 64 : 36;
}

// Returns which channels are AdLib channels.
std::array<bool, 32> ReadChannels(CSoundFile &song, const S3MFileHeader &h)
{
    std::array<bool, 32> adlib{};
    // Stands only if all 32 channels are unused. Otherwise the loop leaves the number of the last
    // used channel here, so unused channels before it stay in the song, muted.
    song.m_NumChannels = 4;
    for (std::size_t i = 0; i < 32; i++)
    {
        ChannelSettings &settings = song.m_ChannelSettings[i];
        settings.Reset();
        const uint8_t c = h.channels[i];
        if (c == S3MFileHeader::kUnusedChannel)
            settings.flags |= ChannelSettings::FlagMute;
        else
        {
            song.m_NumChannels = static_cast<CHANNELINDEX>(i + 1);
            // Bit 3 chooses the side: types 0 to 7 go left (0x33) and 8 to 15 right (0xCC), on a
            // scale where 128 is the centre.
            settings.panning = (c & 0x08) ? 0xCC : 0x33;
            if (c & S3MFileHeader::kMutedChannel)
                settings.flags |= ChannelSettings::FlagMute;
        }
        // The mask lets a muted AdLib channel count as well: 0x90 is type 16. The centre panning
        // replaces the side chosen above, which means nothing for these types.
        if ((c & 0x7F) >= 16 && (c & 0x7F) <= 29)
        {
            settings.panning = 128;
            adlib[i] = true;
        }
    }
    return adlib;
}

// The table has no pointer of its own. It directly follows the pattern pointers, so the cursor
// must still be there when this is called.
void ReadPanTable(CSoundFile &song, zik::FileCursor &file, const std::array<bool, 32> &adlib, bool screamTracker)
{
    uint8_t pan[32];
    file.ReadStructOrZero(pan);
    // Bit 0x20 marks an entry as set; without it the channel keeps the panning from ReadChannels.
    for (std::size_t i = 0; i < 32; i++)
    {
        // Scream Tracker itself ignores the pan table on its FM channels.
        if (!(pan[i] & 0x20) || (screamTracker && adlib[i]))
            continue;
        // Spreads 0 to 15 over 0 to 256: 0 gives 0, 8 gives 2056 / 15 = 137 and 15 gives 3848 / 15
        // = 256.
        song.m_ChannelSettings[i].panning = static_cast<uint16_t>(((pan[i] & 0xF) * 256 + 8) / 15);
    }
}

// Loads headers and names for every slot it can reach, and sample data only when the flags ask for
// it. A bad slot is skipped and the rest still load.
void ReadSamples(CSoundFile &song, zik::FileCursor &file, const S3MFileHeader &h, const std::vector<uint16_t> &pointers,
                 LoadFlags flags)
{
    // Slot 0 is not used by the file, so sample i goes to slot i + 1 and the count must stay one
    // below the array size.
    const SAMPLEINDEX count = std::min<SAMPLEINDEX>(h.smpNum, kMaxSamples - 1);
    song.m_NumSamples = count;
    for (SAMPLEINDEX i = 0; i < count; i++)
    {
        const SAMPLEINDEX slot = SAMPLEINDEX(i + 1);
        Sample &sample = song.m_Samples[slot];
        // Done before the header is read, so a slot with an unreachable header is left empty and
        // nameless.
        sample.ResetToDefaults(MOD_TYPE_S3M);
        song.SetSampleName(slot, {});
        S3MSampleHeader header;
        // Pointers count 16-byte paragraphs: 0x0123 means offset 0x1230.
        if (!file.Seek(std::size_t(pointers[i]) * 16) || !file.ReadStruct80(header))
            continue;
        header.ConvertToSample(sample);
        song.SetSampleName(slot,
                           zik::DecodeFixedText(zik::FixedTextMode::Terminated, header.name, sizeof(header.name)));
        // Types above PCM are AdLib instruments, which have no sample data to read;
        // ConvertToSample has already dealt with their header.
        if (!HasFlag(flags, LoadFlags::Samples) || header.type > S3MSampleHeader::PCM || header.length == 0 ||
            !file.Seek(header.DataOffset()))
            continue;
        // Format version 1 stores signed samples and version 2 unsigned ones. ProbeHeader has
        // turned away any other version.
        SampleCodec codec((header.flags & S3MSampleHeader::SixteenBit) ? 16 : 8,
                          (header.flags & S3MSampleHeader::Stereo) ? SampleCodec::StereoSplit : SampleCodec::Mono,
                          SampleCodec::LittleEndian,
                          h.formatVersion == 1 ? SampleCodec::SignedPCM : SampleCodec::UnsignedPCM);
        // Packed data is only read as 8-bit mono. With either of the other flags set, the plain
        // PCM codec chosen above stays.
        if (header.pack == S3MSampleHeader::PackADPCM &&
            !(header.flags & (S3MSampleHeader::SixteenBit | S3MSampleHeader::Stereo)))
            codec = SampleCodec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::ADPCM4);
        codec.ReadSample(sample, file);
    }
}

// Tallies the Zxx parameters of the whole file while the patterns are read, so that
// ConvertMacroPanning can decide afterwards.
struct MacroPanningScan
{
    bool disqualified = false;
    int left = 0, right = 0;

    // A parameter above 0x0F cannot be this kind of panning and rules out the whole file. 0x08 is
    // the centre and adds to neither side.
    void Count(uint8_t param)
    {
        if (param > 0x0F)
            disqualified = true;
        else if (param < 0x08)
            left++;
        else if (param > 0x08)
            right++;
    }
};

// Reads the fields in their fixed order: note and instrument, volume, then effect and parameter.
// Each flagged field must be consumed in full, or every later entry in the pattern would be
// misread.
void ReadCellBytes(zik::FileCursor &file, uint8_t what, PatternCell &cell, uint16_t cwtv, MacroPanningScan &scan)
{
    if (what & 0x20)
    {
        const uint8_t note = file.ReadUint8();
        cell.instr = file.ReadUint8();
        // The high nibble is the octave and the low one the semitone: 0x40 gives 4 * 12 + 0 + 13 =
        // 61.
        if (note < 0xF0)
            cell.note = static_cast<uint8_t>((note >> 4) * 12 + (note & 0x0F) + 13);
        else if (note == 0xFE)
            cell.note = Notes::NoteCut;
        else
            cell.note = Notes::None;
    }
    if (what & 0x40)
    {
        const uint8_t volume = file.ReadUint8();
        // 128 to 192 hold a panning of 0 to 64. Any other value is a volume, cut to 64, so 255
        // becomes 64.
        if (volume >= 128 && volume <= 192)
        {
            cell.volcmd = VolumeCommand::Panning;
            cell.vol = static_cast<uint8_t>(volume - 128);
        }
        else
        {
            cell.volcmd = VolumeCommand::Volume;
            cell.vol = std::min<uint8_t>(volume, 64);
        }
    }
    if (what & 0x80)
    {
        // Holds the raw letter number for a moment, not yet a real EffectCommand.
        cell.command = static_cast<EffectCommand>(file.ReadUint8());
        cell.param = file.ReadUint8();
        // Must run before the tests that follow, which compare real commands. In the older files
        // SAF then becomes 0x80 | (0xF ^ 8), which is S87.
        ImportS3MEffect(cell, false);
        // Scream Tracker before 3.20 had the stereo control as SAx.
        if (cwtv < 0x1320 && cell.command == EffectCommand::S3MExtended && (cell.param & 0xF0) == 0xA0)
            cell.param = static_cast<uint8_t>(0x80 | ((cell.param & 0x0F) ^ 8));
        if (cell.command == EffectCommand::MidiMacro)
            scan.Count(cell.param);
    }
}

void ReadPattern(CSoundFile &song, zik::FileCursor &file, Pattern &pattern, uint16_t cwtv, MacroPanningScan &scan)
{
    // Skips the packed length. The end of the pattern is found by counting 64 row ends instead.
    file.Advance(2);
    for (uint32_t row = 0; row < 64; row++)
    {
        while (true)
        {
            // Data that breaks off leaves the rows read so far in place and the rest blank.
            if (!file.HasBytes(1))
                return;
            const uint8_t what = file.ReadUint8();
            if (what == 0)
                break;
            const CHANNELINDEX channel = what & 0x1F;
            // Entries for channels the song does not have are decoded into this throwaway cell,
            // because their bytes must still be consumed.
            PatternCell scratch;
            PatternCell &cell = channel < song.GetNumChannels() ? pattern.GetCell(row, channel) : scratch;
            ReadCellBytes(file, what, cell, cwtv, scan);
        }
    }
}

// Before 3.20 some players used Z0x..Z0F as panning; a file that uses them that way on most of its channels
// gets them as the panning command they meant.
void ConvertMacroPanning(CSoundFile &song, const MacroPanningScan &scan)
{
    const int channels = song.GetNumChannels();
    // Conversion needs at least as many left and right values together as there are channels, and
    // no large surplus on the right. With 8 channels, 5 left and 4 right convert; 0 left and 8
    // right do not.
    if (scan.disqualified || scan.left + scan.right < channels || scan.right - scan.left >= channels)
        return;
    for (PATTERNINDEX pat = 0; pat < song.m_Patterns.Size(); pat++)
    {
        if (!song.m_Patterns.IsValidPat(pat))
            continue;
        Pattern &pattern = song.m_Patterns[pat];
        for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
            for (CHANNELINDEX chn = 0; chn < channels; chn++)
            {
                PatternCell &cell = pattern.GetCell(row, chn);
                if (cell.command == EffectCommand::MidiMacro)
                {
                    cell.command = EffectCommand::S3MExtended;
                    // The scan has shown that no parameter exceeds 0x0F, so the high nibble is
                    // free: Z0C becomes S8C.
                    cell.param |= 0x80;
                }
            }
    }
}

void ReadPatterns(CSoundFile &song, zik::FileCursor &file, const S3MFileHeader &h,
                  const std::vector<uint16_t> &pointers)
{
    const PATTERNINDEX count = std::min<PATTERNINDEX>(h.patNum, 255);
    song.m_Patterns.SetSize(count);
    MacroPanningScan scan;
    for (PATTERNINDEX pat = 0; pat < count; pat++)
    {
        // The pattern is created before its data is looked for, so one with a zero or unreachable
        // pointer still exists as 64 blank rows.
        if (!song.m_Patterns.CreateAt(pat, 64))
            continue;
        const std::size_t offset = std::size_t(pointers[pat]) * 16;
        if (offset == 0 || offset > file.GetLength() || !file.Seek(offset))
            continue;
        ReadPattern(song, file, song.m_Patterns[pat], h.cwtv, scan);
    }
    // Must wait until all patterns are read, since the decision rests on the counts of the whole
    // file.
    if (h.cwtv < 0x1320)
        ConvertMacroPanning(song, scan);
}

bool ProbeHeader(zik::FileCursor &file, S3MFileHeader &h)
{
    file.SeekToStart();
    if (!file.ReadStruct(h))
        return false;
    if (std::memcmp(h.magic, "SCRM", 4) != 0 || h.fileType != S3MFileHeader::kFileType ||
        (h.formatVersion != 1 && h.formatVersion != 2))
        return false;
    // The order list takes one byte per entry and each pointer two: 32 orders, 10 samples and 5
    // patterns need 62 bytes. With this checked, ReadPointers can read without testing for the
    // end.
    return file.HasBytes(std::size_t(h.ordNum) + 2 * (std::size_t(h.smpNum) + h.patNum));
}

// Leaves the cursor after the last pointer, so sample pointers must be read before pattern
// pointers, as they stand in the file.
std::vector<uint16_t> ReadPointers(zik::FileCursor &file, std::size_t count)
{
    std::vector<uint16_t> pointers(count);
    for (uint16_t &pointer : pointers)
        pointer = file.ReadUint16LE();
    return pointers;
}

} // namespace

bool CSoundFile::ReadS3M(zik::FileCursor &file, LoadFlags flags)
{
    S3MFileHeader h;
    if (!ProbeHeader(file, h))
        return false;
    // Probing ends before InitializeForType, so the song is not changed.
    if (flags == LoadFlags::ProbeOnly)
        return true;

    InitializeForType(MOD_TYPE_S3M);
    const S3MTracker tracker = RecognizeTracker(h);
    ApplyTracker(*this, h, tracker);
    ReadHeaderValues(*this, h, tracker);
    // Also sets the channel count, which ReadPattern needs to tell real channels from surplus
    // ones.
    const std::array<bool, 32> adlib = ReadChannels(*this, h);

    file.Seek(sizeof(S3MFileHeader));
    // In the order list 0xFF marks the end and 0xFE an entry to skip.
    ReadOrdersU8(m_Sequences(), file, h.ordNum, 0xFF, 0xFE);
    const std::vector<uint16_t> samplePointers = ReadPointers(file, h.smpNum);
    const std::vector<uint16_t> patternPointers = ReadPointers(file, h.patNum);
    if (h.usePanningTable == S3MFileHeader::kDefaultPanTable)
        ReadPanTable(*this, file, adlib, tracker.screamTracker);

    // From here on the data is found through pointers, so the cursor's position no longer matters.
    ReadSamples(*this, file, h, samplePointers, flags);
    if (HasFlag(flags, LoadFlags::Patterns))
        ReadPatterns(*this, file, h, patternPointers);
    return true;
}
