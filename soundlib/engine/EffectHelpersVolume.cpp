// Volume, panning and oscillator commands: the slides with their fine forms and memories, panning from the
// command widths the formats use, and the parameters of vibrato, tremolo and panbrello.

#include "soundlib/engine/EffectsContext.h"

using namespace effects;
namespace EC = EffectCompat;
namespace EF = EffectFormats;

namespace
{
// Zero means "as before", so a stored value can be replaced but not set back to 0 this way.
uint32_t TakeMemory(uint8_t &memory, uint32_t param)
{
    if (param != 0)
    {
        memory = static_cast<uint8_t>(param);
        return param;
    }
    return memory;
}

// Formats that keep one nibble: the high one wins when it is set.
uint32_t OneNibble(uint32_t param)
{
    return (param & 0xF0) ? (param & 0xF0) : (param & 0x0F);
}

void AddVolume(const CSoundFile &song, PlaybackChannel &chn, int32_t delta)
{
    // Volume runs from 0 to 256, so the steps of 4 that callers pass are 1/64 of the range.
    chn.volume = std::clamp(chn.volume + delta, 0, 256);
    if (song.GetType() == MOD_TYPE_MOD)
    {
        chn.flags |= ChannelFlag::FastVolumeRamp;
    }
}

void FineVolumeStep(const CSoundFile &song, PlaybackChannel &chn, uint32_t param, bool volumeColumnMemory, bool up)
{
    if (song.GetType() == MOD_TYPE_XM)
    {
        // XM keeps both directions in one byte, up in the high nibble and down in the low one.
        // With 0x35 stored, up by 7 makes it 0x75, and a later down with 0 still finds 5.
        uint8_t &memory = chn.fineVolumeSlideMemory;
        if (param != 0)
        {
            memory = up ? static_cast<uint8_t>((memory & 0x0F) | ((param & 0x0F) << 4))
                        : static_cast<uint8_t>((memory & 0xF0) | (param & 0x0F));
        }
        else
        {
            param = up ? memory >> 4 : memory & 0x0F;
        }
    }
    else
    {
        // Other formats use one memory for both directions, so a zero parameter can recall the
        // amount of the opposite slide.
        param = TakeMemory(volumeColumnMemory ? chn.volumeColumnMemory : chn.fineVolumeSlideMemory, param);
    }
    // The memory above is updated on whatever tick this runs; the volume moves on the first tick
    // alone.
    if (chn.firstTick)
    {
        AddVolume(song, chn, (up ? 4 : -4) * int32_t(param));
    }
}
} // namespace

void CSoundFile::SetVibratoParameters(PlaybackChannel &chn, uint32_t param) const
{
    // The nibbles are independent, and a zero one keeps its old value. 0x48 sets speed 4 and depth
    // 32, and 0x08 afterwards changes the depth alone.
    if (param & 0x0F)
    {
        chn.vibratoDepth = static_cast<uint8_t>((param & 0x0F) * 4);
    }
    if (param & 0xF0)
    {
        chn.vibratoSpeed = static_cast<uint8_t>((param >> 4) & 0x0F);
    }
    chn.flags |= ChannelFlag::Vibrato;
}

void CSoundFile::SetFineVibratoParameters(PlaybackChannel &chn, uint32_t param) const
{
    if (param & 0x0F)
    {
        const uint32_t depth = param & 0x0F;
        // The fine depth is normally a quarter of what the same nibble gives in
        // SetVibratoParameters; the flag makes them equal.
        chn.vibratoDepth = static_cast<uint8_t>(m_CompatFlags.Test(EC::FineVibratoDepthTimesFour) ? depth * 4 : depth);
    }
    if (param & 0xF0)
    {
        chn.vibratoSpeed = static_cast<uint8_t>((param >> 4) & 0x0F);
    }
    chn.flags |= ChannelFlag::Vibrato;
}

void CSoundFile::SetTremoloParameters(PlaybackChannel &chn, uint32_t param) const
{
    if (param & 0x0F)
    {
        chn.tremoloDepth = static_cast<uint8_t>((param & 0x0F) * 4);
    }
    if (param & 0xF0)
    {
        chn.tremoloSpeed = static_cast<uint8_t>((param >> 4) & 0x0F);
    }
    chn.flags |= ChannelFlag::Tremolo;
}

void CSoundFile::SetPanbrelloParameters(PlaybackChannel &chn, uint32_t param) const
{
    if (param & 0x0F)
    {
        // Unlike vibrato and tremolo, the depth is stored unscaled and no channel flag is set.
        chn.panbrelloDepth = static_cast<uint8_t>(param & 0x0F);
    }
    if (param & 0xF0)
    {
        chn.panbrelloSpeed = static_cast<uint8_t>((param >> 4) & 0x0F);
    }
}

