/*
 * Holds the fixed flag sets of each module type, the flag texts, and the operations that change or
 * convert a song's set. AllowedFor and DefaultsFor turn a type into a set, and ConvertForType
 * combines both to carry a song from one type to another. The conversion relies on each default
 * set lying within its allowed set. Flag numbers tie the tables together: they select a bit in the
 * sets and, less one, an entry in the text table.
 */
#include "soundlib/model/PlaybackCompatFlags.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace
{

// Allowed and default sets per type, as four 32-bit words (flags 0-31, 32-63, 64-95, 96-127).
constexpr PlaybackCompatFlags AllowedMOD{0x20, 0, 0x19380000, 0};
// The third word starts at flag 64, so its bit 24 is flag 88, the one flag a new MOD song starts
// with.
constexpr PlaybackCompatFlags DefaultMOD{0, 0, 0x1000000, 0};
constexpr PlaybackCompatFlags AllowedS3M{0x501, 0x2008000, 0x105E000, 0xC01};
// Differs from the allowed set in the fourth word only: 0xC01 there has bits 0, 10 and 11, 0x401
// lacks bit 11. Flag 107 is thus permitted for S3M but off at first.
constexpr PlaybackCompatFlags DefaultS3M{0x501, 0x2008000, 0x105E000, 0x401};
constexpr PlaybackCompatFlags AllowedXM{0x20711, 0xFFF80100, 0x27401FFF, 0x4};
// Flag 4 (0x10 in the first word) is the only one XM allows without turning it on by default.
constexpr PlaybackCompatFlags DefaultXM{0x20701, 0xFFF80100, 0x27401FFF, 0x4};
constexpr PlaybackCompatFlags AllowedIT{0xFFFFFF81, 0x5FFFF, 0x1800000, 0x1D0};
// The IT set plus flags 99 and 105: 0x3D8 has bits 3 and 9 that 0x1D0 lacks. IT has no default set
// of its own, because DefaultsFor hands out its whole allowed set.
constexpr PlaybackCompatFlags AllowedNative{0xFFFFFF81, 0x5FFFF, 0x1800000, 0x3D8};
// Flag 0 is allowed but clear here, unlike in the S3M, XM and IT defaults.
constexpr PlaybackCompatFlags DefaultNative{0xD737A680, 0x5F286, 0, 0x348};
constexpr PlaybackCompatFlags AllowedOther{0x581, 0, 0, 0};

// Defaults must always be a subset of what the type allows.
static_assert((DefaultMOD & ~AllowedMOD).None());
// ConvertForType copies defaults without checking them against the allowed set, so a default
// outside it would end up in converted songs. These checks stop that at compile time.
static_assert((DefaultS3M & ~AllowedS3M).None());
static_assert((DefaultXM & ~AllowedXM).None());
static_assert((DefaultNative & ~AllowedNative).None());

// Entry i describes flag i + 1, as flag 0 has no text: flag 33 is at index 32, flag 107 at index
// 106. The order is therefore fixed, and a string put in or taken out in the middle shifts the
// text of every later flag. Too few strings would still compile and leave null pointers at the
// end.
constexpr const char *Descriptions[PlaybackCompatFlags::Count - 1] = {
    "Quaviro 1.17 compatible random variation behaviour for instruments",
    "Plugin volume MIDI CC bug emulation",
    "Old Pitch Wheel behaviour for instrument plugins",
    "Use smooth Fasttracker 2 volume ramping",
    "VBlank timing: F20 and above sets speed instead of tempo",
    "Execute regular portamento slides at speed 1",
    "Compute note frequency in Hertz rather than periods",
    "Clamp tempo to 32-255 range",
    "Global volume slide memory is per-channel",
    "Panning commands override surround and random pan variation",
    "Retrigger instrument envelopes on instrument change",
    "Volume column portamento never does fine portamento",
    "IT arpeggio algorithm",
    "Out-of-range delay commands queue new instrument",
    "Gxx shares memory with Exx and Fxx",
    "After finishing a pattern loop, set the pattern loop target to the next row",
    "Nested pattern loop behaviour",
    "Do not reset ping pong direction with instrument numbers",
    "IT envelope reset behaviour",
    "Forget the previous note after cutting it",
    "More IT-like Vibrato, Tremolo and Panbrello handling",
    "Ixx behaves like in IT",
    "Qxx behaves like in IT",
    "Properly update C-5 frequency when changing note in multisampled instrument",
    "Clear portamento target after it has been reached",
    "Do not reset loop count on pattern break",
    "Offset after sample end is treated like in IT",
    "Volume and panning random variation work more like in IT",
    "NNA is reset on every note change, not every instrument change",
    "SCx really stops the sample and does not just mute it",
    "IT-style envelope position advance + enable/disable behaviour",
    "More compatible instrument change + portamento",
    "Do not repeat last sample point in ping pong loop, like IT's software mixer",
    "Use triggered note rather than translated note for PPS and DNA note check",
    "SAx does not apply an offset effect to a note next to it",
    "User IT's filter coefficients (unless extended filter range is used) and behaviour",
    "Panning modulation is disabled on surround channels",
    "Do not retrigger already stopped channels",
    "Do not apply any portamento if no previous note is playing",
    "Reset note-off on portamento if there is an instrument number in Compatible Gxx mode",
    "Volume column effects share their memory with the effect column",
    "Portamento with sample swap plays the new sample from the beginning",
    "Ignore instrument note map entries with no note completely",
    "IT-style first tick handling",
    "IT-style sample&hold panbrello waveform",
    "New notes reset portamento target in IT",
    "Do not reset panbrello effect until next note or panning effect",
    "Sample and instrument panning is only applied on note change, not instrument change",
    "Bxx on the same row as SBx terminates the loop in IT",
    "Instrument number with note-off recalls default volume",
    "FT2 arpeggio algorithm",
    "Rxx behaves like in FT2",
    "Vibrato speed in volume column does not actually execute the vibrato effect",
    "Do not play portamento-ed note if no previous note is playing",
    "FT2-style Kxx handling",
    "Volume-column pan slides are finer",
    "Offset past sample end stops the note",
    "Do not allow Zumbrel extensions to X command",
    "Retrigger envelopes if there is a note delay with no note",
    "Lxx only sets the pan envelope position if the volume envelope's sustain flag is set",
    "Portamento with instrument number applies volume settings of new sample, but not the new sample itself",
    "No volume column memory",
    "Next pattern starts on the same row as the last E60 command",
    "Keep processing faded channels for later portamento pickup",
    "Reload sample settings even if a note-off is placed next to an instrument number",
    "Portamento with note delay next to it is ignored",
    "Ignore out-of-range transposed notes",
    "Bxx or Dxx on the same row as E6x terminates the loop",
    "Portamento target is not reset with new notes",
    "Sustain point at end of envelope loop stops the loop after release",
    "Txx behaves like in FT2",
    "Do not trigger notes with out-of-range note delay",
    "Use FT2's broken period handling",
    "Panning command with delayed note-off is ignored",
    "FT2-style volume column handling if there is a note delay",
    "Round sample finetune to multiples of 8",
    "Do not process any effects on muted S3M channels",
    "Most effects share the same memory",
    "Portamento with instrument number applies volume settings of new sample, but not the new sample itself (GUS)",
    "Do not remember vibrato type in effect memory",
    "Zumbrel Tracker frequency limits",
    "Portamento immediately following an arpeggio effect continues at the last arpeggiated note",
    "ProTracker one-shot loops",
    "Ignore panning commands",
    "Enable on-the-fly sample swapping",
    "Fade instrument on note-off when there is no volume envelope; instrument numbers reset note-off status",
    "Lone instrument number after portamento within multi-sampled instrument sets the target sample's settings",
    "Note delays next to a row delay are repeated on every row repetition",
    "Emulate FT2's tremolo ramp down / triangle waveform",
    "Portamento Up and Down have separate effect memory",
    "Out-of-range note delay is played on next row",
    "Tempo changes are handled on second tick instead of first",
    "If the sustain point of the panning envelope is reached before key-off, it is never released",
    "Old volume envelope release node scaling behaviour",
    "Beating OPL oscillators",
    "Notes without instrument use the previous note's sample offset",
    "Broken release node after sustain end behaviour",
    "Delayed instrument-less notes should not recall volume and panning",
    "Full control over OPL notes after note-off",
    "Instrument number with note-off retriggers envelopes with Old Effects enabled",
    "Reset VST volume on note-off",
    "Instruments / samples with forced panning do not override channel panning for following instruments / samples",
    "Bxx right of SBx terminates the loop in IT",
    "Duplicate Sample Check requires same instrument, Duplicate Note Check uses pattern notes for comparison",
    "New Note Action / Duplicate Note Action set to Note Off and Note Fade affect OPL notes like samples",
    "Notes cannot be retriggered after they have been cut",
    "Enable on-the-fly sample swapping (SoundBlaster driver)",
};

} // namespace

