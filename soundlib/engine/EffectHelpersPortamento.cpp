// Tone portamento, the volume column's portamento speed, note slides and the fine slides of tunings.

#include "soundlib/engine/EffectHelpersTables.h"
#include "soundlib/engine/EffectsContext.h"
#include "soundlib/model/Instrument.h"

#include <cstdlib>

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
// A null result sends the callers to their period path. A pointer is returned only when both the
// instrument and its tuning exist, so the result can be dereferenced without another check.
const Instrument *TuningInstrument(const CSoundFile &song, const PlaybackChannel &chn)
{
    const bool tuned =
        song.GetType() == MOD_TYPE_NATIVE && chn.instrument != nullptr && chn.instrument->m_Tuning != nullptr;
    return tuned ? chn.instrument : nullptr;
}

// Tone portamento in fine steps of a tuning: the row's slide is spread evenly over its ticks.
void TuningSlideToNote(const CSoundFile &song, PlaybackChannel &chn, uint32_t param)
{
    // A zero parameter keeps the speed set earlier, so a slide can go on over several rows.
    if (param != 0)
    {
        chn.portamentoSpeed = static_cast<int32_t>(param);
    }
    if (chn.portamentoSpeed == 0 || song.m_PlayState.speed == 0)
    {
        return;
    }
    const PlaybackState &state = song.m_PlayState;
    // With a tuning, portamentoTarget is the signed distance still to go in fine steps, not a
    // period, so its sign gives the direction.
    int64_t speed = chn.portamentoTarget < 0 ? -int64_t(chn.portamentoSpeed) : int64_t(chn.portamentoSpeed);
    // This is the total due by the end of this tick, not the tick's own share. Taking the
    // difference of totals keeps the division from losing steps: speed 10 at 4 ticks per row gives
    // totals 2, 5, 7, 10 and so moves of 2, 3, 2, 3.
    int64_t slide = (int64_t(state.tickCount) + 1) * speed / int64_t(state.speed);
    if (chn.flags & ChannelFlag::Glissando)
    {
        // Glissando scales the already truncated total, so the pitch moves in whole multiples of
        // the fine step count plus one.
        slide *= int64_t(song.EffectTuningFineSteps(*chn.instrument)) + 1;
    }
    // The total starts again with the row and must be cleared before the subtraction below, or the
    // last row's total would be taken off the first move.
    if (state.tickCount == 0)
    {
        chn.portamentoTickSlide = 0;
    }
    const int64_t step = slide - chn.portamentoTickSlide;
    chn.portamentoTickSlide = static_cast<int32_t>(slide);
    if (step == 0)
    {
        return;
    }
    if (std::abs(step) < std::abs(int64_t(chn.portamentoTarget)))
    {
        chn.portamentoFineSteps += static_cast<int32_t>(step);
        chn.portamentoTarget -= static_cast<int32_t>(step);
    }
    else
    {
        // The move would reach or pass the target, so just the remaining distance is added and the
        // target becomes 0.
        chn.portamentoFineSteps += chn.portamentoTarget;
        chn.portamentoTarget = 0;
    }
    chn.calculateFrequency = true;
}

// Returns a signed change, positive for up. The speed is divided by 4 to index the factor table,
// capped at its last entry. Period 1000 at speed 16 uses entry 4, factor 66489, and scales to
// 1015, a step of 15.
int32_t LinearPortaStep(int32_t period, int32_t speed, bool up)
{
    const uint32_t n = static_cast<uint32_t>(std::min(std::max(speed, 0) / 4, 255));
    const int32_t scaled =
        EffectTables::ScalePeriod(period, up ? EffectTables::LinearSlideUp[n] : EffectTables::LinearSlideDown[n]);
    const int64_t step = int64_t(scaled) - period;
    // With small periods the scaled value can round back to the period itself: 10 with entry 1
    // stays 10. Forcing at least one unit keeps the slide from stalling short of its target.
    return up ? static_cast<int32_t>(std::max<int64_t>(step, 1)) : static_cast<int32_t>(std::min<int64_t>(step, -1));
}
} // namespace

