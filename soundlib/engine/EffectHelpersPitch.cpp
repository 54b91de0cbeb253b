// Pitch slides: portamento up and down with their fine and extra-fine forms, tone portamento, note slides.

#include "soundlib/engine/EffectHelpersTables.h"
#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"

#include <cstdlib>
#include <limits>

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
constexpr int32_t kMaxPeriod = std::numeric_limits<int32_t>::max();

// XM is left out even with linear slides, so its periods go through the plain additive path.
bool LinearOutsideXM(const CSoundFile &song)
{
    return (song.m_SongFlags & SongFlag::LinearSlides) && song.GetType() != MOD_TYPE_XM;
}

bool UsesTuning(const CSoundFile &song, const PlaybackChannel &chn)
{
    return song.GetType() == MOD_TYPE_NATIVE && chn.instrument != nullptr && chn.instrument->m_Tuning != nullptr;
}

// Keeps a slide from reaching zero, which the slide functions read as a channel without a note.
void ClampLowPeriod(const CSoundFile &song, PlaybackChannel &chn)
{
    if (chn.period >= 1)
    {
        return;
    }
    chn.period = 1;
    if (song.GetType() == MOD_TYPE_S3M)
    {
        // Scream Tracker fades out a note that slides above its highest pitch.
        chn.flags |= ChannelFlag::NoteFade | ChannelFlag::FastVolumeRamp;
        chn.fadeOutLevel = 0;
    }
}

// The fine and extra-fine memories: XM keeps up and down in the two nibbles, MT2 one shared value.
uint32_t FineMemory(const CSoundFile &song, uint8_t &memory, uint32_t param, bool up)
{
    if (song.GetType() == MOD_TYPE_XM)
    {
        if (param != 0)
        {
            // Each direction replaces only its own nibble: up 3 and then down 5 store 0x35, and a
            // later up with zero recalls 3.
            memory = up ? static_cast<uint8_t>((memory & 0x0F) | (param << 4))
                        : static_cast<uint8_t>((memory & 0xF0) | (param & 0x0F));
            return param;
        }
        return up ? memory >> 4 : memory & 0x0F;
    }
    if (song.GetType() == MOD_TYPE_MT2)
    {
        if (param != 0)
        {
            memory = static_cast<uint8_t>(param);
            return param;
        }
        return memory;
    }
    return param;
}

// One fine step in the pitch direction; extra-fine steps use the finer tables and move by one either way.
void FineStep(const CSoundFile &song, PlaybackChannel &chn, uint8_t &memory, uint32_t param, bool up, bool extraFine)
{
    // Comes before the tick and period tests, so the memory is updated even when no step is taken.
    param = FineMemory(song, memory, param, up);
    if (!chn.firstTick || chn.period == 0 || param == 0)
    {
        return;
    }
    // The tables are indexed by one nibble, while a recalled MT2 value is a whole byte.
    param &= 0x0F;
    const bool hertz = song.m_CompatFlags.Test(EC::HertzPitch);
    if (LinearOutsideXM(song))
    {
        const int32_t old = chn.period;
        // In hertz mode the period field holds a frequency and grows as the pitch rises; otherwise
        // it shrinks. The growing table is therefore right for up with hertz and for down without
        // it.
        const bool upTable = up == hertz;
        const uint32_t factor =
            extraFine ? (upTable ? EffectTables::FineLinearSlideUp[param] : EffectTables::FineLinearSlideDown[param])
                      : (upTable ? EffectTables::LinearSlideUp[param] : EffectTables::LinearSlideDown[param]);
        chn.period = EffectTables::ScalePeriod(old, factor);
        // Scaling a small value can round back to the same number, which would stall the slide, so
        // it is moved by one within 1 and kMaxPeriod.
        if (chn.period == old)
        {
            const bool increase = extraFine ? up : up == hertz;
            chn.period = increase ? (old < kMaxPeriod ? old + 1 : old) : std::max(old - 1, 1);
        }
        return;
    }
    // Plain periods move four units per fine step and one per extra-fine step, so a fine 3 moves
    // 12.
    const int32_t amount = int32_t(param) * (extraFine ? 1 : 4);
    if (up)
    {
        chn.period -= amount;
        ClampLowPeriod(song, chn);
    }
    else
    {
        chn.period = std::min(chn.period + amount, 65535);
    }
}

// Portamento of an instrument with a tuning moves in the tuning's fine steps.
void TuningPitchSlide(const CSoundFile &song, PlaybackChannel &chn, uint32_t param, bool fineAllowed, int32_t sign)
{
    // The ranges follow the usual notation: 0xF0 and up is handed to TuningFineSlide, 0xE0 to 0xEF
    // moves once on the first tick, and anything else moves on each call. Down with 0xE4 subtracts
    // 4.
    if (fineAllowed && param >= 0xF0)
    {
        song.TuningFineSlide(chn, sign * int32_t(param - 0xF0));
    }
    else if (fineAllowed && param >= 0xE0)
    {
        if (chn.firstTick)
        {
            chn.portamentoFineSteps += sign * int32_t(param - 0xE0);
        }
    }
    else
    {
        chn.portamentoFineSteps += sign * int32_t(param);
    }
    // The fine steps don't touch the period, so the frequency has to be worked out again from
    // them.
    chn.calculateFrequency = true;
}