void PlaybackCompatFlags::Set(std::size_t flag, bool value)
{
    // Stricter than Test, which answers false for such positions. The check also keeps positions
    // 108 to 127, which do fit in the fourth word, from being set.
    if (flag >= Count)
    {
        throw std::out_of_range("playback compatibility flag " + std::to_string(flag) + " does not exist");
    }
    // Flag 99 gives word 3 and bit 3, so the mask is 8.
    const uint32_t bit = 1u << (flag % 32);
    if (value)
    {
        m_Words[flag / 32] |= bit;
    }
    else
    {
        m_Words[flag / 32] &= ~bit;
    }
}

// The result is at most 108: the constructor masks off the higher positions and Set refuses them,
// so no stray bits are counted, not even after operator~.
std::size_t PlaybackCompatFlags::CountSet() const
{
    std::size_t count = 0;
    for (uint32_t word : m_Words)
    {
        count += static_cast<std::size_t>(std::popcount(word));
    }
    return count;
}

PlaybackCompatFlags PlaybackCompatFlags::AllowedFor(MODTYPE type)
{
    // Matches single type values only; a combination of type bits falls through to the default
    // set.
    switch (type)
    {
    case MOD_TYPE_MOD:
        return AllowedMOD;
    case MOD_TYPE_S3M:
        return AllowedS3M;
    case MOD_TYPE_XM:
        return AllowedXM;
    case MOD_TYPE_IT:
        return AllowedIT;
    case MOD_TYPE_NATIVE:
        return AllowedNative;
    default:
        return AllowedOther;
    }
}

