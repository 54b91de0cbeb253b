/*
 * Turns a voice's cutoff, resonance and filter mode into coefficients with 24 fraction bits.
 * ConfigureChannelFilter applies swing and envelope, may leave early under the IT rule, and
 * otherwise gets its frequency from FilterCutoffToHz and writes the coefficients to the channel.
 * HzToFilterCutoff goes the opposite way, from hertz to a cutoff value.
 */
#include "soundlib/mixer/ResonantFilter.h"

#include "soundlib/Sndfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{

// Compatibility flags read here, by position.
constexpr std::size_t NoFilterSwingOnce = 1;
constexpr std::size_t ITFilterBehaviour = 36;

bool ExtendedRange(const CSoundFile &song)
{
    return (song.m_SongFlags & SongFlag::ExtendedFilterRange) != 0;
}

int32_t ToFixed24(float value)
{
    const double scaled = std::round(double(value) * 16777216.0);
    // Written as a negation so that NaN also ends up at the minimum; converting NaN or an
    // out-of-range value to int32_t would be undefined.
    if (!(scaled > double(std::numeric_limits<int32_t>::min())))
    {
        return std::numeric_limits<int32_t>::min();
    }
    if (scaled >= double(std::numeric_limits<int32_t>::max()))
    {
        return std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(scaled);
}

// The IT rule switches the filter off for a fresh note that plays wide open without resonance.
bool SwitchesFilterOff(const PlaybackChannel &chn)
{
    const PatternCell &cell = chn.rowCell;
    return cell.note >= 1 && cell.note <= 120 && cell.command != EffectCommand::TonePortamento &&
           cell.command != EffectCommand::TonePortaVolSlide && cell.volcmd != VolumeCommand::TonePortamento &&
           chn.parentChannel == 0 && chn.position == 0 && !(chn.flags & ChannelFlag::LoopWrapped);
}

} // namespace

uint32_t FilterCutoffToHz(const CSoundFile &song, uint8_t cutoff, int32_t envModifier)
{
    const float c = static_cast<float>(static_cast<uint32_t>(int32_t(cutoff) * (envModifier + 256)));
    float hz;
    if (song.GetType() == MOD_TYPE_IMF)
    {
        hz = 125.0f * std::pow(2.0f, c * 9.227362e-5f);
    }
    else
    {
        const float k = ExtendedRange(song) ? 9.765625e-5f : 8.138021e-5f;
        // An octave is 24 cutoff steps, or 20 in the extended range. Cutoff 127 with envelope 256
        // gives c = 127 * 512 = 65024 and about 5124 Hz, or about 10670 Hz extended.
        hz = 110.0f * std::pow(2.0f, k * c + 0.25f);
    }
    const float rounded = std::round(hz);
    uint32_t result;
    // Catches infinity as well, before the cast to an integer.
    if (rounded >= 2147483648.0f)
    {
        result = 20000;
    }
    else if (rounded < 120.0f) // also everything at or below -2^31
    {
        result = 120;
    }
    else
    {
        result = std::min<uint32_t>(static_cast<uint32_t>(rounded), 20000);
    }
    const uint32_t rate = song.m_MixerSettings.mixRate;
    if (uint64_t(result) * 2 > rate)
    {
        return rate / 2;
    }
    return result;
}

uint8_t HzToFilterCutoff(const CSoundFile &song, double hz)
{
    // The factors are 24 / ln 2 and 20 / ln 2, and the constant subtracted below is ln(110 *
    // 2^0.25). This inverts the non-IMF curve at envelope 256, so 5124 Hz gives 127 again.
    const double k = ExtendedRange(song) ? 28.85390081777927 : 34.624680981335125;
    double x = (std::log(hz) - 4.8737671609324025) * k;
    if (!(x > 0.0)) // NaN for hz <= 0 as well
    {
        x = 0.0;
    }
    return static_cast<uint8_t>(std::round(std::min(x, 127.0)));
}

int32_t ConfigureChannelFilter(CSoundFile &song, PlaybackChannel &chn, bool reset, int32_t envModifier)
{
    const int32_t cutoff = std::clamp(int32_t(chn.cutoff) + chn.cutoffSwing, 0, 127);
    const int32_t resonance = std::clamp(int32_t(chn.resonance & 0x7F) + chn.resonanceSwing, 0, 127);
    // Without the flag the swing is folded into the stored values and cleared, so the next call
    // doesn't add it twice. With the flag the stored values stay and the swing is added on each
    // call.
    if (!song.m_CompatFlags.Test(NoFilterSwingOnce))
    {
        chn.cutoff = static_cast<uint8_t>(cutoff);
        chn.resonance = static_cast<uint8_t>(resonance);
        chn.cutoffSwing = chn.resonanceSwing = 0;
    }
    // Envelope 256 doubles the cutoff, so the 254 tested below is reached by cutoff 127 with a
    // fully open envelope; 126 gives 252.
    const int32_t effective = cutoff * (envModifier + 256) / 256;

    const bool itFilter = song.m_CompatFlags.Test(ITFilterBehaviour);
    if (itFilter && resonance == 0 && effective >= 254)
    {
        if (SwitchesFilterOff(chn))
        {
            chn.flags &= ~ChannelFlag::Filter;
        }
        // Leaves coefficients and history alone, even with reset; a filter that was already on
        // keeps running with its former ones.
        return -1;
    }

    chn.flags |= ChannelFlag::Filter;
    // 1.0 without resonance, falling to about 0.064 at 127.
    const float damping = std::pow(10.0f, -float(resonance) * 0.009375f);
    const float fc = float(FilterCutoffToHz(song, static_cast<uint8_t>(cutoff), envModifier)) * 6.2831855f;
    const float rate = float(song.m_MixerSettings.mixRate);
    float d, e;
    if (itFilter && !ExtendedRange(song))
    {
        const float r = rate / fc;
        d = damping * r + damping - 1.0f;
        e = r * r;
    }
    else
    {
        const float f = fc / rate;
        // With r = 1 / f this is 2 * damping * r + 2 * damping - 1 unless the limit of 2 applies:
        // the IT formula with the damping doubled.
        d = (2.0f * damping - std::min((1.0f - 2.0f * damping) * f, 2.0f)) / f;
        e = 1.0f / (f * f);
    }
    // g + b0 + b1 = 1, so the low-pass passes a constant signal at its own level.
    const float g = 1.0f / (1.0f + d + e);
    const float b0 = (d + e + e) * g;
    const float b1 = -e * g;

    if (chn.filterMode == 1)
    {
        chn.filterA0 = ToFixed24(1.0f - g);
        chn.filterHighPass = -1;
    }
    else
    {
        chn.filterA0 = ToFixed24(g);
        if (chn.filterA0 == 0)
        {
            chn.filterA0 = 1; // a filter that lets nothing through would never recover
        }
        chn.filterHighPass = 0;
    }
    chn.filterB0 = ToFixed24(b0);
    chn.filterB1 = ToFixed24(b1);
    if (reset)
    {
        chn.filterHistory[0][0] = chn.filterHistory[0][1] = chn.filterHistory[1][0] = chn.filterHistory[1][1] = 0;
    }
    return effective;
}
