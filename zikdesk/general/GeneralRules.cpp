/*
 * Holds the calculations and text rules behind the song pages, free of any widget. The tempo
 * slider functions share one compressed scale, so that a position can be turned back into a tempo.
 * Tapped tempos take two steps: TapTempo fits beats per minute to a series of clock readings, and
 * TapTempoForSong converts the result to the song's tempo mode and limits. Apart from TapTempo and
 * its shared clock, nothing here keeps state between calls.
 */
#include "zikdesk/general/GeneralRules.h"

#include "soundlib/model/Sequence.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace general
{

namespace
{

// Whole tempo units to slider units: three tempo units per step from 256 on.
double Compress(double tempo)
{
    // The two branches meet at 256. Above it, 300 becomes 256 + floor(44 / 3) = 270, and 298 and
    // 299 land there too.
    return tempo < 256 ? tempo : 256 + std::floor((tempo - 256) / 3);
}

} // namespace

// For tempos 32 to 512 the range is 341 - 32 = 309 steps. The minimum is subtracted uncompressed,
// which fits the scale as long as it is no higher than 256.
int TempoSliderSteps(std::uint32_t minTempo, std::uint32_t maxTempo)
{
    if (maxTempo < 256)
        return static_cast<int>(maxTempo) - static_cast<int>(minTempo);
    return static_cast<int>(Compress(maxTempo)) - static_cast<int>(minTempo);
}

// Positions count down from the maximum, so 0 is the fastest tempo. With a maximum of 512, tempo
// 300 gives 341 - 270 = 71. The result is not clamped: a tempo above the maximum can give a
// negative position.
int TempoSliderPosition(std::uint32_t minTempo, std::uint32_t maxTempo, double tempo)
{
    (void)minTempo;
    if (maxTempo < 256)
        return static_cast<int>(std::floor(maxTempo - tempo));
    return static_cast<int>(std::floor(Compress(maxTempo) - Compress(tempo)));
}

// Inverse of TempoSliderPosition, to within a step: with a maximum of 512, position 71 gives y =
// 341 - 71 = 270 and tempo 256 + 3 * 14 = 298, the lowest of the three tempos sharing that step.
// The lower bound is 0, not the minimum tempo.
std::uint32_t TempoAtSliderPosition(std::uint32_t minTempo, std::uint32_t maxTempo, int position)
{
    (void)minTempo;
    // Signed 64-bit arithmetic lets a position beyond the maximum go negative and be caught by the
    // max; unsigned subtraction would wrap to a huge tempo.
    if (maxTempo < 256)
        return static_cast<std::uint32_t>(std::max<std::int64_t>(0, std::int64_t(maxTempo) - position));
    const std::int64_t y = static_cast<std::int64_t>(Compress(maxTempo)) - position;
    if (y < 256)
        return static_cast<std::uint32_t>(std::max<std::int64_t>(0, y));
    return static_cast<std::uint32_t>(256 + 3 * (y - 256));
}

int GlobalVolumeDivisor(MODTYPE type)
{
    // Types are bit flags, so one mask covers both formats. A volume of 256 divided by the result
    // is 64 for these two and 128 for the others.
    return (type & (MOD_TYPE_S3M | MOD_TYPE_XM)) ? 4 : 2;
}

int ParameterSliderPosition(float value)
{
    // NaN passes the clamp untouched, and its cast to int is undefined.
    if (std::isnan(value))
        return 0;
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined; infinities therefore end at 0 or 100. A value of 0.127 gives 13, and 1.7 gives
    // 100.
    return static_cast<int>(std::clamp(std::round(double(value) * 100.0), 0.0, 100.0));
}

namespace
{

std::uint64_t SystemMilliseconds()
{
    // The steady clock does not jump when the system time is changed. Its starting point is
    // arbitrary, so just the differences between readings mean anything.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

TapTempo::Clock &SharedClock()
{
    // Created on first use, hence independent of the order in which statics are initialised. While
    // it is empty, the shared instance falls back on SystemMilliseconds().
    static TapTempo::Clock clock;
    return clock;
}

} // namespace

TapTempo::TapTempo(Clock clock) : m_Clock(std::move(clock)) {}

TapTempo &TapTempo::Shared()
{
    // The clock is looked up at every tap instead of being captured, so one set after the instance
    // was created still takes effect.
    static TapTempo shared([] { return SharedClock() ? SharedClock()() : SystemMilliseconds(); });
    return shared;
}

void TapTempo::SetSharedClock(Clock clock)
{
    SharedClock() = std::move(clock);
    // Times read from the old clock cannot be compared with those of the new one, so the running
    // series is dropped.
    Shared().Reset();
}

// Records a tap and returns the beats per minute of the current series, or nothing until there are
// two taps to compare. Taps at 0, 500 and 1000 ms give sums of 3 for the numbers, 1.5 for the
// times and 2.5 for the products, so the slope is (3 * 2.5 - 3 * 1.5) / 6 = 0.5 seconds, or 120
// beats per minute.
std::optional<double> TapTempo::Tap()
{
    const std::uint64_t now = m_Clock();
    // A long pause starts a new series, and so does a clock that went backwards; that case is
    // tested first because the unsigned difference would wrap.
    if (m_Count > 0 && (now < m_Times[m_Count - 1] || now - m_Times[m_Count - 1] >= kNewSeriesMs))
        m_Count = 0;
    if (m_Count == kMaxTaps)
    {
        // When full, the oldest tap gives way, so the tempo follows the latest kMaxTaps taps. The
        // order must stay ascending, as the fit uses the index as tap number.
        std::move(m_Times.begin() + 1, m_Times.end(), m_Times.begin());
        m_Count--;
    }
    m_Times[m_Count++] = now;
    if (m_Count < 2)
        return std::nullopt;

    // Least squares slope of the tap times over the tap numbers: the seconds per beat.
    const double n = m_Count;
    const double sumI = n * (n - 1) / 2;
    // This is n times the sum of the squared tap numbers in closed form: for three taps, 5 * 3 * 1
    // = 15, which equals 3 * (0 + 1 + 4).
    const double nSumI2 = (2 * n - 1) * sumI * (n / 3);
    double sumT = 0, sumIT = 0;
    for (int i = 0; i < m_Count; i++)
    {
        // Relative to the first tap, so that large clock values keep their precision.
        const double t = static_cast<double>(m_Times[i] - m_Times[0]) / 1000.0;
        sumT += t;
        sumIT += i * t;
    }
    // Equals n * n * (n * n - 1) / 12, so it is positive from two taps on and the division below
    // is defined.
    const double denominator = nSumI2 - sumI * sumI;
    const double secondsPerBeat = (n * sumIT - sumI * sumT) / denominator;
    // Taps that all fall in the same millisecond have slope 0 and yield no tempo instead of a
    // division by zero. Written as a negation, the test would catch NaN as well.
    if (!(secondsPerBeat > 0))
        return std::nullopt;
    return 60.0 / secondsPerBeat;
}

double TapTempoForSong(double beatsPerMinute, bool modernTempoMode, std::uint32_t rowsPerBeat,
                       std::uint32_t ticksPerRow, bool fractional, std::uint32_t minTempo, std::uint32_t maxTempo)
{
    double tempo = beatsPerMinute;
    // Outside the modern mode the tempo also depends on the rows and ticks. With 4 rows per beat
    // and 6 ticks per row the factor is 24 / 24, so 120 stays 120; with 3 ticks it becomes 60.
    if (!modernTempoMode)
        tempo *= rowsPerBeat * ticksPerRow / 24.0;
    // Rounding precedes the clamp, so the limits have the last word, even if they are fractional.
    if (!fractional)
        tempo = std::round(tempo);
    // std::clamp is undefined for reversed limits, so those leave the tempo unclamped. The limits
    // are in 1/10000 units: 320000 means 32.
    if (maxTempo >= minTempo)
        tempo = std::clamp(tempo, minTempo / 10000.0, maxTempo / 10000.0);
    return tempo;
}

std::uint16_t NormaliseRestartPosition(const Sequence &sequence, std::uint32_t typed)
{
    // An empty sequence counts as length 1; otherwise length - 1 would wrap and let any typed
    // number through.
    const std::uint32_t length = std::max<std::uint32_t>(1, sequence.GetLength());
    std::uint32_t position = std::min(typed, length - 1);
    // Moves forward to the next order with a valid pattern: in a sequence of 8 where orders 3 and
    // 4 have none, typing 3 gives 5. Position 0 and the last order are accepted without a check,
    // which also ends the search.
    while (position != 0 && position < length - 1 && !sequence.IsValidPatternAt(static_cast<ORDERINDEX>(position)))
        position++;
    return static_cast<std::uint16_t>(position);
}

// Corrects the text in place and reports the outcome: "f0K" becomes "F0c" and counts as corrected.
// An invalid character ends the scan at once, but corrections made before it remain, so "d!" comes
// back as "D!" with Invalid.
MacroTextCheck FilterMacroText(std::string &text, bool allowZ)
{
    bool changed = false;
    for (char &c : text)
    {
        char to = c;
        if (c == ' ' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
            continue;
        switch (c)
        {
        // Lower-case a, b and c are macro letters distinct from the hex digits A, B and C, so
        // their case must be kept. The letters d, e and f have no such second role here and are
        // raised to digits further down.
        case 'a':
        case 'b':
        case 'c':
        case 'h':
        case 'm':
        case 'n':
        case 'o':
        case 'p':
        case 's':
        case 'u':
        case 'v':
        case 'x':
        case 'y':
            continue;
        case 'z':
            if (!allowZ)
                return MacroTextCheck::Invalid;
            continue;
        case 'Z':
            if (!allowZ)
                return MacroTextCheck::Invalid;
            to = 'z';
            break;
        case 'K':
        case 'k':
            to = 'c';
            break;
        case 'M':
        case 'N':
        case 'O':
        case 'P':
        case 'S':
        case 'U':
        case 'V':
        case 'X':
        case 'Y':
            to = static_cast<char>(c - 'A' + 'a');
            break;
        case 'd':
        case 'e':
        case 'f':
            to = static_cast<char>(c - 'a' + 'A');
            break;
        default:
            return MacroTextCheck::Invalid;
        }
        // Reached just by characters that were replaced; accepted ones leave through `continue`,
        // so they do not set `changed`.
        c = to;
        changed = true;
    }
    return changed ? MacroTextCheck::Corrected : MacroTextCheck::Unchanged;
}

// Works on its own copy and replaces one character with one space, so length and offsets stay the
// same. A tab becomes a single space, while line breaks and null characters are kept.
std::string CommentDisplayText(std::string text)
{
    for (char &c : text)
    {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 1 && u <= 31 && c != '\r' && c != '\n')
            c = ' ';
    }
    return text;
}

int TabSpaces(int column)
{
    // Distance to the next multiple of 4, from 1 to 4: column 5 gives 3, and column 4 gives a full
    // 4. The inner + 4 corrects the negative remainder C++ yields for negative columns, so -1
    // gives 1.
    return 4 - ((column % 4) + 4) % 4;
}

const char *MidiCCName(std::uint8_t controller)
{
    // The index is the controller number, so unnamed controllers need their empty entries to keep
    // later names in place. Coarse and fine partners are 32 apart: 7 is the coarse volume and 39
    // the fine one.
    static const char *const names[128] = {"BankSelect [Coarse]",
                                           "ModulationWheel [Coarse]",
                                           "Breathcontroller [Coarse]",
                                           "",
                                           "FootPedal [Coarse]",
                                           "PortamentoTime [Coarse]",
                                           "DataEntry [Coarse]",
                                           "Volume [Coarse]",
                                           "Balance [Coarse]",
                                           "",
                                           "Panposition [Coarse]",
                                           "Expression [Coarse]",
                                           "EffectControl1 [Coarse]",
                                           "EffectControl2 [Coarse]",
                                           "",
                                           "",
                                           "GeneralPurposeSlider1",
                                           "GeneralPurposeSlider2",
                                           "GeneralPurposeSlider3",
                                           "GeneralPurposeSlider4",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "BankSelect [Fine]",
                                           "ModulationWheel [Fine]",
                                           "Breathcontroller [Fine]",
                                           "",
                                           "FootPedal [Fine]",
                                           "PortamentoTime [Fine]",
                                           "DataEntry [Fine]",
                                           "Volume [Fine]",
                                           "Balance [Fine]",
                                           "",
                                           "Panposition [Fine]",
                                           "Expression [Fine]",
                                           "EffectControl1 [Fine]",
                                           "EffectControl2 [Fine]",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "HoldPedal [OnOff]",
                                           "Portamento [OnOff]",
                                           "SustenutoPedal [OnOff]",
                                           "SoftPedal [OnOff]",
                                           "LegatoPedal [OnOff]",
                                           "Hold2Pedal [OnOff]",
                                           "SoundVariation",
                                           "SoundTimbre",
                                           "SoundReleaseTime",
                                           "SoundAttackTime",
                                           "SoundBrightness",
                                           "SoundControl6",
                                           "SoundControl7",
                                           "SoundControl8",
                                           "SoundControl9",
                                           "SoundControl10",
                                           "GeneralPurposeButton1 [OnOff]",
                                           "GeneralPurposeButton2 [OnOff]",
                                           "GeneralPurposeButton3 [OnOff]",
                                           "GeneralPurposeButton4 [OnOff]",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "EffectsLevel",
                                           "TremoloLevel",
                                           "ChorusLevel",
                                           "CelesteLevel",
                                           "PhaserLevel",
                                           "DataButtonIncrement",
                                           "DataButtonDecrement",
                                           "NonRegisteredParameter [Fine]",
                                           "NonRegisteredParameter [Coarse]",
                                           "RegisteredParameter [Fine]",
                                           "RegisteredParameter [Coarse]",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "",
                                           "AllSoundOff",
                                           "AllControllersOff",
                                           "LocalKeyboard [OnOff]",
                                           "AllNotesOff",
                                           "OmniModeOff",
                                           "OmniModeOn",
                                           "MonoOperation",
                                           "PolyOperation"};
    // The argument can reach 255, beyond the table. Callers get an empty string then, never null,
    // and the pointer stays valid because the texts are literals.
    return controller < 128 ? names[controller] : "";
}

} // namespace general
