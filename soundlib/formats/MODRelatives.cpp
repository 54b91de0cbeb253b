/*
 * Loads two kinds of module that wrap or rearrange MOD data. The first reader checks the header,
 * builds one pattern per order out of shared single-channel tracks, and then reads the samples
 * that follow the tracks. The second walks the chunks of a container, hands the embedded module to
 * ReadMOD, and lays the title, tempo, date and comment from other chunks over the result. Both
 * answer a probe as soon as they have seen enough, and return false for data they do not accept.
 */
#include "common/Charset.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/MODReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

// SoundTracker 2.6 and Ice Tracker (MOD headers with patterns stored as per-channel tracks) and ProTracker 3.6
// (an IFF container around a MOD file).

namespace
{
// The offsets follow from the layout: a 20-byte title and 31 headers of 30 bytes end at 950, two
// count bytes bring the track table to 952, its 512 bytes end at 1464, and the 4-byte tag is
// followed by the tracks at 1468.
constexpr std::size_t kST26TrackTable = 952;
constexpr std::size_t kST26Tag = 1464;
constexpr std::size_t kST26Tracks = 1468;

// Ice Tracker's Fxy with two different digits alternates speeds x and y row by row.
void ApplyAlternatingSpeeds(Pattern &pattern)
{
    enum State
    {
        Off,
        First,
        Second
    } state = Off;
    // The state lives for one pattern only, so an alternation does not carry over into the next
    // one.
    uint8_t speeds[2] = {0, 0};
    for (uint32_t row = 0; row < pattern.GetNumRows(); row++)
    {
        for (uint16_t chn = 0; chn < 4; chn++)
        {
            PatternCell &cell = pattern.GetCell(row, chn);
            if (cell.command != EffectCommand::SetSpeed && cell.command != EffectCommand::SetTempo)
            {
                continue;
            }
            cell.command = EffectCommand::SetSpeed;
            // Any speed command ends a running alternation, and only a parameter with two
            // different non-zero digits starts a new one. When several channels of a row hold a
            // speed command, the rightmost decides.
            state = Off;
            const uint8_t p = cell.param;
            if (p >= 16)
            {
                // 0x63 leaves speed 6 in the cell and starts the alternation 6, 3, 6, 3 from this
                // row on. 0x66 and 0x60 simply become speed 6.
                cell.param = p >> 4;
                if ((p & 0x0F) != 0 && (p & 0x0F) != (p >> 4))
                {
                    speeds[0] = p >> 4;
                    speeds[1] = p & 0x0F;
                    state = First;
                }
            }
        }
        if (state != Off)
        {
            // The row that starts the alternation already gets the first speed here, and the state
            // then flips for the next row.
            LoaderEffectPlacer placer(EffectCommand::SetSpeed, speeds[state == First ? 0 : 1]);
            placer.AtRow(row);
            placer.channel = 0xFFFF;
            pattern.PlaceEffect(placer);
            state = state == First ? Second : First;
        }
    }
}

uint32_t BE32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint16_t BE16(const uint8_t *p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
} // namespace

// The checks run from cheap to costly: tag, suspicious header fields, order count, track table.
// Sample headers are read straight after the title, so the order of those reads matters;
// everything later is fetched by absolute offset. A probe returns once the table has passed,
// before patterns and sample data are built.
bool CSoundFile::ReadST26(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    std::array<uint8_t, 4> tag{};
    if (file.GetLength() < kST26Tag || !file.GetChunkAt(kST26Tag, 4).ReadStruct(tag))
    {
        return false;
    }
    InitializeForType(MOD_TYPE_MOD);
    m_CompatFlags.Reset(83);
    m_CompatFlags.Set(84);
    m_CompatFlags.Set(85);

    const bool isST26 = std::memcmp(tag.data(), "MTN\0", 4) == 0;
    const bool isIce = std::memcmp(tag.data(), "IT10", 4) == 0;
    if (!isST26 && !isIce)
    {
        return false;
    }
    m_FormatDetails.formatName = isIce ? u"Ice Tracker" : u"MnemoTroN SoundTracker";
    m_FormatDetails.type = isIce ? u"ice" : u"st26";
    m_FormatDetails.madeWithTracker = isIce ? u"Ice Tracker 1.0 / 1.1" : u"SoundTracker 2.6";
    m_FormatDetails.charset = zik::Charset::ISO8859_1;

    std::string songName;
    file.ReadFixedString(songName, 20);
    unsigned suspicious = 0;
    for (SAMPLEINDEX smp = 1; smp <= 31; smp++)
    {
        std::array<char, 22> name{};
        suspicious += ReadMODSampleHeader(file, m_Samples[smp], name, true);
        // A name that fills all 22 characters has no terminator; the search then stops at the end
        // of the array and the whole field is used.
        SetSampleName(smp, std::string_view(name.data(), std::find(name.begin(), name.end(), '\0') - name.begin()));
    }
    if (suspicious > 40)
    {
        return false;
    }
    std::array<uint8_t, 2> counts{};
    file.GetChunkAt(950, 2).ReadStructOrZero(counts);
    // The second byte is the number of stored tracks here, and it fixes where the sample data
    // starts.
    const uint8_t numOrders = counts[0], numTracks = counts[1];
    // This limit also keeps numOrders * 4 within the 512 table entries scanned below.
    if (numOrders > 128)
    {
        return false;
    }
    std::array<uint8_t, 512> trackTable{};
    file.GetChunkAt(kST26TrackTable, trackTable.size()).ReadStructOrZero(trackTable);
    // The sample data begins right after tracks 0..T-1: a played order naming track T would read sample bytes,
    // so T itself counts as out of range there. Unplayed entries only have to stay within T.
    const auto outOfRange = [](const uint8_t *first, const uint8_t *last, unsigned limit)
    { return std::any_of(first, last, [limit](uint8_t track) { return track > limit; }); };
    // With 10 tracks, a played entry may be 0 to 9 and an unplayed one 0 to 10. The test for zero
    // tracks must come before the last one, where numTracks - 1u would wrap to a huge limit and
    // let everything pass; with no orders either, that last range is empty.
    if (outOfRange(trackTable.data(), trackTable.data() + trackTable.size(), numTracks) ||
        (numTracks == 0 && numOrders > 0) ||
        outOfRange(trackTable.data(), trackTable.data() + numOrders * 4, numTracks - 1u))
    {
        return false;
    }
    if (flags == LoadFlags::ProbeOnly)
    {
        return true;
    }

    m_SongName = songName;
    m_SongFlags |= SongFlag::ProTrackerMode;
    m_NumChannels = 4;
    m_NumSamples = 31;
    m_NumInstruments = 0;
    m_DefaultSpeed = 6;
    m_DefaultTempo = 125 * 10000;
    m_MinPeriod = 14 * 4;
    m_MaxPeriod = 3424 * 4;
    m_SamplePreAmp = 64;
    SetAmigaChannelPanning(false);

    Sequence &order = m_Sequences(0);
    order.resize(numOrders);
    m_Patterns.SetSize(numOrders);
    for (uint8_t ord = 0; ord < numOrders; ord++)
    {
        // The file stores no patterns, only four track numbers per order, so each order gets a
        // pattern of its own and the order list simply counts upwards. Tracks used by several
        // orders are copied into each of them.
        order[ord] = ord;
        if (!m_Patterns.CreateAt(ord, 64))
        {
            continue;
        }
        Pattern &pattern = m_Patterns[ord];
        if (HasFlag(flags, LoadFlags::Patterns))
        {
            for (uint16_t chn = 0; chn < 4; chn++)
            {
                const uint8_t track = trackTable[ord * 4 + chn];
                // A track is one channel of 64 rows with 4 bytes per cell, or 256 bytes. Track 3
                // starts at 1468 + 3 * 256 = 2236.
                zik::FileCursor cells = file.GetChunkAt(kST26Tracks + std::size_t(track) * 256, 256);
                for (uint32_t row = 0; row < 64; row++)
                {
                    std::array<uint8_t, 4> bytes{};
                    cells.ReadStructOrZero(bytes);
                    PatternCell &cell = pattern.GetCell(row, chn);
                    cell.ReadMODCell(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24));
                    const uint8_t effect = static_cast<uint8_t>(cell.command);
                    if ((effect >= 5 && effect <= 9) || (effect == 0xE && cell.param > 15))
                    {
                        cell.command = EffectCommand::None;
                    }
                    if (cell.command != EffectCommand::None || cell.param != 0)
                    {
                        cell.ImportMODEffect();
                    }
                }
            }
            ApplyAlternatingSpeeds(pattern);
        }
    }

