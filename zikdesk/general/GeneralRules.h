#pragma once

// The arithmetic behind the General page, its panes and dialogs, kept apart from their widgets so that each rule
// is tested on its own: the tempo slider's scale, tap tempo, the restart position, the global volume display, the
// macro text filter and the song message's display form.

#include "soundlib/model/ModType.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class Sequence;

namespace general
{

// The tempo slider runs from the maximum tempo (position 0) to the minimum; above 256 one step is three tempo
// units, so that the fast end does not take most of the slider. Tempos here are whole units.
int TempoSliderSteps(std::uint32_t minTempo, std::uint32_t maxTempo);
int TempoSliderPosition(std::uint32_t minTempo, std::uint32_t maxTempo, double tempo);
std::uint32_t TempoAtSliderPosition(std::uint32_t minTempo, std::uint32_t maxTempo, int position);

// The global volume is kept as 0..256; S3M and XM show it as 0..64, the others as 0..128.
int GlobalVolumeDivisor(MODTYPE type);

// A plug-in parameter's 0..1 as the parameter slider's 0..100. A plug-in may answer anything: what lies beyond
// shows at the slider's end, and NaN at 0.
int ParameterSliderPosition(float value);

// A series of tempo taps, fitted with a straight line through (tap number, time). The clock gives milliseconds.
class TapTempo
{
public:
    using Clock = std::function<std::uint64_t()>;
    explicit TapTempo(Clock clock);
    // One tap; from the second tap of a series on, the tempo in beats per minute.
    std::optional<double> Tap();
    void Reset() { m_Count = 0; }
    int Count() const { return m_Count; }

    // The series shared by the general panes of every document.
    static TapTempo &Shared();
    // Tests give the shared series a clock of their own; null restores the system's.
    static void SetSharedClock(Clock clock);

    static constexpr int kMaxTaps = 32;
    static constexpr std::uint64_t kNewSeriesMs = 2000;

private:
    Clock m_Clock;
    std::array<std::uint64_t, kMaxTaps> m_Times{};
    int m_Count = 0;
};

// The tapped beats per minute as the song's tempo: outside the "Modern (accurate)" mode the tempo counts 24 ticks
// per beat. Rounded for formats without fractional tempos and clamped to the bounds (in 1/10000 units) unless the
// maximum is below the minimum.
double TapTempoForSong(double beatsPerMinute, bool modernTempoMode, std::uint32_t rowsPerBeat,
                       std::uint32_t ticksPerRow, bool fractional, std::uint32_t minTempo, std::uint32_t maxTempo);

// The restart position typed for a sequence: limited to its last order, then moved forward past orders that name no
// pattern (skip and end markers, missing patterns).
std::uint16_t NormaliseRestartPosition(const Sequence &sequence, std::uint32_t typed);

// The macro text check: what a typed character becomes, or that it is refused.
enum class MacroTextCheck
{
    Unchanged,
    Corrected,
    Invalid,
};
// Upper case hex digits and lower case placeholder letters; "k" is the old spelling of the channel "c". "z" is
// only allowed in the parametered macros, which have a parameter to put there.
MacroTextCheck FilterMacroText(std::string &text, bool allowZ);
inline constexpr std::size_t kMacroLength = 31;

// The song message as the comments edit shows it: control characters other than line breaks become spaces.
std::string CommentDisplayText(std::string text);
// Spaces that Tab inserts at a column: up to the next multiple of four.
int TabSpaces(int column);

// The controller names of the MIDI dialogs, empty for unnamed controllers.
const char *MidiCCName(std::uint8_t controller);

} // namespace general