void CSoundFile::SetChannelPanning(PlaybackChannel &chn, uint32_t value, uint32_t bits) const
{
    if (m_CompatFlags.Test(EC::IgnorePanningCommands))
    {
        return;
    }
    const bool overridesSurround = m_CompatFlags.Test(EC::PanningOverridesSurround);
    // Narrower commands leave surround on unless the flag asks otherwise, while an 8-bit one turns
    // it off. A song in surround panning mode keeps it in both cases.
    if (!(m_SongFlags & SongFlag::SurroundPanning) && (bits == 8 || overridesSurround))
    {
        chn.flags &= ~ChannelFlag::Surround;
    }
    if (bits == 4)
    {
        // Spreads 0 to 15 over the full range with rounding: 0 stays 0, 7 gives 120 and 15 gives
        // 256.
        chn.pan = static_cast<int32_t>((value * 256 + 8) / 15);
    }
    else if (bits == 6)
    {
        chn.pan = static_cast<int32_t>(std::min<uint32_t>(value, 64) * 4);
    }
    else if (GetType() & EF::HalfRangePanning)
    {
        // These formats count from 0 to 128, so the value is doubled. 0xA4 selects surround in the
        // centre, and other values above 128 leave the pan as it is.
        if (value <= 128)
        {
            chn.pan = static_cast<int32_t>(value * 2);
        }
        else if (value == 0xA4)
        {
            chn.flags |= ChannelFlag::Surround;
            chn.pan = 128;
        }
        else
        {
            return;
        }
    }
    else
    {
        chn.pan = static_cast<int32_t>(value);
    }
    chn.flags |= ChannelFlag::FastVolumeRamp;
    chn.restorePan = 0;
    if (overridesSurround)
    {
        chn.panSwing = 0;
        chn.panbrelloOffset = 0;
    }
}

void CSoundFile::SlideVolume(PlaybackChannel &chn, uint32_t param) const
{
    effects::SlideVolumeAtSpeed(*this, chn, param, m_PlayState.speed);
}

void effects::SlideVolumeAtSpeed(const CSoundFile &song, PlaybackChannel &chn, uint32_t param, uint32_t speed)
{
    // The memory is taken before the parameter is reduced to one nibble, so it holds the value as
    // written.
    param = TakeMemory(chn.volumeSlideMemory, param);
    const MODTYPE type = song.GetType();
    if (type & EF::OneNibbleVolumeSlide)
    {
        param = OneNibble(param);
    }
    const uint32_t high = Nibble(param, true), low = Nibble(param, false);
    if (!(type & EF::NoFineVolumeSlides))
    {
        // The fine forms must be tested before the ordinary slide, which would read their F as an
        // amount. 0x4F goes up by 4 steps and 0xF4 down by 4; 0xFF matches here first and goes up.
        if (low == 0xF && high != 0)
        {
            song.FineVolumeStepUp(chn, high, false);
            return;
        }
        if (high == 0xF && low != 0)
        {
            song.FineVolumeStepDown(chn, low, false);
            return;
        }
        if (param == 0x0F || param == 0xF0)
        {
            // A lone F is a full slide of 15 steps of 4, and it applies on the first tick as well
            // as on the later ones.
            chn.volume = std::clamp(chn.volume + (param == 0xF0 ? 60 : -60), 0, 256);
            return;
        }
    }
    const bool slideNow =
        !chn.firstTick || (song.m_SongFlags & SongFlag::FastVolSlides) || (type == MOD_TYPE_DBM && speed == 1);
    if (!slideNow)
    {
        return;
    }
    // The low nibble wins when both are set, so such a parameter slides down, except in IT-like
    // formats.
    if (low != 0)
    {
        if ((type & EF::ITLike) && high != 0)
        {
            return; // Impulse Tracker ignores a slide in both directions at once
        }
        AddVolume(song, chn, -4 * int32_t(low));
    }
    else
    {
        AddVolume(song, chn, 4 * int32_t(high));
    }
}

void CSoundFile::FineVolumeStepUp(PlaybackChannel &chn, uint32_t param, bool volumeColumnMemory) const
{
    FineVolumeStep(*this, chn, param, volumeColumnMemory, true);
}

void CSoundFile::FineVolumeStepDown(PlaybackChannel &chn, uint32_t param, bool volumeColumnMemory) const
{
    FineVolumeStep(*this, chn, param, volumeColumnMemory, false);
}

void CSoundFile::SlidePanning(PlaybackChannel &chn, uint32_t param, bool useMemory) const
{
    SlidePanningOnTick(chn, param, useMemory, (m_SongFlags & SongFlag::FirstTick) != 0);
}