    if (HasFlag(flags, LoadFlags::Samples))
    {
        // The samples lie back to back in slot order after the last track, so they have to be read
        // in this sequence from a single cursor.
        file.Seek(kST26Tracks + std::size_t(numTracks) * 256);
        const SampleCodec codec(8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
        for (SAMPLEINDEX smp = 1; smp <= 31; smp++)
        {
            if (m_Samples[smp].m_Length != 0)
            {
                codec.ReadSample(m_Samples[smp], file);
            }
        }
    }
    return true;
}

// Chunks may come in any order, so the info, comment and version chunks are only collected in the
// loop and applied afterwards, and only if the embedded module loaded. A probe succeeds on meeting
// the module's chunk header without reading its content.
bool CSoundFile::ReadPT36(zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    std::array<uint8_t, 12> iff{};
    if (!file.ReadStruct(iff) || std::memcmp(iff.data(), "FORM", 4) != 0 || std::memcmp(iff.data() + 8, "MODL", 4) != 0)
    {
        return false;
    }
    std::array<uint8_t, 8> chunkHeader{};
    if (!file.ReadStruct(chunkHeader))
    {
        return false;
    }
    uint32_t firstExtra = 4; // the first chunk's size also counts "MODL"

    bool result = false, infoValid = false, haveComment = false;
    std::array<uint8_t, 64> info{};
    zik::FileCursor comment;
    std::string version;
    while (true)
    {
        const uint32_t declared = BE32(&chunkHeader[4]);
        // A declared size includes the 8-byte chunk header. A first chunk declaring 1096 holds
        // 1096 - 8 - 4 = 1084 bytes, while a later one with the same value holds 1088. Sizes too
        // small for the header give 0 instead of wrapping.
        const uint32_t size = declared >= 8 + firstExtra ? declared - 8 - firstExtra : 0;
        firstExtra = 0;
        if (std::memcmp(chunkHeader.data(), "PTDT", 4) == 0 && flags == LoadFlags::ProbeOnly)
        {
            return true;
        }
        zik::FileCursor chunk = file.ReadChunk(size);
        if (std::memcmp(chunkHeader.data(), "PTDT", 4) == 0)
        {
            result = ReadMOD(chunk, flags);
        }
        else if (std::memcmp(chunkHeader.data(), "CMNT", 4) == 0)
        {
            comment = chunk;
            haveComment = true;
        }
        else if (std::memcmp(chunkHeader.data(), "INFO", 4) == 0)
        {
            infoValid = chunk.ReadStruct(info);
            if (!infoValid)
            {
                info.fill(0);
            }
        }
        else if (std::memcmp(chunkHeader.data(), "VERS", 4) == 0)
        {
            chunk.Advance(4);
            // Four bytes are skipped and two matched, so the text is what remains of the chunk: 4
            // characters for a size of 10. The size test keeps size - 6 from wrapping.
            if (chunk.MatchMagic("PT") && size > 6)
            {
                chunk.ReadFixedString(version, size - 6);
            }
        }
        if (!file.ReadStruct(chunkHeader))
        {
            break;
        }
    }
    if (version.empty())
    {
        version = "3.6";
    }

    if (result)
    {
        if (infoValid)
        {
            const uint16_t volume = BE16(&info[38]), tempo = BE16(&info[40]), infoFlags = BE16(&info[42]);
            const bool cia = (infoFlags & 0x100) != 0;
            m_CompatFlags.Set(5, !cia);
            if (volume != 0)
            {
                m_SamplePreAmp = std::min<uint32_t>(volume, 64);
            }
            if (tempo != 0 && cia)
            {
                // The stored tempo counts only when the timing flag is set; otherwise the tempo
                // from the embedded module stays. The unit is 1/10000 BPM, so 125 becomes 1250000.
                m_DefaultTempo = tempo * 10000u;
            }
            if (info[0] != 0)
            {
                std::string name(reinterpret_cast<const char *>(info.data()), 32);
                // The field is 32 bytes wide and may lack a terminator, so the string is built at
                // full width and then cut at the first zero.
                name.resize(std::find(name.begin(), name.end(), '\0') - name.begin());
                m_SongName = name;
            }
            const uint16_t day = BE16(&info[44]), month = BE16(&info[46]), year = BE16(&info[48]);
            const uint16_t hour = BE16(&info[50]), minute = BE16(&info[52]), second = BE16(&info[54]);
            // A date that was never filled in has month and day 0 and fails here, so it adds no
            // history entry.
            if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 59)
            {
                FileHistory entry;
                entry.loadDate.tm_year = year;
                // The file counts months from 1, while tm_mon runs from 0 to 11.
                entry.loadDate.tm_mon = month - 1;
                entry.loadDate.tm_mday = day;
                entry.loadDate.tm_hour = hour;
                entry.loadDate.tm_min = minute;
                entry.loadDate.tm_sec = second;
                m_FileHistory.push_back(entry);
            }
        }
        if (haveComment)
        {
            std::string author;
            comment.ReadFixedString(author, 32);
            // This text is the placeholder for an author who was not entered, so it is not taken
            // over as the artist.
            if (author != "UNNAMED AUTHOR")
            {
                m_Artist = zik::ToWide(zik::Charset::ISO8859_1, author);
            }
            if (comment.Remaining() > 0)
            {
                // What follows the 32-byte author field is the message, laid out in lines of 40
                // characters without separators.
                m_SongMessage.SetFromFixedWidthLinesInFile(comment, comment.Remaining(), 40, 0);
            }
        }
        m_FormatDetails.madeWithTracker = u"ProTracker " + zik::ToWide(zik::Charset::ISO8859_1, version);
    }
    m_SongFlags |= SongFlag::ProTrackerMode;
    m_CompatFlags.Set(83);
    m_CompatFlags.Set(84);
    m_CompatFlags.Set(85);
    return result;
}
