#pragma once

// SFZ instruments: the records the reader collects opcodes into, and the conversion of a finished region into
// instrument and sample settings. The reader and writer themselves are CSoundFile members (ReadSFZInstrument,
// SaveSFZInstrument), the writer with a form that leaves its sample files staged (SaveSFZInstrumentStaged).

#include "common/FileCursor.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

class CSoundFile;
class Sample;
class Envelope;
struct Instrument;
class ReplacingFileSet;
namespace zik
{
class FilePath;
}

// The <control> section: applies to every opcode read after it.
struct SFZControl
{
    std::string defaultPath;
    int8_t octaveOffset = 0;
    int8_t noteOffset = 0;

    void Parse(std::string_view key, const std::string &value);
};

// A multi-point envelope of the "egNN_" opcodes: each point's time is the duration since the one before.
struct SFZFlexEnvelope
{
    struct Point
    {
        double time = 0.0;
        double level = 0.0;
    };

    std::vector<Point> points;
    double amplitude = 0.0; // depths: %, %, cents, cents
    double pan = 0.0;
    double pitch = 0.0;
    double cutoff = 0.0;
    uint8_t sustain = 0;

    // `key` is the opcode after "egNN_".
    void Parse(std::string_view key, const std::string &value);

    // Each envelope with a depth goes to its instrument envelope.
    void ConvertToInstrument(Instrument &instrument, const CSoundFile &song) const;
    enum class Target
    {
        Volume,
        Panning,
        Pitch,
    };
    // The points as the instrument envelope; levels become (level x scale - offset) / (1 - offset), through the
    // filter's cutoff scale when `forFilter`.
    void ConvertToEnvelope(Instrument &instrument, const CSoundFile &song, Target target, bool forFilter, double scale,
                           double offset) const;
};

// An ADSR envelope of the "ampeg_", "fileg_" and "pitcheg_" opcodes.
struct SFZEnvelope
{
    double startLevel = 0.0; // %
    double delay = 0.0;      // seconds
    double attack = 0.0;
    double hold = 0.0;
    double decay = 0.0;
    double sustainLevel = 100.0; // %
    double release = 0.0;
    double depth = 0.0; // cents

    // `key` is the opcode after the first "_".
    void Parse(std::string_view key, const std::string &value);
    // As points of the volume envelope, or of the pitch envelope (which then drives the filter when `forFilter`).
    void ConvertToInstrument(Instrument &instrument, const CSoundFile &song, SFZFlexEnvelope::Target target,
                             bool forFilter) const;
};

// One region, and the global, master and group scopes it inherits from.
struct SFZRegion
{
    enum class LoopMode : uint8_t
    {
        Unset = 0,
        Continuous = 1,
        OneShot = 2,
        Sustain = 3,
        NoLoop = 4,
    };
    enum class LoopType : uint8_t
    {
        Unset = 0,
        Forward = 1,
        Backward = 2,
        Alternate = 3,
    };
    static constexpr uint32_t MaxFrames = 0x10000000;
    static constexpr double PanUnset = -128.0;

    std::string filename; // default_path followed by the sample value
    std::string name;     // region_label
    SFZEnvelope ampEnv, filterEnv, pitchEnv;
    std::vector<SFZFlexEnvelope> flexEnvs;
    double pitchBend = 200.0;
    double pitchLfoFade = 0.0;
    double pitchLfoDepth = 0.0;
    double pitchLfoFreq = 0.0;
    double volume = 0.0;      // dB
    double amplitude = 100.0; // %
    double pan = PanUnset;
    double fineTune = 0.0; // cents
    double cutoff = 0.0;   // Hz, 0 none
    double filterRandom = 0.0;
    double resonance = 0.0; // dB, 0 none
    double loopCrossfade = 0.0;
    uint32_t filenameOffset = 0; // length of the default_path prefix
    uint32_t end = MaxFrames;
    uint32_t offset = 0;
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0; // inclusive
    LoopMode loopMode = LoopMode::Unset;
    LoopType loopType = LoopType::Unset;
    int8_t transpose = 0;
    uint8_t keyLo = 0;
    uint8_t keyHi = 127;
    uint8_t keyRoot = 60;
    uint8_t filterType = 0xFF; // 0 low-pass, 1 high-pass
    uint8_t polyphony = 255;
    bool useSampleKeyRoot = false;
    bool invertPhase = false;

    void Parse(std::string_view key, const std::string &value, const SFZControl &control);

    // Writes the region into the instrument's maps and settings and into the sample in `slot`, which holds the
    // region's sample already (loaded or generated, named, its key centre resolved).
    void Apply(CSoundFile &song, Instrument &instrument, uint16_t slot) const;
};

// A key 0..127 from a note value: a number, or a note name such as "c4", "a#3" or "bb3".
uint8_t ReadSFZNote(std::string_view value, const SFZControl &control);

// The next line (without its CR, LF or CR LF) of at most 1024 bytes; a longer line comes back in pieces. False when
// not a byte is left.
bool ReadSFZLine(zik::FileCursor &file, std::string &line);

// One instrument envelope as the "egNN_" opcodes of flex envelope `number` (1..3); `convert` turns an envelope
// value 0..64 into the level written. `tickDuration` is in seconds.
void WriteSFZEnvelope(std::ostream &out, int number, const Envelope &envelope, const char *word, double tickDuration,
                      double amount, const std::function<double(double)> &convert);

// The instrument as SaveSFZInstrument writes it, with its sample files staged in `sampleFiles` and left there: the
// caller commits them together with the SFZ file itself, so that none replaces an old file before all are written.
bool SaveSFZInstrumentStaged(const CSoundFile &song, uint16_t slot, std::ostream &out, const zik::FilePath &filename,
                             bool useFLAC, ReplacingFileSet &sampleFiles);
