/*
 * Converts IT sample headers and edit-history entries between their packed file form and the
 * song's own records. Reading a sample takes two steps: ConvertToSong fills in the properties and
 * returns where the data lies, then GetSampleCodec says how that data is stored. Both work from
 * the same flags and cvt bytes, whose meaning depends on each other, so a change to one direction
 * has to be matched in the other. Values outside a field's range are mostly clamped rather than
 * rejected; only a missing "IMPS" mark makes a sample header fail.
 */
#include "soundlib/formats/ITRecords.h"

#include "common/FileCursorText.h"
#include "soundlib/load/ModuleReaderFrame.h"
#include "soundlib/model/Sample.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cstring>

// ---- Sample headers

void ITSampleHeader::ConvertToIT(const Sample &sample, MODTYPE type, bool compress, bool compressIT215,
                                 bool allowExternal)
{
    // Fields not assigned below stay zero. That includes samplepointer, which the caller has to
    // fill in once the position of the data is known.
    std::memset(this, 0, sizeof(*this));
    std::memcpy(id, "IMPS", 4);
    WriteFixedText(
        zik::FixedTextMode::Terminated, filename,
        zik::DecodeFixedText(zik::FixedTextMode::TerminatedOrFull, sample.m_FileName, sizeof(sample.m_FileName)));

    gvl = static_cast<uint8_t>(std::min<uint16_t>(sample.m_GlobalVolume, 64));
    // The song counts volume and panning in 0..256 and the file in 0..64, so a volume of 130 is
    // stored as 32 and reads back as 128.
    vol = static_cast<uint8_t>(std::min(sample.m_Volume / 4, 64));
    dfp = static_cast<uint8_t>(std::min(sample.m_Panning / 4, 64));
    if (sample.m_Flags & SampleFlag::Panning)
        dfp |= 0x80;

    if (sample.HasData())
    {
        flags = SampleData;
        if (sample.m_Flags & SampleFlag::SixteenBit)
            flags |= Sample16Bit;
        if (sample.m_Flags & SampleFlag::Loop)
            flags |= SampleLoop;
        if (sample.m_Flags & SampleFlag::SustainLoop)
            flags |= SampleSustainLoop;
        if (sample.m_Flags & SampleFlag::PingPongLoop)
            flags |= SamplePingPong;
        if (sample.m_Flags & SampleFlag::PingPongSustain)
            flags |= SamplePingPongSustain;
        if (sample.m_Flags & SampleFlag::Stereo)
            flags |= SampleStereo;
        cvt = ConvSigned;
        if (compress)
        {
            flags |= SampleCompressed;
            // The 2.15 mark only means something on compressed data: without compression it would say delta.
            if (compressIT215)
                cvt = ConvSigned | ConvDelta;
        }
    }

    C5Speed = sample.m_C5Rate ? sample.m_C5Rate : uint32_t(Sample::DefaultC5Rate);
    length = sample.m_Length;
    loopbegin = sample.m_LoopStart;
    loopend = sample.m_LoopEnd;
    susloopbegin = sample.m_SustainStart;
    susloopend = sample.m_SustainEnd;

    vit = SongVibratoTypeToIT(sample.m_VibratoType);
    vis = std::min<uint8_t>(sample.m_VibratoRate, 64);
    vid = std::min<uint8_t>(sample.m_VibratoDepth, 32);
    vir = sample.m_VibratoSweep;
    // For XM songs the sweep is stored inverted, 0 becoming 255, but only if rate or depth is
    // non-zero after clamping. Without vibrato it is copied as it is.
    if (type == MOD_TYPE_XM && (vis | vid) != 0)
        vir = static_cast<uint8_t>(255 - sample.m_VibratoSweep);

    // Comes after the general fields because it overrides length and cvt: the data of an OPL
    // sample is its 12-byte patch.
    if (sample.IsOPL())
    {
        length = 12;
        cvt = ConvOPL;
    }
    else if (sample.m_Flags & SampleFlag::External)
    {
        // An external sample that has data but may not be stored as a path keeps the values set
        // above and is written like an ordinary one. Without data its length and loops are
        // cleared.
        if (allowExternal && sample.HasData())
        {
            cvt = ConvExternal;
        }
        else if (!sample.HasData())
        {
            length = loopbegin = loopend = susloopbegin = susloopend = 0;
        }
    }
}

