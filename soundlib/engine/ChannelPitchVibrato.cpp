/*
 * Bends the pitch of a channel by its vibrato effect and by its sample's auto-vibrato. Each takes
 * a waveform value at the channel's phase, multiplies it by a depth, and moves the working period;
 * for a tuned instrument it adds to vibratoFactor and requests a new frequency instead.
 * ApplyVibrato runs first and ApplyAutoVibrato works on its result, leaving the low 8 bits of the
 * period in a separate fraction. Random waveforms in IT mode draw from one seed shared by the
 * whole song.
 */
#include "soundlib/engine/ChannelPitch.h"

#include "soundlib/engine/ChannelPitchDetail.h"
#include "soundlib/engine/EffectHelpersTables.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

using namespace ChannelPitch;

namespace VibratoTables
{
namespace
{
template <std::size_t N>
std::array<int8_t, N> SineTable(double amplitude)
{
    std::array<int8_t, N> table{};
    for (std::size_t i = 0; i < N; i++)
    {
        // Entry 16 of a 64-entry table is the peak. An amplitude above 127 would not fit int8_t.
        table[i] = static_cast<int8_t>(std::lround(amplitude * std::sin(2.0 * M_PI * double(i) / double(N))));
    }
    return table;
}
} // namespace

// Built before main runs: the audio thread only reads them.
const std::array<int8_t, 256> ITSine = SineTable<256>(64.0);
const std::array<int8_t, 64> ClassicSine = SineTable<64>(127.0);
const std::array<int8_t, 64> ClassicRandom{
    98,  -127, -43,  88,  102, 41,  -65, -94, 125, 20,  -71, -86, -70, -32, -16, -96,  17,  72,   107, -5,  116, -69,
    -62, -40,  10,   -61, 65,  109, -18, -38, -13, -76, -23, 88,  21,  -94, 8,   106,  21,  -112, 6,   109, 20,  -88,
    -30, 9,    -127, 118, 42,  -34, 89,  -4,  -51, -72, 21,  -29, 112, 123, 84,  -101, -92, 98,   -54, -95};
const std::array<int8_t, 32> Digi{33, 52, 69, 84, 96, 107, 116, 122, 125,  127,  125,  122, 116, 107, 96, 84,
                                  69, 52, 33, 13, -8, -31, -54, -79, -104, -128, -104, -79, -54, -31, -8, 13};
} // namespace VibratoTables

