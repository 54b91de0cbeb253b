#pragma once

// SoundBank: the instruments of a Downloadable Sounds file (DLS level 1 and 2, the "MLS " variant, an "XDLS"
// form, or a RIFF MIDI file that carries a DLS bank) or of a SoundFont 2 file, in one model of instruments, key
// regions and envelopes. A bank holds no sample data: each region's wave is fetched from the bank's file when it
// is copied into a song, so opening a bank only walks its chunk structure.
//
//   SoundBank bank;
//   if(bank.OpenFile(path) && !bank.instruments.empty())
//       bank.CopyInstrumentToSong(song, 1, 0, 0);
//
// Banks are hostile input like any file: every walk is bounded by the data, every count by what the file can
// hold, and every failure is a false result without a message. Runs on the GUI thread; callers that change a
// playing song hold the audio lock around the copies.

#include "common/FileCursor.h"
#include "common/Types.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CSoundFile;
struct Instrument;

namespace BankRegionFlag
{
inline constexpr uint16_t KeyGroupMask = 0x0F;     // exclusive class
inline constexpr uint16_t SampleSettings = 0x10;   // the region itself gives loop, tuning and volume
inline constexpr uint16_t PingPong = 0x20;         // the loop is ping-pong
inline constexpr uint16_t Loop = 0x40;             // looped
inline constexpr uint16_t SelfNonExclusive = 0x80; // DLS option bit 0
inline constexpr uint16_t SustainLoop = 0x100;     // loops only while the key is held
inline constexpr uint16_t GlobalZone = 0x200;      // a SoundFont instrument's global zone
} // namespace BankRegionFlag

namespace SoundBankKind
{
inline constexpr uint32_t DLS = 0x1;
inline constexpr uint32_t SF2 = 0x2;
} // namespace SoundBankKind

struct BankRegion
{
    static constexpr uint16_t NoWave = 0xFFFF;

    uint32_t loopStart = 0; // frames
    uint32_t loopEnd = 0;   // frames, exclusive
    uint16_t wave = 0;      // wave-pool index (DLS) or sample header (SoundFont)
    uint16_t envelope = 0;  // drum kits: 1-based index into the envelopes, 0 = none
    uint16_t volume = 0;    // 256 = unity; 0 while a DLS region has no "wsmp"
    uint16_t flags = 0;     // BankRegionFlag bits
    int16_t fineTune = 0;   // 1/128 semitone
    uint8_t keyLow = 0;
    uint8_t keyHigh = 0;
    uint8_t unityNote = 0;     // MIDI key at which the wave plays at its own rate; 0xFF = not given
    uint8_t scaleTuning = 100; // 100 = normal key tracking, 0 = the same pitch on every key
};

struct BankInstrument
{
    static constexpr uint32_t MaxRegions = 128;
    static constexpr uint32_t DrumKit = 0x80000000;

    uint32_t bank = 0;        // bit 31 drum kit; bank select MSB in bits 8..14, LSB in bits 0..6
    uint32_t program = 0;     // bits 0..6
    uint32_t regionCount = 0; // 0..128
    uint32_t envelope = 0;    // melodic instruments: 1-based index into the envelopes, 0 = none
    // Grows as regions are read, never beyond MaxRegions, and always holds at least regionCount entries: an
    // instrument the file only declares costs no region records.
    std::vector<BankRegion> regions;
    char name[32] = {};
    uint16_t firstBag = 0; // SoundFont preset zones
    uint16_t bagCount = 0;

    bool IsDrumKit() const { return (bank & DrumKit) != 0; }
    // MSB x 128 + LSB.
    uint32_t BankNumber() const { return ((bank >> 1) & 0x3F80) | (bank & 0x7F); }
    // The region at the index (below MaxRegions), created with its defaults when it was not there yet.
    BankRegion &RegionAt(uint32_t index);
};

// One volume envelope with the region's pan.
struct BankEnvelope
{
    uint16_t attack = 0; // units of 20 ms, 0..1000
    uint16_t decay = 0;
    uint16_t release = 0;
    uint8_t sustain = 128; // 0..128, 128 = full
    uint8_t pan = 128;     // 0..255, 128 = centre
};

struct BankSampleHeader
{
    char name[20] = {};
    uint32_t length = 0; // bytes of 16-bit data; 0 = cannot be fetched
    uint32_t loopStart = 0;
    uint32_t loopEnd = 0;
    uint32_t sampleRate = 0;
    uint8_t originalPitch = 0;  // MIDI key
    int8_t pitchCorrection = 0; // 1/128 semitone
};

// The cursors over the SoundFont "pdta" chunks that the preset conversion reads, kept for one walk.
struct SF2Hydra
{
    zik::FileCursor presetBags, presetGenerators, instruments, instrumentBags, instrumentGenerators;
};

class SoundBank
{
public:
    SoundBank() = default;
    SoundBank(const SoundBank &) = delete;
    SoundBank &operator=(const SoundBank &) = delete;

