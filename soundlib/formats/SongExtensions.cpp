// The song extension block "SKIZ" that follows the instrument extension block of IT, native and XM files:
// fractional tempo, time signature, channels beyond 64, mix and tempo modes, version stamps, the artist, cue
// points, tempo swing and the playback compatibility flags.

#include "common/BinaryIO.h"
#include "common/Charset.h"
#include "common/FileCursor.h"
#include "soundlib/model/ExtensionStreams.h"
#include "soundlib/model/FormatSpecification.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ExtensionCodes.h"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <vector>

namespace
{

namespace Code
{
// Writer and reader share these codes, so a changed value alters both sides at once and leaves
// fields in existing files unrecognised.
constexpr uint32_t TempoWhole = FileOrderCode("..TD");
constexpr uint32_t TempoFraction = FileOrderCode("DTFR");
constexpr uint32_t RowsPerBeat = FileOrderCode(".BPR");
constexpr uint32_t RowsPerMeasure = FileOrderCode(".MPR");
constexpr uint32_t Channels = FileOrderCode("...C");
constexpr uint32_t ChannelSettings = FileOrderCode("SnhC");
constexpr uint32_t TempoMode = FileOrderCode("..MT");
constexpr uint32_t MixLevels = FileOrderCode(".MMP");
constexpr uint32_t CreatedWith = FileOrderCode(".VWC");
constexpr uint32_t LastSavedWith = FileOrderCode("VWSL");
constexpr uint32_t SamplePreAmp = FileOrderCode(".APS");
constexpr uint32_t SynthVolume = FileOrderCode("VTSV");
constexpr uint32_t GlobalVolume = FileOrderCode(".VGD");
constexpr uint32_t RestartPos = FileOrderCode("..PR");
constexpr uint32_t Resampling = FileOrderCode("RSMP");
constexpr uint32_t CuePoints = FileOrderCode("CUES");
constexpr uint32_t Swing = FileOrderCode("SWNG");
constexpr uint32_t CompatFlags = FileOrderCode(".FSM");
constexpr uint32_t Artist = FileOrderCode("AUTH");
constexpr uint32_t MidiMapping = FileOrderCode("AMIM");
} // namespace Code

// Upper bound for the channel count taken from a file; a larger stored value is cut to 127.
constexpr uint32_t kMaxChannelsField = 127;
// Left out when writing, and put in by the reader for a stored mode outside 0 to 4.
constexpr uint8_t kDefaultResampling = 5;

// Every field starts with this six-byte header, a 32-bit code and a 16-bit payload size, both
// little-endian. The caller must then write exactly that many bytes, because the reader finds the
// next field by the size alone.
void PutField(std::ostream &out, uint32_t code, uint16_t size)
{
    zik::BinaryIO::PutLE(out, code);
    zik::BinaryIO::PutLE(out, size);
}

// Writes the low bytes of the value, lowest first: 300 with size 2 becomes 2C 01. Higher bytes are
// dropped silently, and size must not exceed 4, since shifting a 32-bit value by 32 or more is
// undefined.
void PutNumberField(std::ostream &out, uint32_t code, uint16_t size, uint32_t value)
{
    PutField(out, code, size);
    for (uint16_t i = 0; i < size; i++)
        zik::BinaryIO::PutLE(out, static_cast<uint8_t>(value >> (8 * i)));
}

// The size is narrowed to 16 bits while all bytes are written, so callers must pass at most 0xFFFF
// bytes. Anything longer would put the reader out of step with the fields that follow.
void PutBytesField(std::ostream &out, uint32_t code, const std::string &bytes)
{
    PutField(out, code, static_cast<uint16_t>(bytes.size()));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Pan byte of a channel beyond 64: 100 for surround, else pan / 4, bit 7 for a muted channel.
std::string ExtraChannelSettings(const CSoundFile &song)
{
    std::string bytes;
    // Entries carry no channel number: the first pair belongs to index 64, the next to 65, so no
    // channel may be skipped here.
    for (CHANNELINDEX chn = 64; chn < song.GetNumChannels() && chn < kMaxPatternChannels; chn++)
    {
        const ChannelSettings &settings = song.m_ChannelSettings[chn];
        // Panning loses its two lowest bits: 130 is stored as 32 and read back as 128. Surround
        // takes the place of the panning value, which is then not stored.
        uint8_t pan =
            (settings.flags & ChannelSettings::FlagSurround) ? 100 : static_cast<uint8_t>(settings.panning / 4);
        if (settings.flags & ChannelSettings::FlagMute)
            pan |= 0x80;
        bytes += static_cast<char>(pan);
        bytes += static_cast<char>(std::min<uint16_t>(settings.volume, 0xFF));
    }
    return bytes;
}

// Writes one field per sample whose cue points differ from the default grid; the sample index at
// its start tells the reader where the points belong.
void WriteCuePoints(const CSoundFile &song, std::ostream &out)
{
    for (SAMPLEINDEX smp = 1; smp <= song.GetNumSamples() && smp < kMaxSamples; smp++)
    {
        const Sample &sample = song.m_Samples[smp];
        // Samples without data and OPL samples get no field, even if their cue points were
        // changed.
        if (!sample.HasData() || sample.IsOPL())
            continue;
        // The default grid is 2048, 4096, 6144 and so on. A sample that matches it throughout is
        // left out.
        bool isDefault = true;
        for (size_t i = 0; i < sample.m_CuePoints.size(); i++)
            isDefault = isDefault && sample.m_CuePoints[i] == 2048 * (i + 1);
        if (isDefault)
            continue;
        // Two bytes for the sample index and four for each point; three points would give a size
        // of 14.
        PutField(out, Code::CuePoints, static_cast<uint16_t>(2 + 4 * sample.m_CuePoints.size()));
        zik::BinaryIO::PutLE(out, smp);
        for (uint32_t point : sample.m_CuePoints)
            zik::BinaryIO::PutLE(out, point);
    }
}

// Packs the flags eight to a byte, lowest bit first, and ends at the last byte that has a set
// flag. With only flag 10 set, the result is two bytes, 00 04. With none set it is empty.
std::string CompatFlagBytes(const PlaybackCompatFlags &flags)
{
    std::string bytes;
    for (size_t flag = 0; flag < PlaybackCompatFlags::Count; flag++)
    {
        if (!flags.Test(flag))
            continue;
        // Flags are visited in ascending order, so this only ever grows the string, and bytes
        // skipped on the way are filled with zero.
        bytes.resize(flag / 8 + 1, '\0');
        bytes[flag / 8] = static_cast<char>(bytes[flag / 8] | (1 << (flag & 7)));
    }
    return bytes;
}

void WriteMidiMapping(const CSoundFile &song, std::ostream &out)
{
    const MidiMapping &mapping = song.m_MidiMapping;
    if (mapping.Count() == 0)
        return;
    // A first pass without a stream yields only the size, which has to precede the data in the
    // field header.
    const size_t size = mapping.Serialize(nullptr);
    if (size > 0xFFFF)
    {
        song.LogMessage(LogLevel::Information, u"Too many MIDI Mapping directives to save; data won't be written.");
        return;
    }
    PutField(out, Code::MidiMapping, static_cast<uint16_t>(size));
    mapping.Serialize(&out);
}

void ReadMidiMapping(CSoundFile &song, zik::FileCursor field)
{
    // A cut-off last record is dropped; the ones before it are kept.
    song.m_MidiMapping.Deserialize(field);
}

// At most 0xFFFF bytes of UTF-8, never cutting a character in two.
std::string ArtistBytes(const zik::ustring &artist)
{
    std::string text = zik::EncodeUTF8(artist);
    if (text.size() > 0xFFFF)
    {
        // text[end] is the first byte to be cut off. While it is a UTF-8 continuation byte
        // (10xxxxxx), the cut would fall inside a character, so it moves back to that character's
        // lead byte and drops the character whole.
        size_t end = 0xFFFF;
        while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
            end--;
        text.resize(end);
    }
    return text;
}

} // namespace

// Writes the block as a magic followed by fields, with neither a field count nor an end marker.
// Many values are written only if they differ from a default or if the format supports them, so
// the reader must cope with missing fields.
void CSoundFile::WriteSongExtensions(std::ostream &out) const
{
    out.write("SKIZ", 4);
    const bool isXM = GetType() == MOD_TYPE_XM;
    const FormatSpecification &format = GetModSpecifications();
    // Tempo is kept in units of 1/10000 BPM, so this holds from 256 BPM upwards. A tempo of 300.5
    // BPM is 3005000 and is split into 300 here and 5000 in the fraction field.
    if (m_DefaultTempo > 2559999)
        PutNumberField(out, Code::TempoWhole, 4, m_DefaultTempo / 10000);
    if (m_DefaultTempo % 10000 != 0 && format.hasFractionalTempo)
        PutNumberField(out, Code::TempoFraction, 4, m_DefaultTempo % 10000);
    // Both values are written as soon as one exceeds 255, and always for XM.
    if (m_DefaultRowsPerBeat > 255 || m_DefaultRowsPerMeasure > 255 || isXM)
    {
        PutNumberField(out, Code::RowsPerBeat, 4, m_DefaultRowsPerBeat);
        PutNumberField(out, Code::RowsPerMeasure, 4, m_DefaultRowsPerMeasure);
    }
    if (!isXM)
        PutNumberField(out, Code::Channels, 2, m_NumChannels);
    if ((GetType() & (MOD_TYPE_IT | MOD_TYPE_NATIVE)) && m_NumChannels > 64)
        PutBytesField(out, Code::ChannelSettings, ExtraChannelSettings(*this));
    PutNumberField(out, Code::TempoMode, 1, static_cast<uint32_t>(m_TempoMode));
    PutNumberField(out, Code::MixLevels, 4, m_MixLevels);
    if (m_CreatedWithVersion != 0)
        PutNumberField(out, Code::CreatedWith, 4, m_CreatedWithVersion);
    PutNumberField(out, Code::LastSavedWith, 4, static_cast<uint32_t>(kExtensionStreamVersion));
    PutNumberField(out, Code::SamplePreAmp, 4, m_SamplePreAmp);
    PutNumberField(out, Code::SynthVolume, 4, m_PluginPreAmp);
    if (isXM && m_DefaultGlobalVolume != 256)
        PutNumberField(out, Code::GlobalVolume, 4, m_DefaultGlobalVolume);
    if (!isXM && m_Sequences().GetRestartPos() != 0)
        PutNumberField(out, Code::RestartPos, 2, m_Sequences().GetRestartPos());
    if (m_ResamplingMode != kDefaultResampling && format.hasDefaultResampling)
        PutNumberField(out, Code::Resampling, 4, m_ResamplingMode);
    if (GetType() == MOD_TYPE_NATIVE)
        WriteCuePoints(*this, out);
    // The size of the serialised swing is known only after writing it to memory. A swing too long
    // for the 16-bit size is left out, as a truncated size would derail the reader.
    if (!m_TempoSwing.empty())
    {
        std::ostringstream swing;
        m_TempoSwing.Write(swing);
        if (swing.str().size() <= 0xFFFF)
            PutBytesField(out, Code::Swing, swing.str());
    }
    // Written even when no flag is set, then with an empty payload.
    PutBytesField(out, Code::CompatFlags, CompatFlagBytes(m_CompatFlags));
    if (!m_Artist.empty() && format.hasArtistName)
        PutBytesField(out, Code::Artist, ArtistBytes(m_Artist));
    WriteMidiMapping(*this, out);
}

namespace
{

// The field's value in its own size: the first bytes of a longer field, a shorter one zero- or sign-extended.
uint32_t FieldNumber(zik::FileCursor field, bool isSigned)
{
    const size_t size = std::min<size_t>(field.GetLength(), 4);
    uint32_t value = 0;
    for (size_t i = 0; i < size; i++)
        value |= uint32_t(field.ReadUint8()) << (8 * i);
    // The size checks also keep the shifts valid: an empty field has no sign bit, and a four-byte
    // value needs no extension and would be shifted by 32.
    if (isSigned && size > 0 && size < 4 && (value >> (8 * size - 1)) & 1)
        value |= ~uint32_t(0) << (8 * size);
    return value;
}

// Takes pan and volume pairs for the channels from index 64 on. An odd size, or more than 63
// pairs, rejects the whole field; a pan byte of FF leaves that channel as it was.
void ReadExtraChannelSettings(CSoundFile &song, zik::FileCursor field)
{
    const size_t size = field.GetLength();
    if (size % 2 != 0 || size > 126 || size < 2)
        return;
    for (size_t k = 0; k < size / 2; k++)
    {
        const uint8_t pan = field.ReadUint8();
        const uint8_t volume = field.ReadUint8();
        if (pan == 0xFF)
            continue;
        ChannelSettings &settings = song.m_ChannelSettings[64 + k];
        settings.volume = volume;
        // Flags and panning are reset first, so a surround channel, whose value 100 is above 64,
        // ends up with centre panning 128. For example, E4 means muted surround, and A0 means
        // muted with panning 128.
        settings.flags = 0;
        settings.panning = 128;
        if (pan & 0x80)
            settings.flags |= ChannelSettings::FlagMute;
        if ((pan & 0x7F) <= 64)
            settings.panning = static_cast<uint16_t>(4 * (pan & 0x7F));
        if ((pan & 0x7F) == 100)
            settings.flags |= ChannelSettings::FlagSurround;
    }
}

void ReadCuePoints(CSoundFile &song, zik::FileCursor field)
{
    if (field.GetLength() < 3)
        return;
    // Sample numbers start at 1, and the index must lie within both the song's sample count and
    // the array.
    const SAMPLEINDEX smp = field.ReadUint16LE();
    if (smp == 0 || smp > song.GetNumSamples() || smp >= kMaxSamples)
        return;
    for (uint32_t &point : song.m_Samples[smp].m_CuePoints)
        point = field.ReadUint32LE();
}

void ReadCompatFlags(CSoundFile &song, zik::FileCursor field)
{
    // The count is rounded up to whole bytes. Further bytes in the field are ignored, as are spare
    // bits in the last byte.
    const size_t bytes = std::min<size_t>(field.GetLength(), (PlaybackCompatFlags::Count + 7) / 8);
    for (size_t i = 0; i < bytes; i++)
    {
        const uint8_t bits = field.ReadUint8();
        for (size_t bit = 0; bit < 8 && i * 8 + bit < PlaybackCompatFlags::Count; bit++)
        {
            // Flags are only ever set here; clearing them is left to ReadSongExtensions, which
            // does so before the first field.
            if ((bits >> bit) & 1)
                song.m_CompatFlags.Set(i * 8 + bit);
        }
    }
}

// Stores one field in the song, mostly unchecked, since LimitSongSettings corrects the ranges once
// all fields are in. Unknown codes are ignored.
void ApplySongField(CSoundFile &song, uint32_t code, zik::FileCursor field, bool ignoreChannelCount)
{
    // FieldNumber works on its own copy of the cursor, so the handlers below can still read the
    // field from its start.
    const uint32_t value = FieldNumber(field, false);
    switch (code)
    {
    case Code::TempoWhole:
        // Each tempo field replaces only its own part and keeps the other, so the two may come in
        // either order, and either may be missing.
        song.m_DefaultTempo = song.m_DefaultTempo % 10000 + value * 10000;
        break;
    case Code::TempoFraction:
        song.m_DefaultTempo = song.m_DefaultTempo / 10000 * 10000 + value % 10000;
        break;
    case Code::RowsPerBeat:
        song.m_DefaultRowsPerBeat = value;
        break;
    case Code::RowsPerMeasure:
        song.m_DefaultRowsPerMeasure = value;
        break;
    case Code::Channels:
        if (!ignoreChannelCount)
            song.m_NumChannels =
                static_cast<CHANNELINDEX>(std::max<uint32_t>(song.m_NumChannels, std::min(value, kMaxChannelsField)));
        break;
    case Code::ChannelSettings:
        ReadExtraChannelSettings(song, field);
        break;
    case Code::TempoMode:
        song.m_TempoMode = static_cast<TempoMode>(FieldNumber(field, true));
        break;
    case Code::MixLevels:
        song.m_MixLevels = FieldNumber(field, true);
        break;
    case Code::Resampling:
    {
        const auto mode = static_cast<int32_t>(FieldNumber(field, true));
        song.m_ResamplingMode = static_cast<uint8_t>(mode >= 0 && mode <= 4 ? mode : kDefaultResampling);
        break;
    }
    case Code::CreatedWith:
        song.m_CreatedWithVersion = value;
        break;
    case Code::LastSavedWith:
        // Zero does not overwrite a version that is already known.
        if (value != 0)
            song.m_LastSavedWithVersion = value;
        break;
    case Code::SamplePreAmp:
        song.m_SamplePreAmp = value;
        break;
    case Code::SynthVolume:
        song.m_PluginPreAmp = value;
        break;
    case Code::GlobalVolume:
        song.m_DefaultGlobalVolume = value;
        break;
    case Code::RestartPos:
        if (song.GetType() != MOD_TYPE_XM)
            song.m_Sequences().SetRestartPos(static_cast<ORDERINDEX>(value));
        break;
    case Code::CuePoints:
        ReadCuePoints(song, field);
        break;
    case Code::Swing:
        if (field.GetLength() >= 3)
        {
            const auto view = field.ReadDataView(field.GetLength());
            std::istringstream in(std::string(reinterpret_cast<const char *>(view.bytes()), view.size()));
            song.m_TempoSwing.Read(in);
        }
        break;
    case Code::CompatFlags:
        ReadCompatFlags(song, field);
        break;
    case Code::Artist:
    {
        std::string text;
        field.ReadSpacePaddedString(text, field.GetLength());
        song.m_Artist = zik::DecodeUTF8(text);
        break;
    }
    case Code::MidiMapping:
        ReadMidiMapping(song, field);
        break;
    default:
        break;
    }
}

// Values the block may have left outside what the song can use.
void LimitSongSettings(CSoundFile &song)
{
    const FormatSpecification &format = song.GetModSpecifications();
    // std::clamp is undefined if the lower bound exceeds the upper one, so a specification without
    // a usable tempo range leaves the tempo alone.
    if (format.tempoMinBPM <= format.tempoMaxBPM && format.tempoMaxBPM > 0)
        song.m_DefaultTempo = std::clamp(song.m_DefaultTempo, format.tempoMinBPM * 10000u, format.tempoMaxBPM * 10000u);
    // Negative stored modes were sign-extended, so as unsigned numbers they are far above 2 and
    // are caught here too. The same goes for the mix levels below.
    if (static_cast<uint32_t>(song.m_TempoMode) > 2)
        song.m_TempoMode = TempoMode::Classic;
    if (song.m_MixLevels > 5)
        song.m_MixLevels = 0;
    song.m_DefaultGlobalVolume = std::min<uint32_t>(song.m_DefaultGlobalVolume, 256);
    // Every row of a beat gets a swing factor, and the swing window a slider for it: no more rows than a pattern
    // of the type may have, as Song Properties takes them.
    const uint32_t rowsMax = ModSpecs::ForType(song.ChooseSaveFormat()).rowsMax;
    song.m_DefaultRowsPerBeat = std::min(song.m_DefaultRowsPerBeat, rowsMax);
    song.m_DefaultRowsPerMeasure = std::min(song.m_DefaultRowsPerMeasure, rowsMax);
    // This must follow the limit on rows per beat, because the swing is brought to one factor per
    // row: with 4 rows and 6 stored factors, the last two are dropped. Missing factors are filled
    // with Unity before rescaling.
    if (!song.m_TempoSwing.empty())
    {
        // A stored swing never has more than 0xFFFF factors; a hostile rows-per-beat value must not make us
        // allocate billions of them.
        song.m_TempoSwing.resize(std::min<uint32_t>(song.m_DefaultRowsPerBeat, 0xFFFF), TempoSwing::Unity);
        song.m_TempoSwing.RescaleToUnity();
    }
}

} // namespace

// Without the magic nothing changes, neither the song nor found. Otherwise fields are applied
// until one does not look like a field, and the limits are then enforced however the loop ended.
void CSoundFile::ReadSongExtensions(zik::FileCursor &file, bool ignoreChannelCount, bool *found)
{
    if (!file.MatchMagic("SKIZ"))
        return;
    if (found != nullptr)
        *found = true;
    m_CompatFlags.Reset();
    // Six bytes of header and at least one more.
    while (file.HasBytes(7))
    {
        const uint32_t code = file.ReadUint32LE();
        const uint16_t size = file.ReadUint16LE();
        // The block has no end marker, so it ends at the native stream's start code, at an
        // implausible code or at a field larger than the rest of the file.
        if (code == kNativeStreamStartCode || !IsPlausibleFieldCode(code) || !file.HasBytes(size))
        {
            // A field that promises more than the file holds was cut off with its end.
            if (code != kNativeStreamStartCode && IsPlausibleFieldCode(code))
                zik::FileCursor::NoteShortRead();
            // Leave the cursor on what ended the block: the native stream starts there.
            file.Seek(file.Tell() - 6);
            break;
        }
        // The chunk has exactly the stated size, so the next header is found even if a handler
        // reads only part of its field.
        ApplySongField(*this, code, file.ReadChunk(size), ignoreChannelCount);
    }
    LimitSongSettings(*this);
}