namespace
{
using EffectTables::FineLinearSlideDown;
using EffectTables::FineLinearSlideUp;
using EffectTables::LinearSlideDown;
using EffectTables::LinearSlideUp;

// One draw of the song's random sequence, -64..63.
int32_t DrawRandom(CSoundFile &song)
{
    const int32_t value = int32_t((song.m_RandomSeed >> 16) & 0x7F) - 64;
    // Each draw moves the shared seed, so adding, dropping or reordering calls changes all the
    // random values that follow.
    song.m_RandomSeed = song.m_RandomSeed * 214013u + 2531011u;
    return value;
}

// The vibrato's pitch offset in linear-slide songs: 1/64-semitone steps, a coarse table step per four of them
// and the fine table for the rest. `raise` picks the direction of the pitch, whatever the period means.
int32_t ScaleLinear(int32_t period, uint32_t steps, bool raise, bool frequencyMode)
{
    // Raising the pitch scales a frequency up but a period down, and lowering it does the reverse.
    const bool upTables = raise == frequencyMode;
    const uint32_t coarse = std::min<uint32_t>(steps / 4, 255);
    const int32_t scaled = Scale16(period, upTables ? LinearSlideUp[coarse] : LinearSlideDown[coarse]);
    if ((steps & 3) == 0)
    {
        return scaled;
    }
    const int32_t fine = Scale16(period, upTables ? FineLinearSlideUp[steps & 3] : FineLinearSlideDown[steps & 3]);
    // Both products contain the whole period, so one copy is taken off. Six steps are coarse entry
    // 1 plus fine entry 2: the two shifts are added rather than multiplied.
    return SaturateI32(int64_t(scaled) + fine - period);
}

// Shift that turns depth x waveform into a period offset.
uint32_t VibratoShift(const CSoundFile &song, const PlaybackChannel &chn, int32_t &delta)
{
    uint32_t shift;
    const bool oldEffects = (song.m_SongFlags & SongFlag::ITOldEffects) != 0;
    if (song.m_CompatFlags[EffectCompat::ITVibratoTremoloPanbrello])
    {
        // IT's waveforms peak at 64, about half the classic 127, so the shift is one less than the
        // 6 or 7 used below for the same depth.
        shift = oldEffects ? 5 : 6;
        if (!oldEffects)
        {
            // Callers treat a negative offset as higher pitch, so this makes the positive half of
            // IT's waveform raise it. The change reaches the caller through the reference, so the
            // shift has to be fetched before delta is used.
            delta = -delta;
        }
    }
    else if (song.m_SongFlags & SongFlag::S3MStrictOnly)
    {
        shift = 5;
    }
    else if (song.GetType() == MOD_TYPE_MDL)
    {
        shift = 8;
    }
    else if ((song.GetType() & (MOD_TYPE_DBM | MOD_TYPE_STM)) || (IsITLike(song) && !oldEffects))
    {
        shift = 7;
    }
    else
    {
        shift = 6;
    }
    if (song.m_CompatFlags[EffectCompat::FineVibratoDepthTimesFour] &&
        chn.rowCell.command == EffectCommand::FineVibrato)
    {
        // Two more bits divide the depth by four.
        shift += 2;
    }
    return shift;
}

// The sample's auto-vibrato waveform in the classic form, -64..64 (random -127..127).
int32_t ClassicAutoVibratoWave(const CSoundFile &song, PlaybackChannel &chn, uint8_t type, uint8_t rate)
{
    const uint8_t position = chn.autoVibratoPhase;
    switch (type)
    {
    case 1:
        return position >= 128 ? 64 : -64;
    case 2:
        // Rises from 0 to 63 over the first half of the cycle, then from -64 to -1.
        return static_cast<int8_t>(position) >> 1;
    case 3:
    {
        // The falling ramp, sign-extended from 7 bits: position 2 gives 127, which becomes -1, and
        // position 130 gives 63.
        const int32_t value = (-(position >> 1)) & 0x7F;
        return (value & 0x40) ? value - 128 : value;
    }
    case 4:
        // The caller has already advanced the phase, so the random waveform moves by twice the
        // rate.
        chn.autoVibratoPhase = static_cast<uint8_t>(chn.autoVibratoPhase + rate);
        return VibratoTables::ClassicRandom[chn.autoVibratoPhase & 63];
    default:
        if (song.GetType() == MOD_TYPE_MT2)
        {
            // The cosine form stays between 0 and 64, so it bends to one side only: 64 at position
            // 0, 0 at position 128.
            return (64 - VibratoTables::ITSine[uint8_t(position - 64)]) / 2;
        }
        return -VibratoTables::ITSine[position];
    }
}

int32_t ITAutoVibratoWave(CSoundFile &song, uint8_t type, uint8_t position)
{
    switch (type)
    {
    case 1:
        return position >= 128 ? 0 : 64;
    case 2:
        // Rises from -64 at position 0 to 64 at position 255; the next case is its mirror image.
        return ((position + 1) >> 1) - 64;
    case 3:
        return 64 - ((position + 1) >> 1);
    case 4:
        return DrawRandom(song);
    default:
        return VibratoTables::ITSine[position];
    }
}

// Classic auto-vibrato: the depth grows by the sweep, the offset is interpolated between table steps and keeps
// 8 bits of period fraction.
void ClassicAutoVibrato(CSoundFile &song, PlaybackChannel &chn, const Sample &sample, int32_t &period,
                        float &vibratoFactor, uint8_t &fraction)
{
    // Depth is held in 1/256 units so that a slow sweep can grow it by less than one unit a tick.
    const int32_t fullDepth = int32_t(sample.m_VibratoDepth) * 256;
    const bool itLike = IsITLike(song);
    if (sample.m_VibratoSweep != 0)
    {
        if (itLike)
        {
            chn.autoVibratoDepth += 2 * sample.m_VibratoSweep;
        }
        else if (!(chn.flags & ChannelFlag::KeyOff))
        {
            // Full depth takes about as many ticks as the sweep says: depth 8 and sweep 16 add 128
            // a tick towards 2048. A released key stops the growth.
            chn.autoVibratoDepth += fullDepth / sample.m_VibratoSweep;
        }
    }
    else if (!itLike)
    {
        chn.autoVibratoDepth = fullDepth;
    }
    chn.autoVibratoDepth = std::min(chn.autoVibratoDepth, fullDepth);

    // The phase advances before the waveform is read, the reverse of ITAutoVibrato.
    chn.autoVibratoPhase = static_cast<uint8_t>(chn.autoVibratoPhase + sample.m_VibratoRate);
    const int32_t wave = ClassicAutoVibratoWave(song, chn, sample.m_VibratoType, sample.m_VibratoRate);
    if (HasTuning(chn))
    {
        chn.calculateFrequency = true;
        // Added, not assigned, so that it combines with what ApplyVibrato put there.
        vibratoFactor += float(sample.m_VibratoDepth) * float(wave) * 1.2207031e-5f;
        return;
    }
    const int32_t c = chn.autoVibratoDepth * wave;
    if (song.GetType() == MOD_TYPE_XM)
    {
        // XM adds to the period directly: at full depth 15, a waveform value of 64 moves it by 15.
        period += c / 16384;
        return;
    }
    const int32_t g = c / 256;
    const uint32_t a = static_cast<uint32_t>(std::abs(g));
    // A negative offset lowers the pitch here: it raises a period and reduces a frequency.
    const bool upTables = (g < 0) != InFrequencyMode(song);
    const auto &table = upTables ? LinearSlideUp : LinearSlideDown;
    // The limit of 254 leaves room for index + 1 in the interpolation.
    const uint32_t index = std::min<uint32_t>(a / 256, 254);
    const int64_t low = table[index], high = table[index + 1];
    // An offset of 600 reads entry 2 and goes 22/64 of the way to entry 3.
    const int64_t factor = low + (high - low) * int64_t((a / 4) & 63) / 64;
    // Dividing by 256 instead of 65536 keeps 8 fraction bits. Period 1000 with factor 65700 gives
    // 256640, which is period 1002 and fraction 128.
    const int32_t scaled = SaturateI32(int64_t(period) * factor / 256);
    period = scaled / 256;
    fraction = static_cast<uint8_t>(scaled & 0xFF);
}

// IT's auto-vibrato: a depth that grows by the sweep every tick and a table step on 8 extra bits of period.
void ITAutoVibrato(CSoundFile &song, PlaybackChannel &chn, const Sample &sample, int32_t &period, uint8_t &fraction)
{
    // With rate 0 nothing moves, not even the depth.
    if (sample.m_VibratoRate == 0)
    {
        return;
    }
    chn.autoVibratoDepth =
        std::min(int32_t(sample.m_VibratoDepth) * 256, chn.autoVibratoDepth + int32_t(sample.m_VibratoSweep));
    const int32_t wave = ITAutoVibratoWave(song, sample.m_VibratoType, chn.autoVibratoPhase);
    chn.autoVibratoPhase = static_cast<uint8_t>(chn.autoVibratoPhase + sample.m_VibratoRate);
    // Only whole depth units count: depth 8 with a waveform value of 64 gives 8, which is two
    // coarse steps and no fine one.
    const int32_t v = (chn.autoVibratoDepth / 256) * wave / 64;
    const uint32_t a = static_cast<uint32_t>(std::abs(v));
    const bool upTables = (v < 0) != InFrequencyMode(song);
    const uint32_t coarse = std::min<uint32_t>(a / 4, 255);
    // The cap keeps the period times 256 within 32 bits, the range that Scale16 saturates to.
    const int64_t q = int64_t(std::min(period, 0x7FFFFF)) * 256;
    // u is the sum of the coarse and fine shifts, each measured from q.
    const int64_t u = int64_t(Scale16(q, upTables ? LinearSlideUp[coarse] : LinearSlideDown[coarse])) - q +
                      Scale16(q, upTables ? FineLinearSlideUp[a & 3] : FineLinearSlideDown[a & 3]) - q;
    period = SaturateI32((q + u) / 256);
    // q is a multiple of 256, so the low byte of u is also the low byte of q + u.
    fraction = static_cast<uint8_t>(u & 0xFF);
}
} // namespace