void CSoundFile::SlideToNote(PlaybackChannel &chn, uint32_t param) const
{
    chn.flags |= ChannelFlag::Portamento;
    const MODTYPE type = GetType();
    if ((m_CompatFlags.Test(EC::GxxSharesMemory) && !(m_SongFlags & SongFlag::ITCompatGxx)) || type == MOD_TYPE_PLM)
    {
        if (param == 0)
        {
            param = chn.portaUpMemory;
        }
        // The parameter is stored before the PLM branch takes 0xF0 off, so a recalled fine slide
        // is still recognised as fine.
        chn.portaUpMemory = chn.portaDownMemory = static_cast<uint8_t>(param);
    }
    // This must come before the period code, which would read the fine step distance in
    // portamentoTarget as a period.
    if (TuningInstrument(*this, chn) != nullptr)
    {
        TuningSlideToNote(*this, chn, param);
        return;
    }
    // The first tick normally does not slide. At speed 1 a row has no other tick, so without the
    // exception the slide would never move there.
    const bool slideTick = !chn.firstTick || type == MOD_TYPE_669 || type == MOD_TYPE_DBM ||
                           (m_PlayState.speed == 1 && m_CompatFlags.Test(EC::SlidesAtSpeed1)) ||
                           (type == MOD_TYPE_MED && (m_SongFlags & SongFlag::FastVolSlides));
    bool slideNow = slideTick;
    if (type == MOD_TYPE_PLM && param >= 0xF0)
    {
        param -= 0xF0; // a fine tone portamento, on the first tick only
        slideNow = chn.firstTick;
    }
    if (param != 0)
    {
        // The parameter is held in finer period units. PLM 0xF3 arrives here as 3 and gives speed
        // 12, while 0xF0 arrives as 0 and keeps the old speed.
        chn.portamentoSpeed = static_cast<int32_t>(param) * (type == MOD_TYPE_669 ? 40 : 4);
    }
    if (chn.period != 0 && chn.portamentoTarget != 0 && slideNow)
    {
        // XM adds plain period steps even when the song has linear slides on.
        const bool linear = (m_SongFlags & SongFlag::LinearSlides) && type != MOD_TYPE_XM;
        if (chn.period < chn.portamentoTarget)
        {
            const int32_t step = linear ? LinearPortaStep(chn.period, chn.portamentoSpeed, true) : chn.portamentoSpeed;
            // The sum is 64-bit so that it cannot overflow, and the minimum stops the slide
            // exactly on the target.
            chn.period = static_cast<int32_t>(std::min<int64_t>(int64_t(chn.period) + step, chn.portamentoTarget));
        }
        else if (chn.period > chn.portamentoTarget)
        {
            const int32_t step =
                linear ? LinearPortaStep(chn.period, chn.portamentoSpeed, false) : -chn.portamentoSpeed;
            chn.period = static_cast<int32_t>(std::max<int64_t>(int64_t(chn.period) + step, chn.portamentoTarget));
        }
    }
    // Target 0 means that there is nothing to slide to, so later portamento commands leave the
    // period alone until a new target is set.
    if ((m_CompatFlags.Test(EC::ClearPortaTargetWhenReached) || type == MOD_TYPE_MOD) &&
        chn.period == chn.portamentoTarget)
    {
        chn.portamentoTarget = 0;
    }
}

CSoundFile::VolumeColumnPorta CSoundFile::VolumeColumnPortaSpeed(const PatternCell &cell, uint32_t startTick) const
{
    VolumeColumnPorta result{0, false};
    const uint32_t value = cell.vol;
    if (GetType() & EF::VolColPortaTable)
    {
        // Values above 9 use the table's last entry that can be reached here, index 9.
        result.speed = kVolumeTonePortamentoSpeeds[std::min<uint32_t>(value, 9)];
    }
    else
    {
        // Volume column 3 gives 48, or 96 when an XM cell also holds a tone portamento command.
        result.speed = value * 16;
        if (GetType() == MOD_TYPE_XM && cell.command == EffectCommand::TonePortamento)
        {
            result.speed *= 2; // FastTracker II applies both; the effect column's then does nothing
            result.dropEffectCommand = true;
        }
    }
    if (m_CompatFlags.Test(EC::DelayedPortaIgnored) && startTick > 0)
    {
        // Just the speed is cleared; dropEffectCommand keeps the value chosen above.
        result.speed = 0;
    }
    return result;
}

// The high nibble is the number of ticks between moves, the low one the notes per move. Parameter
// 0x32 loads the counter with 3 on the first tick, then moves two notes on ticks 3, 6 and so on
// within the row.
void CSoundFile::SlideNote(PlaybackChannel &chn, uint32_t param, bool up, bool retrigger) const
{
    if (m_SongFlags & SongFlag::FirstTick)
    {
        if (param & 0xF0)
        {
            chn.noteSlideSpeed = static_cast<uint8_t>(param >> 4);
        }
        if (param & 0x0F)
        {
            chn.noteSlideStep = static_cast<uint8_t>(param & 0x0F);
        }
        chn.noteSlideCounter = chn.noteSlideSpeed;
        return;
    }
    // A counter of 0 means that no interval was ever set. Testing it first also keeps the
    // decrement from running below zero.
    if (chn.noteSlideCounter == 0 || --chn.noteSlideCounter != 0)
    {
        return;
    }
    chn.noteSlideCounter = chn.noteSlideSpeed;
    const int32_t step = up ? chn.noteSlideStep : -int32_t(chn.noteSlideStep);
    if (const Instrument *instrument = TuningInstrument(*this, chn))
    {
        chn.portamentoFineSteps += step * int32_t(EffectTuningFineSteps(*instrument));
    }
    else if (chn.period != 0)
    {
        // The period goes through a note number and back with the same rate, so it lands on a
        // whole note. The clamp keeps the result within notes 1 to 120.
        const int32_t note = int32_t(PeriodToNote(uint32_t(chn.period), 0, 8363)) + step;
        chn.period = static_cast<int32_t>(NoteToPeriod(uint32_t(std::clamp(note, 1, 120)), 0, 8363));
    }
    if (retrigger)
    {
        chn.position = 0;
    }
}

void CSoundFile::TuningFineSlide(PlaybackChannel &chn, int32_t steps) const
{
    const PlaybackState &state = m_PlayState;
    if (state.tickCount == 0)
    {
        chn.finePortaMemory = 0;
    }
    const int32_t speed = std::max<int32_t>(int32_t(state.speed), 1);
    const int32_t slide = int32_t((int64_t(state.tickCount) + 1) * steps / speed);
    // finePortaMemory holds the size of the total without its sign, hence the addition for
    // downward slides. With steps -6 at speed 4 the totals are -1, -3, -4, -6 and the moves -1,
    // -2, -1, -2.
    chn.portamentoFineSteps += steps >= 0 ? slide - chn.finePortaMemory : slide + chn.finePortaMemory;
    const bool lastTick = state.tickCount + 1 == state.speed;
    chn.finePortaMemory = static_cast<uint8_t>(std::min(lastTick ? std::abs(steps) : std::abs(slide), 255));
    chn.calculateFrequency = true;
}