void CSoundFile::SlidePanningOnTick(PlaybackChannel &chn, uint32_t param, bool useMemory, bool rowFirstTick) const
{
    if (useMemory)
    {
        // Without useMemory, a zero parameter means no movement and the stored value stays
        // unchanged.
        param = TakeMemory(chn.panSlideMemory, param);
    }
    int32_t delta = 0;
    if (GetType() & EF::XMLike)
    {
        param = OneNibble(param);
        if (!rowFirstTick)
        {
            // In XM-like formats the high nibble raises the pan and the low one lowers it, the
            // reverse of the other branch.
            delta = (param & 0xF0) ? 4 * int32_t(param >> 4) : -4 * int32_t(param & 0x0F);
            if (m_CompatFlags.Test(EC::FinerVolColPanSlides))
            {
                // The delta is a multiple of 4, so the division is exact and leaves one unit per
                // step.
                delta /= 4;
            }
        }
    }
    else
    {
        const uint32_t high = Nibble(param, true), low = Nibble(param, false);
        if (low == 0xF && high != 0)
        {
            // A fine slide moves once, on the first tick: 0x3F lowers the pan by 12 and 0xF3
            // raises it by 12.
            delta = rowFirstTick ? -4 * int32_t(high) : 0;
        }
        else if (high == 0xF && low != 0)
        {
            delta = rowFirstTick ? 4 * int32_t(low) : 0;
        }
        else if (!rowFirstTick)
        {
            if (low != 0)
            {
                // IT-like formats ignore a slide in both directions at once; in the others the low
                // nibble wins.
                delta = ((GetType() & EF::ITLike) && high != 0) ? 0 : 4 * int32_t(low);
            }
            else
            {
                delta = -4 * int32_t(high);
            }
        }
    }
    chn.pan = std::clamp(chn.pan + delta, 0, 256);
    chn.restorePan = 0;
}

void CSoundFile::SlideChannelVolume(PlaybackChannel &chn, uint32_t param) const
{
    param = TakeMemory(chn.channelVolumeSlideMemory, param);
    const bool rowFirstTick = m_SongFlags & SongFlag::FirstTick;
    const uint32_t high = Nibble(param, true), low = Nibble(param, false);
    int32_t delta = 0;
    // Channel volume runs from 0 to 64, so nibbles count directly, without the factor 4 used for
    // note volume. 0x3F adds 3 on the first tick, and 0x30 adds 3 on each later one.
    if (low == 0xF && high != 0)
    {
        delta = rowFirstTick ? int32_t(high) : 0;
    }
    else if (high == 0xF && low != 0)
    {
        delta = rowFirstTick ? -int32_t(low) : 0;
    }
    else if (!rowFirstTick)
    {
        if (low != 0)
        {
            delta = ((GetType() & EF::StrictChannelVolumeSlide) && high != 0) ? 0 : -int32_t(low);
        }
        else
        {
            delta = int32_t(high);
        }
    }
    chn.channelVolume = std::clamp(chn.channelVolume + delta, 0, 64);
}

void CSoundFile::SlideGlobalVolume(uint32_t param, uint8_t &memory)
{
    effects::SlideGlobalVolumeOnTick(*this, m_PlayState.globalVolume, param, memory,
                                     (m_SongFlags & SongFlag::FirstTick) != 0);
}

// Volume and memory are passed by reference, so the caller chooses which ones are changed; the
// song supplies just the format.
void effects::SlideGlobalVolumeOnTick(const CSoundFile &song, int32_t &globalVolume, uint32_t param, uint8_t &memory,
                                      bool rowFirstTick)
{
    param = TakeMemory(memory, param);
    const MODTYPE type = song.GetType();
    if (type & EF::XMLike)
    {
        // Once one nibble is left, the fine forms below cannot match for XM-like formats: 0x3F
        // becomes 0x30, an ordinary slide up.
        param = OneNibble(param);
    }
    const bool fineFormat = type & EF::FineGlobalVolumeSlide;
    // A step is half as large in the formats with finer global volume. 0x30 adds 6 per tick there
    // and 12 elsewhere.
    const int32_t unit = fineFormat ? 2 : 4;
    const uint32_t high = Nibble(param, true), low = Nibble(param, false);
    int32_t steps = 0;
    if (low == 0xF && high != 0)
    {
        steps = rowFirstTick ? int32_t(high) : 0;
    }
    else if (high == 0xF && low != 0)
    {
        steps = rowFirstTick ? -int32_t(low) : 0;
    }
    else if (!rowFirstTick && !(fineFormat && high != 0 && low != 0))
    {
        steps = low == 0 ? int32_t(high) : -int32_t(low);
    }
    globalVolume = std::clamp(globalVolume + steps * unit, 0, 256);
}
