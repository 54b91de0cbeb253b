#pragma once

// The fixed sample and instrument records of S3M and XM files (and of the S3I and XI files that reuse them), and
// their conversions to and from the song's samples and instruments. All numbers are little-endian; the records
// are read and written as raw bytes, so they are packed and the host must be little-endian.

#include "soundlib/model/Envelope.h"
#include "soundlib/model/ModType.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class Sample;
struct Instrument;

static_assert(std::endian::native == std::endian::little, "file records are stored in the host's byte order");

#pragma pack(push, 1)

struct S3MSampleHeader
{
    enum Type : uint8_t
    {
        Empty = 0,
        PCM = 1,
        OPLMelodic = 2, // AdLib instrument; 3 and above are AdLib drums nobody plays
    };
    enum Flags : uint8_t
    {
        Loop = 0x1,
        Stereo = 0x2,
        SixteenBit = 0x4,
    };
    static constexpr uint8_t PackADPCM = 4;

    uint8_t type;
    char fileName[12];
    uint8_t dataPointerHigh; // parapointer: high byte here, low 16 bits next; the offset is the value x 16
    uint16_t dataPointerLow;
    uint32_t length; // frames; for OPL instruments this and the next two fields hold the 12 patch bytes
    uint32_t loopStart;
    uint32_t loopEnd;
    uint8_t volume; // 0..64
    uint8_t reserved1;
    uint8_t pack;
    uint8_t flags;
    uint32_t c5Rate;
    uint8_t reserved2[12];
    char name[28];
    char magic[4]; // "SCRS" for PCM and empty samples, "SCRI" for OPL instruments

    uint32_t DataOffset() const { return ((uint32_t(dataPointerHigh) << 16) | dataPointerLow) * 16u; }
    // Offsets beyond the 24-bit parapointer's reach (256 MiB) are the writer's problem to avoid.
    void SetDataOffset(uint32_t offset)
    {
        const uint32_t para = offset / 16;
        dataPointerHigh = static_cast<uint8_t>(para >> 16);
        dataPointerLow = static_cast<uint16_t>(para);
    }

    // Sets up the sample from the header; the PCM data's format (16-bit, stereo) is the data reader's.
    void ConvertToSample(Sample &sample) const;
    // Fills a zeroed header from the sample; returns the number of PCM frames to write (0 for OPL and empty).
    uint32_t ConvertFromSample(const Sample &sample);
};
static_assert(sizeof(S3MSampleHeader) == 80);

struct XMSampleHeader
{
    enum Type : uint8_t
    {
        LoopMask = 0x03, // 0 none, 1 forward, 2 ping-pong (3 reads as ping-pong too)
        ForwardLoop = 0x01,
        PingPongLoop = 0x02,
        SixteenBit = 0x10,
        Stereo = 0x20,
    };

    uint32_t length; // bytes
    uint32_t loopStart;
    uint32_t loopLength;
    uint8_t volume;
    int8_t finetune; // 1/128 semitone
    uint8_t type;
    uint8_t panning;
    int8_t relativeNote;
    uint8_t reserved; // the packing marker of some writers
    char name[22];

    void ConvertToSample(Sample &sample) const;
    void ConvertFromSample(const Sample &sample, MODTYPE fromType, bool compatibilityExport);
};
static_assert(sizeof(XMSampleHeader) == 40);

struct XMEnvelopePoint
{
    uint16_t tick;
    uint16_t value;
};

// The part of an XM instrument header after the sample header size; shared with XI files.
struct XMInstrument
{
    enum EnvelopeFlags : uint8_t
    {
        EnvOn = 0x1,
        EnvSustain = 0x2,
        EnvLoop = 0x4,
    };
    enum EnvelopeKind
    {
        Volume = 0,
        Panning = 1,
    };
    static constexpr std::size_t MaxEnvelopePoints = 12;
    static constexpr std::size_t NoteCount = 96; // XM note n is the instrument's note n + 12

    uint8_t sampleMap[NoteCount]; // index into the instrument's own samples
    XMEnvelopePoint volumeEnvelope[MaxEnvelopePoints];
    XMEnvelopePoint panningEnvelope[MaxEnvelopePoints];
    uint8_t volumePoints;
    uint8_t panningPoints;
    uint8_t volumeSustain;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panningSustain;
    uint8_t panningLoopStart;
    uint8_t panningLoopEnd;
    uint8_t volumeFlags;
    uint8_t panningFlags;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t volumeFadeOut;
    uint8_t midiEnabled;
    uint8_t midiChannel;  // 0..15
    uint16_t midiProgram; // 0..127
    uint16_t pitchWheelRange;
    uint8_t muteComputer;
    uint8_t reserved[15];

    // Returns the number of samples the instrument uses (at most 32, or 16 for the compatibility export).
    uint32_t ConvertFromInstrument(const Instrument &instrument, bool compatibilityExport);
    // The notes 13..108 get the raw sample map entries: indices the caller turns into sample numbers.
    void ConvertToInstrument(Instrument &instrument) const;

    void ExportEnvelope(const Envelope &envelope, EnvelopeKind kind);
    void ImportEnvelope(Envelope &envelope, EnvelopeKind kind) const;
    // Copies the sample's auto-vibrato; songs of other types count the sweep the other way round.
    void SetAutoVibrato(const Sample &sample, MODTYPE fromType);
};
static_assert(sizeof(XMInstrument) == 230);

struct XMInstrumentHeader
{
    uint32_t size; // of the header, the writer's to set
    char name[22]; // space-padded
    uint8_t type;  // some writers keep the MIDI program here
    uint16_t numSamples;
    uint32_t sampleHeaderSize;
    XMInstrument instrument;

    uint32_t ConvertFromInstrument(const Instrument &source, bool compatibilityExport);
    void ConvertToInstrument(Instrument &target) const;
    // The sample slots an instrument uses, in the order of its notes 13..108, without repeats, at most 32 (16 for
    // the compatibility export).
    static std::vector<uint16_t> CollectSamples(const Instrument &source, bool compatibilityExport);
    void SetAutoVibrato(const Sample &sample, MODTYPE fromType) { instrument.SetAutoVibrato(sample, fromType); }
};
static_assert(sizeof(XMInstrumentHeader) == 263);

struct XIInstrumentHeader
{
    char signature[21]; // "Extended Instrument: "
    char name[22];
    uint8_t eof; // 0x1A
    char trackerName[20];
    uint16_t version;
    XMInstrument instrument;
    uint16_t numSamples;

    void ConvertToInstrument(Instrument &target) const;
};
static_assert(sizeof(XIInstrumentHeader) == 298);

#pragma pack(pop)
