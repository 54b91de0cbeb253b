// The SFZ opcodes this program understands, with their ranges and defaults. Everything else (velocity layers,
// round robins, curves, effects, envelope shapes) is ignored without a word.

#include "soundlib/sfz/SFZ.h"

#include "common/NumberText.h"

#include <algorithm>
#include <cmath>

namespace
{

// Turns opcodes, one name and value text at a time, into fields of the SFZ records.
// SFZRegion::Parse stores the simple values itself and hands the names starting with "ampeg_",
// "fileg_", "pitcheg_" and "egNN_" to the envelope parsers, which cut off that prefix.
// SFZControl::Parse sets the path prefix and key offsets that later sample and note values pick
// up, so the order of opcodes in the text matters. Fields that no opcode sets keep their default
// or the value copied from an outer scope.
double Number(const std::string &value)
{
    return zik::ParseNumber<double>(value);
}

double NumberIn(const std::string &value, double lo, double hi)
{
    return std::clamp(Number(value), lo, hi);
}

// Rounded (halves away from zero) and clamped.
template <typename T>
T RoundedIn(const std::string &value, double lo, double hi)
{
    // The bounds must be whole numbers that fit T, since the clamp is what keeps the cast in
    // range. A transpose of "200" gives 127, and "-2.5" gives -3.
    return static_cast<T>(std::round(NumberIn(value, lo, hi)));
}

// A text shorter than the prefix is compared whole and so does not match.
bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// Empty text is refused, so a bare "time" without a number is not taken for a point.
bool AllDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Point indexes are taken modulo 256, so 240 to 255 can still occur and have to be refused where
// points are added.
constexpr std::size_t MaxFlexPoints = 240;
// Enough for every two-digit number, 00 to 99.
constexpr std::size_t MaxFlexEnvelopes = 100;

} // namespace

// Unreadable text gives 0, which is also a valid key, so callers cannot tell the two apart.
uint8_t ReadSFZNote(std::string_view value, const SFZControl &control)
{
    // In semitones: an octave offset of 1 with a note offset of -2 gives 10.
    const int offset = 12 * control.octaveOffset + control.noteOffset;
    if (value.empty())
        return 0;
    if (value[0] >= '0' && value[0] <= '9')
    {
        // Only the low 8 bits are kept before the offset is added. Without an offset, "130" is
        // clamped to 127, while "300" becomes 44.
        const auto note = static_cast<uint8_t>(zik::ParseNumber<uint32_t>(value));
        return static_cast<uint8_t>(std::clamp(note + offset, 0, 127));
    }
    // Semitones above c, indexed from the letter a.
    static constexpr int kSemitones[7] = {9, 11, 0, 2, 4, 5, 7}; // a .. g
    if (value.size() < 2 || value[0] < 'a' || value[0] > 'g')
        return 0;
    int key = kSemitones[value[0] - 'a'];
    std::size_t octavePos = 1;
    if (value[1] == '#')
    {
        key++;
        octavePos = 2;
    }
    else if (value[1] == 'b' || value[1] == 'B')
    {
        key--;
        octavePos = 2;
    }
    // An accidental with no octave after it, as in "c#", is not a note.
    if (octavePos >= value.size())
        return 0;
    const auto octave = static_cast<int8_t>(zik::ParseNumber<int32_t>(value.substr(octavePos)));
    // Octaves count from -1, so "c-1" is key 0. "c4" gives 0 + 12 x 5 = 60, and "bb3" gives 10 +
    // 12 x 4 = 58.
    return static_cast<uint8_t>(std::clamp(key + 12 * (octave + 1) + offset, 0, 127));
}

void SFZControl::Parse(std::string_view key, const std::string &value)
{
    if (key == "default_path")
        defaultPath = value;
    else if (key == "octave_offset")
        octaveOffset = static_cast<int8_t>(zik::ParseNumber<int32_t>(value));
    else if (key == "note_offset")
        noteOffset = static_cast<int8_t>(zik::ParseNumber<int32_t>(value));
}