uint32_t ITSampleHeader::ConvertToSong(Sample &sample) const
{
    // Checked before the reset, so that a record without the mark leaves the sample as it was.
    if (std::memcmp(id, "IMPS", 4) != 0)
        return 0;
    sample.ResetToDefaults(MOD_TYPE_IT);
    zik::CharBufRef(sample.m_FileName)
        .Assign(zik::DecodeFixedText(zik::FixedTextMode::Terminated, filename, sizeof(filename)));

    // Anything above 64 counts as full volume. Panning below is treated alike, after its top bit,
    // the "used" mark, has been split off.
    sample.m_Volume = vol <= 64 ? static_cast<uint16_t>(vol * 4) : 256;
    sample.m_GlobalVolume = std::min<uint16_t>(gvl, 64);
    const uint8_t pan = dfp & 0x7F;
    sample.m_Panning = pan <= 64 ? static_cast<uint16_t>(pan * 4) : 256;
    if (dfp & 0x80)
        sample.m_Flags |= SampleFlag::Panning;

    if (flags & SampleLoop)
        sample.m_Flags |= SampleFlag::Loop;
    if (flags & SampleSustainLoop)
        sample.m_Flags |= SampleFlag::SustainLoop;
    if (flags & SamplePingPong)
        sample.m_Flags |= SampleFlag::PingPongLoop;
    if (flags & SamplePingPongSustain)
        sample.m_Flags |= SampleFlag::PingPongSustain;

    const uint32_t rate = C5Speed;
    // Zero means no rate was given and selects the default, while 1 to 255 are raised to 256.
    sample.m_C5Rate = rate == 0 ? uint32_t(Sample::DefaultC5Rate) : std::max<uint32_t>(rate, 256);
    sample.m_Length = length;
    sample.m_LoopStart = loopbegin;
    sample.m_LoopEnd = loopend;
    sample.m_SustainStart = susloopbegin;
    sample.m_SustainEnd = susloopend;
    // Must follow the assignments of length and loop points, since it works on those.
    sample.ClampLoops();

    sample.m_VibratoType = ITVibratoTypeToSong(vit);
    sample.m_VibratoRate = vis;
    sample.m_VibratoDepth = vid & 0x7F;
    sample.m_VibratoSweep = vir;

    // The whole byte is compared, not single bits, so 65 is neither OPL nor external.
    // ReadSampleData later requires both cvt and the flag set here.
    if (cvt == ConvOPL)
        sample.m_Flags |= SampleFlag::OPL;
    else if (cvt == ConvExternal)
        sample.m_Flags |= SampleFlag::External;
    return samplepointer;
}

SampleCodec ITSampleHeader::GetSampleCodec(uint16_t cwtv) const
{
    const bool sixteenBit = (flags & Sample16Bit) != 0;
    SampleCodec codec(sixteenBit ? 16 : 8, SampleCodec::Mono, SampleCodec::LittleEndian,
                      (cvt & ConvSigned) ? SampleCodec::SignedPCM : SampleCodec::UnsignedPCM);
    // With an older cwtv the stereo bit is ignored and the data is taken as mono.
    if ((flags & SampleStereo) && cwtv >= 0x214)
        codec.m_Channels = SampleCodec::StereoSplit;

    // Compression is tested first because it changes what ConvDelta means: here it selects the
    // 2.15 form and not delta PCM.
    if (flags & SampleCompressed)
    {
        codec.m_Encoding = (cvt & ConvDelta) ? SampleCodec::IT215 : SampleCodec::IT214;
    }
    else if (sixteenBit || cvt != ConvADPCM)
    {
        if (cvt & ConvBigEndian)
            codec.m_Endianness = SampleCodec::BigEndian;
        if (cvt & ConvDelta)
            codec.m_Encoding = SampleCodec::DeltaPCM;
        // Placed after the delta test so that it wins when both bits are set. A 16-bit sample with
        // cvt 0xFF therefore becomes big-endian PTMDelta16, whereas the same byte on 8 bits means
        // ADPCM.
        if ((cvt & ConvPTM8To16) && sixteenBit)
            codec.m_Encoding = SampleCodec::PTMDelta16;
    }
    else
    {
        codec.m_Encoding = SampleCodec::ADPCM4;
    }
    return codec;
}

// ---- Edit history

void ITHistoryEntry::ConvertToSong(FileHistory &entry) const
{
    entry = FileHistory{};
    const uint16_t date = fatdate;
    const uint16_t time = fattime;
    // Two zero words mean that no date is known, and loadDate stays at its defaults. Otherwise
    // each part is forced into range: the date word 0x3B61 gives year 29 + 80, month 11 and day 1,
    // that is 2009-11-01.
    if (date != 0 || time != 0)
    {
        entry.loadDate.tm_year = date / 512 + 80;
        entry.loadDate.tm_mon = std::clamp((date >> 5) & 0xF, 1, 12) - 1;
        entry.loadDate.tm_mday = std::max(date & 0x1F, 1);
        // Five bits can hold hours up to 31; 0xBFFF is the last time word whose hour is 23.
        entry.loadDate.tm_hour = time > 0xBFFF ? 23 : time >> 11;
        entry.loadDate.tm_min = std::min((time >> 5) & 0x3F, 59);
        entry.loadDate.tm_sec = std::min(2 * (time & 0x1F), 59);
    }
    entry.openTime = runtime;
}

void ITHistoryEntry::ConvertToIT(const FileHistory &entry)
{
    const std::tm &t = entry.loadDate;
    const bool unknown =
        t.tm_year == 0 && t.tm_mon == 0 && t.tm_mday == 0 && t.tm_hour == 0 && t.tm_min == 0 && t.tm_sec == 0;
    if (unknown)
    {
        fatdate = 0;
        fattime = 0;
    }
    else
    {
        const int years = std::clamp(t.tm_year - 80, 0, 127);
        const int month = std::clamp(t.tm_mon + 1, 1, 12);
        const int day = std::clamp(t.tm_mday, 1, 31);
        fatdate = static_cast<uint16_t>(day | (month << 5) | (years << 9));
        const int hour = std::clamp(t.tm_hour, 0, 23);
        const int minute = std::clamp(t.tm_min, 0, 59);
        const int second = std::clamp(t.tm_sec, 0, 59);
        // Seconds are stored halved, so odd ones lose one: 59 is written as 29 and reads back as
        // 58.
        fattime = static_cast<uint16_t>((second / 2) | (minute << 5) | (hour << 11));
    }
    runtime = entry.openTime;
}