PlaybackCompatFlags PlaybackCompatFlags::DefaultsFor(MODTYPE type)
{
    switch (type)
    {
    case MOD_TYPE_MOD:
        return DefaultMOD;
    case MOD_TYPE_S3M:
        return DefaultS3M;
    case MOD_TYPE_XM:
        return DefaultXM;
    // IT, like the types without a case here, starts with everything it allows.
    case MOD_TYPE_IT:
        return AllowedIT;
    case MOD_TYPE_NATIVE:
        return DefaultNative;
    default:
        return AllowedOther;
    }
}

// A flag both types allow keeps its value, whether set or clear. From MOD to XM, flag 5 is dropped
// because XM does not allow it, flag 17 is new and turned on by XM's defaults, and flag 4 is new
// but stays off.
void PlaybackCompatFlags::ConvertForType(MODTYPE oldType, MODTYPE newType, bool songHasOPL)
{
    // Without this, a conversion to the same type would still overwrite or drop flags outside the
    // type's allowed set.
    if (oldType == newType)
    {
        return;
    }
    const PlaybackCompatFlags oldAllowed = AllowedFor(oldType);
    const PlaybackCompatFlags newAllowed = AllowedFor(newType);
    const PlaybackCompatFlags newDefaults = DefaultsFor(newType);
    for (std::size_t flag = 0; flag < Count; flag++)
    {
        if (Test(flag) && !newAllowed[flag])
        {
            Reset(flag);
        }
        // The old song could not choose this flag, so its present value says nothing. Taking the
        // default cannot bring back what was just dropped, as defaults lie within the allowed set.
        if (!oldAllowed[flag])
        {
            Set(flag, newDefaults[flag]);
        }
    }
    // Has to follow the loop: S3M does not allow flag 99 and the native defaults contain it, so
    // the loop has just turned it on.
    if (oldType == MOD_TYPE_S3M && newType == MOD_TYPE_NATIVE && songHasOPL)
    {
        Reset(FullOPLControlAfterNoteOff);
    }
}

// Returns string literals, which the caller must not free. Unlike Set, it takes any position
// without throwing.
const char *PlaybackCompatFlags::Description(std::size_t flag, MODTYPE type)
{
    if (flag == 0 || flag >= Count)
    {
        return "";
    }
    // The table's wording mentions Compatible Gxx mode, which the XM text leaves out.
    if (flag == 40 && type == MOD_TYPE_XM)
    {
        return "Reset note-off on portamento if there is an instrument number";
    }
    return Descriptions[flag - 1];
}