void SFZEnvelope::Parse(std::string_view key, const std::string &value)
{
    // The key arrives whole, such as "ampeg_attack". Cutting it after the first underscore lets
    // all three envelope kinds share one list of names.
    const std::size_t underscore = key.find('_');
    if (underscore == std::string_view::npos)
        return;
    key = key.substr(underscore + 1);
    if (key == "start")
        startLevel = NumberIn(value, -100, 100);
    else if (key == "delay")
        delay = NumberIn(value, 0, 100);
    else if (key == "attack")
        attack = NumberIn(value, 0, 100);
    else if (key == "hold")
        hold = NumberIn(value, 0, 100);
    else if (key == "decay")
        decay = NumberIn(value, 0, 100);
    else if (key == "sustain")
        sustainLevel = NumberIn(value, -100, 100);
    else if (key == "release")
        release = NumberIn(value, 0, 100);
    else if (key == "depth")
        depth = NumberIn(value, -12000, 12000);
}

void SFZFlexEnvelope::Parse(std::string_view key, const std::string &value)
{
    const std::size_t underscore = key.find('_');
    if (underscore == std::string_view::npos)
        return;
    key = key.substr(underscore + 1);
    // Finds the field that a numbered opcode such as "time2" refers to, adding points as needed.
    // Null means that the key is not the word followed by digits, or that the index is refused.
    const auto pointValue = [&](std::string_view word) -> double * {
        if (!StartsWith(key, word) || !AllDigits(key.substr(word.size())))
            return nullptr;
        const std::size_t index = zik::ParseNumber<uint32_t>(key.substr(word.size())) % 256;
        // Points may come in any order and without a "points" opcode. On an empty envelope,
        // "time3" creates four points, and those not set stay at zero time and level.
        if (index >= points.size() && index < MaxFlexPoints)
            points.resize(index + 1);
        if (index >= points.size())
            return nullptr;
        // The pointer is used at once by the caller, since a later resize of the points could make
        // it dangle.
        return word == "time" ? &points[index].time : &points[index].level;
    };
    if (double *time = pointValue("time"))
        *time = Number(value);
    else if (double *level = pointValue("level"))
        *level = Number(value);
    else if (key == "points")
    {
        // The clamp below keeps the value within the range of the 64-bit integer before its low
        // bits are taken.
        const double count = Number(value);
        // Truncated to an integer, its low 8 bits.
        const auto bits = static_cast<uint8_t>(static_cast<int64_t>(std::clamp(count, -1e18, 1e18)));
        // "260" gives 4 points and "245" gives 240. A count below the current size drops the
        // points past it.
        points.resize(std::min<std::size_t>(bits, MaxFlexPoints));
    }
    else if (key == "sustain")
        sustain = RoundedIn<uint8_t>(value, 0, 255);
    else if (key == "amplitude" || key == "ampeg")
        amplitude = Number(value);
    else if (key == "pan")
        pan = Number(value);
    else if (key == "pitch")
        pitch = Number(value);
    else if (key == "cutoff")
        cutoff = Number(value);
}