    // Whether the file is a bank this class reads; looks at the container headers only.
    static bool IsSoundBankFile(const zik::ustring &path);
    // Walks the file; waves are fetched from it again later.
    bool OpenFile(const zik::ustring &path);
    // Walks a whole file. Waves can only be fetched when the cursor comes from a file with a name.
    bool Parse(zik::FileCursor file);

    // The first instrument that matches, or null. A bank above 0x3FFF and a program above 127 match any; a
    // drum request also needs a region covering the key (key 0 or 128 and up: any first region).
    const BankInstrument *FindInstrument(bool drum, uint32_t bank, uint32_t program, uint32_t key,
                                         uint32_t *index = nullptr) const;
    // The region's wave as the file stores it: a whole DLS "wave" list, or SoundFont 16-bit frames.
    bool ReadWaveData(uint32_t instrument, uint32_t region, std::vector<uint8_t> &data, uint32_t &size) const;

    // The bank instrument (for a drum kit: its one drum region) as a song instrument with its samples.
    bool CopyInstrumentToSong(CSoundFile &song, uint16_t slot, uint32_t instrument, uint32_t drumRegion) const;
    // One region's wave as a song sample, transposed by semitones.
    bool ExtractSample(CSoundFile &song, uint16_t slot, uint32_t instrument, uint32_t region, int32_t transpose) const;
    // 0..255, 128 = centre.
    uint8_t GetRegionPanning(uint32_t instrument, uint32_t region) const;
    // Dresses the song instrument that a MIDI file created (its MIDI program, bank and drum key) with the
    // matching bank instrument.
    bool LoadMidiInstrument(CSoundFile &song, uint16_t slot, bool drum) const;

    // The bank's "INFO" texts.
    std::string name, rights, comments, author, software, subject;
    zik::ustring path;
    uint32_t wavePoolOffset = 0; // file offset just after the "wvpl" or "sdta" list type; 0 = none
    uint32_t kind = 0;           // SoundBankKind
    uint32_t waveCount = 0;      // DLS: highest linked wave-pool index + 1
    std::vector<uint32_t> poolOffsets;
    std::vector<BankInstrument> instruments;
    std::vector<BankSampleHeader> sampleHeaders;
    std::vector<BankEnvelope> envelopes;

    // The nested DLS instrument lists; exposed for the walk and its tests.
    bool ParseInstrumentChunk(BankInstrument &instrument, zik::FileCursor chunk, unsigned depth = 0);
    void ReadSF2Chunk(SF2Hydra &hydra, uint32_t id, zik::FileCursor data);
    bool ConvertSF2(SF2Hydra &hydra);

private:
    void ReadArticulation(BankInstrument &instrument, zik::FileCursor chunk, uint32_t length);
    void ReadDLSSampleInfo(BankInstrument &instrument, zik::FileCursor chunk);
    void RebuildWavePool(zik::FileCursor &file);
    void ConvertSF2Preset(SF2Hydra &hydra, BankInstrument &preset, uint64_t &budget);
    void StereoPair(CSoundFile &song, uint16_t sampleSlot, uint32_t instrument, uint32_t region, uint32_t twin) const;
    void CopyRegionSamples(CSoundFile &song, uint16_t slot, Instrument &target, uint32_t instrumentIndex,
                           const std::vector<uint32_t> &toCopy, int32_t transpose) const;
};

// A DLS wave sample chunk ("wsmp", in a region or beside a wave): unity note, fine tune, attenuation and loops.
struct WaveSampleInfo
{
    uint32_t headerSize = 0;
    uint16_t unityNote = 0;
    int16_t fineTune = 0;
    int32_t attenuation = 0;
    uint32_t options = 0;
    uint32_t loopCount = 0;
};
static_assert(sizeof(WaveSampleInfo) == 20);

struct WaveSampleLoop
{
    uint32_t size = 0;
    uint32_t type = 0;
    uint32_t start = 0;
    uint32_t length = 0;
};
static_assert(sizeof(WaveSampleLoop) == 16);
// The chunk's settings, zero where it is short, and its first loop when it has one longer than 3 frames that lies
// within the chunk.
struct WaveSampleSettings
{
    WaveSampleInfo info;
    std::optional<WaveSampleLoop> loop;
};
WaveSampleSettings ReadWaveSampleSettings(zik::FileCursor chunk);

// The region plays the key (a global zone plays none).
bool CoversKey(const BankRegion &region, uint32_t key);

// Time in 1/65536 time cents to milliseconds; 0 for 0x80000000.
int32_t TimeCentsToMilliseconds(int32_t timeCents);
// Attenuation in 1/65536 centibel-like units (x 200 per decade) to a 16.16 gain, and back.
int32_t AttenuationToGain(int32_t attenuation);
int32_t GainToAttenuation(int32_t gain);
// A DLS time (1/65536 time cents) as 0..1000 units of 20 ms.
uint16_t BankTimeUnits(int32_t timeCents);