int32_t CSoundFile::GetVibratoDelta(uint32_t type, uint8_t position)
{
    // Only the two low bits select a waveform.
    type &= 3;
    if (m_CompatFlags[EffectCompat::ITVibratoTremoloPanbrello])
    {
        switch (type)
        {
        case 0:
            return VibratoTables::ITSine[position];
        case 1:
            // Falls from 64 at position 0 to -64 at position 255. IT's cycle uses all 256
            // positions, while the classic one below repeats after 64.
            return 64 - ((position + 1) >> 1);
        case 2:
            return position < 128 ? 64 : 0;
        default:
            return DrawRandom(*this);
        }
    }
    if (GetType() & (MOD_TYPE_DIGI | MOD_TYPE_DBM))
    {
        return VibratoTables::Digi[(position >> 1) & 31];
    }
    const uint32_t q = position & 63;
    switch (type)
    {
    case 0:
        return VibratoTables::ClassicSine[q];
    case 1:
        // Falls from 0 to -124 over the first 32 positions, jumps to 127 and falls to 3.
        return (q < 32 ? 0 : 255) - 4 * int32_t(q);
    case 2:
        return q < 32 ? 127 : -127;
    default:
        return VibratoTables::ClassicRandom[q];
    }
}

void CSoundFile::ApplyVibrato(CHANNELINDEX channel, int32_t &period, float &vibratoFactor)
{
    PlaybackChannel &chn = m_PlayState.channels[channel];
    if (!(chn.flags & ChannelFlag::Vibrato))
    {
        // The plug-in's pitch wheel comes back to the centre once the vibrato stops.
        if ((chn.oldFlags & ChannelFlag::Vibrato) && ReachablePlugin(*this, chn) != nullptr)
        {
            // Testing the previous flags sends this on the change only, not on every tick without
            // vibrato.
            SendPluginPitchVibrato(channel, 0);
        }
        return;
    }
    const bool firstTick = (m_SongFlags & SongFlag::FirstTick) != 0;
    // The phase holds still on the first tick, except in IT-like songs without old effects.
    const bool advance = !firstTick || (IsITLike(*this) && !(m_SongFlags & SongFlag::ITOldEffects));
    const bool itWaveforms = m_CompatFlags[EffectCompat::ITVibratoTremoloPanbrello];
    if (GetType() == MOD_TYPE_669)
    {
        if (chn.vibratoPhase & 1)
        {
            // A 669 vibrato has no waveform: the low phase bit switches the offset on and off
            // every tick, so depth 2 alternates between 0 and 334.
            period += int32_t(chn.vibratoDepth) * 167;
        }
        chn.vibratoPhase++;
        return;
    }
    if (advance && itWaveforms)
    {
        // IT moves before reading, and four times as far because its cycle is four times as long.
        // Speed 4 takes 16 ticks in either model. A row that calls this method twice in a tick
        // moves the phase twice.
        chn.vibratoPhase = static_cast<uint8_t>(chn.vibratoPhase + 4 * chn.vibratoSpeed);
    }
    int32_t delta = GetVibratoDelta(chn.vibratoType, chn.vibratoPhase);

    if (HasTuning(chn))
    {
        vibratoFactor += float(chn.vibratoDepth) * float(delta) * 6.5104173e-6f;
        chn.calculateFrequency = true;
        // Set on the row's last tick, so that tick 0 of the next row recomputes the frequency and
        // drops the bend if the vibrato has ended.
        chn.recalcFrequencyOnFirstTick = (m_PlayState.tickCount + 1 == m_PlayState.speed);
    }
    else if (!(firstTick && ((m_SongFlags & SongFlag::ProTrackerMode) || (GetType() & (MOD_TYPE_DIGI | MOD_TYPE_DBM)))))
    {
        if ((GetType() & (MOD_TYPE_MOD | MOD_TYPE_XM)) && (chn.vibratoType & 3) == 1)
        {
            // MOD and XM play the ramp in the other direction.
            delta = -delta;
        }
        const uint32_t shift = VibratoShift(*this, chn, delta);
        // Division rounds toward zero, so both halves of the waveform bend equally far; a right
        // shift would round negative values down. Depth 16 with a delta of 64 and shift 6 gives 16
        // steps, a quarter of a semitone in linear songs.
        const int32_t v = int32_t(chn.vibratoDepth) * delta / (int32_t(1) << shift);
        // XM adds the offset to its period even with linear slides on.
        if ((m_SongFlags & SongFlag::LinearSlides) && GetType() != MOD_TYPE_XM)
        {
            if (v != 0)
            {
                period = ScaleLinear(period, static_cast<uint32_t>(std::abs(v)), v < 0, InFrequencyMode(*this));
            }
        }
        else
        {
            period += v;
        }
        if (ReachablePlugin(*this, chn) != nullptr)
        {
            // A positive v lowers the pitch, so the wheel gets the opposite sign.
            SendPluginPitchVibrato(channel, static_cast<int16_t>(-v));
        }
    }

    if (advance && !itWaveforms)
    {
        // The classic trackers move after reading, so the current tick still plays the position
        // left by the one before.
        chn.vibratoPhase = static_cast<uint8_t>(chn.vibratoPhase + chn.vibratoSpeed);
    }
}

void CSoundFile::ApplyAutoVibrato(PlaybackChannel &chn, int32_t &period, float &vibratoFactor, uint8_t &periodFraction)
{
    if (chn.sample == nullptr || chn.sample->m_VibratoDepth == 0)
    {
        return;
    }
    // ITAutoVibrato changes only the period and has no path for a tuning, so tuned instruments
    // take the classic form even in songs with IT's waveforms.
    if (!m_CompatFlags[EffectCompat::ITVibratoTremoloPanbrello] || HasTuning(chn) || GetType() == MOD_TYPE_MT2)
    {
        ClassicAutoVibrato(*this, chn, *chn.sample, period, vibratoFactor, periodFraction);
    }
    else
    {
        ITAutoVibrato(*this, chn, *chn.sample, period, periodFraction);
    }
}