// The reader calls this once per scope that an opcode reaches, so one under the global header is
// parsed again for the master and group copies. A repeated opcode overwrites the earlier value.
void SFZRegion::Parse(std::string_view key, const std::string &value, const SFZControl &control)
{
    const auto note = [&] { return ReadSFZNote(value, control); };
    if (key == "sample")
    {
        // Joined without adding a separator: "drums/" and "kick.wav" give "drums/kick.wav" and an
        // offset of 6. The offset lets the loader look at the sample value alone, where a leading
        // "*" means a built-in waveform.
        filename = control.defaultPath + value;
        filenameOffset = static_cast<uint32_t>(control.defaultPath.size());
    }
    else if (key == "region_label")
        name = value;
    else if (key == "lokey")
        keyLo = note();
    else if (key == "hikey")
        keyHi = note();
    else if (key == "pitch_keycenter")
    {
        // The 0 is a placeholder. NameRegionSample replaces it once the sample is loaded, with the
        // sample's own root note or 60.
        useSampleKeyRoot = value == "sample";
        keyRoot = useSampleKeyRoot ? 0 : note();
    }
    else if (key == "key")
    {
        // A later "lokey" or "hikey" can still widen the range. The flag is cleared so that an
        // inherited "sample" key centre does not override this key.
        keyLo = keyHi = keyRoot = note();
        useSampleKeyRoot = false;
    }
    else if (key == "bend_up" || key == "bendup")
        pitchBend = NumberIn(value, -9600, 9600);
    else if (key == "pitchlfo_fade")
        pitchLfoFade = NumberIn(value, 0, 100);
    else if (key == "pitchlfo_depth")
        pitchLfoDepth = NumberIn(value, -12000, 12000);
    else if (key == "pitchlfo_freq")
        pitchLfoFreq = NumberIn(value, 0, 20);
    else if (key == "volume")
        volume = NumberIn(value, -144, 6);
    else if (key == "amplitude")
        amplitude = NumberIn(value, 0, 100);
    else if (key == "pan")
        pan = NumberIn(value, -100, 100);
    else if (key == "transpose")
        transpose = RoundedIn<int8_t>(value, -127, 127);
    else if (key == "tune")
        fineTune = NumberIn(value, -100, 100);
    else if (key == "end")
        end = RoundedIn<uint32_t>(value, 0, MaxFrames);
    else if (key == "offset")
        offset = RoundedIn<uint32_t>(value, 0, MaxFrames);
    else if (key == "loop_start" || key == "loopstart")
        loopStart = RoundedIn<uint32_t>(value, 0, MaxFrames);
    else if (key == "loop_end" || key == "loopend")
        loopEnd = RoundedIn<uint32_t>(value, 0, MaxFrames);
    else if (key == "loop_crossfade")
        loopCrossfade = std::max(Number(value), 0.0);
    else if (key == "loop_mode" || key == "loopmode")
    {
        // Any other word leaves the mode as inherited.
        if (value == "loop_continuous")
            loopMode = LoopMode::Continuous;
        else if (value == "one_shot")
            loopMode = LoopMode::OneShot;
        else if (value == "loop_sustain")
            loopMode = LoopMode::Sustain;
        else if (value == "no_loop")
            loopMode = LoopMode::NoLoop;
    }
    else if (key == "loop_type" || key == "looptype")
    {
        if (value == "forward")
            loopType = LoopType::Forward;
        else if (value == "backward")
            loopType = LoopType::Backward;
        else if (value == "alternate")
            loopType = LoopType::Alternate;
    }
    else if (key == "cutoff")
        cutoff = NumberIn(value, 0, 96000);
    else if (key == "fil_random")
        filterRandom = NumberIn(value, 0, 9600);
    else if (key == "resonance")
        resonance = NumberIn(value, 0, 40);
    else if (key == "polyphony")
        polyphony = RoundedIn<uint8_t>(value, 0, 255);
    else if (key == "phase")
        invertPhase = value == "invert";
    else if (key == "fil_type" || key == "filtype")
    {
        // Filters of different steepness share one type. Other filter names leave the type
        // unchanged, which is 0xFF unless set before.
        if (value == "lpf_1p" || value == "lpf_2p" || value == "lpf_4p" || value == "lpf_6p")
            filterType = 0;
        else if (value == "hpf_1p" || value == "hpf_2p" || value == "hpf_4p" || value == "hpf_6p")
            filterType = 1;
    }
    else if (StartsWith(key, "ampeg_"))
        ampEnv.Parse(key, value);
    else if (StartsWith(key, "fileg_"))
        filterEnv.Parse(key, value);
    else if (StartsWith(key, "pitcheg_"))
        pitchEnv.Parse(key, value);
    else if (StartsWith(key, "eg"))
    {
        // "egNN_": exactly two digits.
        if (key.size() < 5 || !AllDigits(key.substr(2, 2)) || key[4] != '_')
            return;
        // "eg07_time1" selects envelope 7. The size test above covers the characters read here.
        const std::size_t index = std::size_t(key[2] - '0') * 10 + std::size_t(key[3] - '0');
        // Skipped numbers get default envelopes, whose depths are zero. The index is at most 99,
        // so the limit of 100 does not cut off the entry used next.
        if (flexEnvs.size() <= index)
            flexEnvs.resize(std::min(index + 1, MaxFlexEnvelopes));
        flexEnvs[index].Parse(key, value);
    }
}