// Common path of both portamento directions. It settles the parameter from memory, informs the
// plugin, and then takes one route: tuning steps, a fine or extra-fine step, or a regular slide of
// the period.
void SlidePitch(CSoundFile &song, CHANNELINDEX channel, uint32_t param, bool fineAsRegular, bool up)
{
    PlaybackChannel &chn = song.m_PlayState.channels[channel];
    const PlaybackCompatFlags &compat = song.m_CompatFlags;
    uint8_t &own = up ? chn.portaUpMemory : chn.portaDownMemory;
    uint8_t &other = up ? chn.portaDownMemory : chn.portaUpMemory;
    if (param != 0)
    {
        own = static_cast<uint8_t>(param);
        // Unless the memories are separate, up and down share a value, so a down with zero repeats
        // the last up's amount.
        if (!compat.Test(EC::SeparatePortaMemory))
        {
            other = static_cast<uint8_t>(param);
        }
    }
    else
    {
        param = own;
    }
    const MODTYPE type = song.GetType();
    const bool fineAllowed = !fineAsRegular && !(type & EF::NoFinePitchSlides);
    // Placed before the early returns below, so plugin instruments also follow tuned and fine
    // slides.
    song.SendPluginPitchSlide(channel, up ? int32_t(param) : -int32_t(param), fineAllowed);
    if (UsesTuning(song, chn))
    {
        TuningPitchSlide(song, chn, param, fineAllowed, up ? 1 : -1);
        return;
    }
    if (type == MOD_TYPE_PLM)
    {
        chn.portamentoTarget = up ? 1 : 0xFFFF; // a following tone portamento keeps the direction
    }
    if (fineAllowed && param >= 0xE0)
    {
        const bool dbm = type == MOD_TYPE_DBM;
        const uint32_t low = param & 0x0F;
        // A fine command without a step does nothing, except in DBM, which has no extra-fine form:
        // there 0xE3 falls through as a regular slide of 227, and so does 0xF0 as one of 240.
        if (low == 0 && !dbm)
        {
            return;
        }
        if (param >= 0xF0 && low != 0)
        {
            up ? song.FineSlidePitchUp(chn, low) : song.FineSlidePitchDown(chn, low);
            return;
        }
        if (param < 0xF0 && !dbm)
        {
            up ? song.ExtraFineSlidePitchUp(chn, low) : song.ExtraFineSlidePitchDown(chn, low);
            return;
        }
    }
    // Regular slides normally skip the first tick. At speed 1 a row has no other tick, so without
    // this exception the slide would never move.
    const bool slideOnFirstTick = (song.m_PlayState.speed == 1 && compat.Test(EC::SlidesAtSpeed1)) ||
                                  type == MOD_TYPE_669 ||
                                  (type == MOD_TYPE_MED && (song.m_SongFlags & SongFlag::FastVolSlides));
    if (chn.firstTick && !slideOnFirstTick)
    {
        return;
    }
    // Each parameter unit is four period units and up is negative: up with 2 passes -8.
    song.SlidePeriod(chn, (up ? -4 : 4) * int32_t(param));
}
} // namespace

void CSoundFile::SlidePitchUp(CHANNELINDEX channel, uint32_t param, bool fineAsRegular)
{
    SlidePitch(*this, channel, param, fineAsRegular, true);
}

void CSoundFile::SlidePitchDown(CHANNELINDEX channel, uint32_t param, bool fineAsRegular)
{
    SlidePitch(*this, channel, param, fineAsRegular, false);
}

// Up and down share finePortaMemory, and the extra-fine pair shares extraFinePortaMemory, so a
// fine step never recalls an extra-fine one.
void CSoundFile::FineSlidePitchUp(PlaybackChannel &chn, uint32_t param) const
{
    FineStep(*this, chn, chn.finePortaMemory, param, true, false);
}

void CSoundFile::FineSlidePitchDown(PlaybackChannel &chn, uint32_t param) const
{
    FineStep(*this, chn, chn.finePortaMemory, param, false, false);
}

void CSoundFile::ExtraFineSlidePitchUp(PlaybackChannel &chn, uint32_t param) const
{
    FineStep(*this, chn, chn.extraFinePortaMemory, param, true, true);
}

void CSoundFile::ExtraFineSlidePitchDown(PlaybackChannel &chn, uint32_t param) const
{
    FineStep(*this, chn, chn.extraFinePortaMemory, param, false, true);
}

void CSoundFile::SlidePeriod(PlaybackChannel &chn, int32_t amount) const
{
    if (chn.period == 0)
    {
        return;
    }
    if (GetType() == MOD_TYPE_669)
    {
        // Turns the sign round and scales the step: up with 1 arrives as -4 and becomes +80.
        amount *= -20;
    }
    if (LinearOutsideXM(*this))
    {
        // Widened before taking the absolute value, since the lowest int32_t has no positive
        // counterpart.
        const uint32_t magnitude = static_cast<uint32_t>(std::abs(int64_t(amount)));
        if (magnitude < 4)
        {
            return;
        }
        // Four units make one table step, so an amount of -12 uses entry 3. The cap keeps the
        // index within 255.
        const uint32_t n = std::min<uint32_t>(magnitude / 4, 255);
        const bool hertz = m_CompatFlags.Test(EC::HertzPitch);
        const bool upTable = (amount < 0) == hertz;
        const int32_t old = chn.period;
        chn.period =
            EffectTables::ScalePeriod(old, upTable ? EffectTables::LinearSlideUp[n] : EffectTables::LinearSlideDown[n]);
        // As in FineStep, a result that rounds back to the old value is pushed one unit in the
        // slide's direction.
        if (chn.period == old)
        {
            chn.period = ((amount < 0) != hertz) ? std::max(old - 1, 1) : (old < kMaxPeriod ? old + 1 : old);
        }
    }
    else
    {
        // The sum is made in 64 bits and clamped, so a large slide can't overflow the period.
        chn.period = static_cast<int32_t>(std::clamp<int64_t>(int64_t(chn.period) + amount, INT32_MIN, INT32_MAX));
    }
    // The additive path can end at zero or below; this brings it back to 1 and, for S3M, silences
    // the note.
    ClampLowPeriod(*this, chn);
}
