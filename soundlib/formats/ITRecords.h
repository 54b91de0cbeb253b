#pragma once

// The fixed records of IT files (and of the native format, which shares them): envelopes, instruments (with the
// pre-2.0 layout and the native extension for sample numbers above 255), sample headers and edit-history
// entries, each with its conversion to and from the song's own records. All numbers are little-endian.
//
//   ITSampleHeader header;
//   if(file.ReadStruct80(header) && header.ConvertToSong(sample) != 0 &&
//   file.Seek(header.samplepointer))
//       header.GetSampleCodec(fileHeader.cwtv).ReadSample(sample, file);

#include "soundlib/model/ModType.h"
#include "soundlib/codec/SampleCodec.h"
#include "soundlib/formats/PackedInts.h"

#include <cstdint>

class CSoundFile;
class Envelope;
class Sample;
struct Instrument;
struct FileHistory;

// 82 bytes.
struct ITEnvelope
{
    enum Flags : uint8_t
    {
        On = 0x01,
        Loop = 0x02,
        Sustain = 0x04,
        Carry = 0x08,
        Filter = 0x80, // pitch envelope only: it drives the filter
    };
    static constexpr uint8_t MaxNodes = 25;

    struct Node
    {
        int8_t value;
        uint16le tick;
    };

    uint8_t flags;
    uint8_t num; // node count
    uint8_t lpb; // loop start and end nodes
    uint8_t lpe;
    uint8_t slb; // sustain loop start and end nodes
    uint8_t sle;
    Node data[MaxNodes];
    uint8_t reserved;

    // Values are stored minus `offset` (0 for volume, 32 for panning and pitch); an envelope without points is
    // written as two flat nodes at defaultValue.
    void ConvertToIT(const Envelope &envelope, uint8_t offset, uint8_t defaultValue);
    // At most maxPoints points (25 for IT songs, 240 for native ones; nodes beyond 25 stay zero for the
    // instrument extension block to fill).
    void ConvertToSong(Envelope &envelope, uint8_t offset, uint8_t maxPoints) const;
};

// 554 bytes.
struct ITInstrumentHeader
{
    static constexpr uint16_t TrackerVersion = 0x5130;

    char id[4]; // "IMPI"
    char filename[13];
    uint8_t nna; // new note action
    uint8_t dct; // duplicate check type
    uint8_t dca; // duplicate check action
    uint16le fadeout;
    int8_t pps;  // pitch-pan separation
    uint8_t ppc; // pitch-pan centre
    uint8_t gbv; // global volume 0..128
    uint8_t dfp; // default pan 0..64; bit 7 set: not used
    uint8_t rv;  // random volume variation
    uint8_t rp;  // random pan variation
    uint16le trkvers;
    uint8_t nos; // samples used
    uint8_t reserved1;
    char name[26];
    uint8_t ifc; // filter cutoff
    uint8_t ifr; // filter resonance
    uint8_t mch; // MIDI channel; 128 + n: mix plug-in n
    uint8_t mpr; // MIDI program, 0-based, 0xFF none
    uint8_t mbank[2];
    uint8_t keyboard[240]; // per note: note, sample number (low byte)
    ITEnvelope volenv;
    ITEnvelope panenv;
    ITEnvelope pitchenv;
    char dummy[4]; // "XKIZ" when the native extension follows

    // Returns 554. In a compatibility export nothing the original tracker would misread is written.
    uint32_t ConvertToIT(const Instrument &instrument, bool compatibilityExport, const CSoundFile &song);
    // Returns 554, or 0 (and the instrument unchanged) when the magic is not "IMPI".
    uint32_t ConvertToSong(Instrument &instrument, MODTYPE type) const;
};

// 674 bytes: the native form, with the high bytes of the sample numbers of the note map.
struct ITInstrumentHeaderEx
{
    ITInstrumentHeader iti;
    uint8_t keyboardhi[120];

    // Returns 674 when a sample number above 255 needs the extension, else 554 (only that much to be written).
    uint32_t ConvertToIT(const Instrument &instrument, bool compatibilityExport, const CSoundFile &song);
    static bool HasExtensionMagic(const char (&dummy)[4]);
};

// 554 bytes: instruments of files whose compatible version is below 2.00.
struct ITOldInstrumentHeader
{
    char id[4]; // "IMPI"
    char filename[13];
    uint8_t reserved0;
    uint8_t flags; // volume envelope: on, loop, sustain loop
    uint8_t vls;   // loop start and end nodes
    uint8_t vle;
    uint8_t sls; // sustain start and end nodes
    uint8_t sle;
    uint8_t reserved1;
    uint16le fadeout;
    uint8_t nna;
    uint8_t dnc; // duplicate note check
    uint16le trkvers;
    uint8_t nos;
    uint8_t reserved2;
    char name[26];
    uint8_t reserved3[6];
    uint8_t keyboard[240];
    uint8_t volenv[200]; // the tracker's precomputed volume curve
    uint8_t nodes[50];   // 25 pairs of tick, value; tick 255 ends the list

    void ConvertToSong(Instrument &instrument) const;
};

// 80 bytes.
struct ITSampleHeader
{
    enum Flags : uint8_t
    {
        SampleData = 0x01,
        Sample16Bit = 0x02,
        SampleStereo = 0x04,
        SampleCompressed = 0x08,
        SampleLoop = 0x10,
        SampleSustainLoop = 0x20,
        SamplePingPong = 0x40,
        SamplePingPongSustain = 0x80,
    };
    enum Conversion : uint8_t
    {
        ConvSigned = 0x01,
        ConvBigEndian = 0x02,
        ConvDelta = 0x04, // with compression: IT 2.15 compression
        ConvPTM8To16 = 0x08,
        ConvOPL = 64,       // the data is a 12-byte OPL patch
        ConvExternal = 128, // the data is the path of an external sample file
        ConvADPCM = 0xFF,   // on an 8-bit sample: 4-bit ADPCM
    };

    char id[4]; // "IMPS"
    char filename[13];
    uint8_t gvl; // global volume 0..64
    uint8_t flags;
    uint8_t vol; // default volume 0..64
    char name[26];
    uint8_t cvt;
    uint8_t dfp; // default pan 0..64; bit 7 set: used
    uint32le length;
    uint32le loopbegin;
    uint32le loopend;
    uint32le C5Speed;
    uint32le susloopbegin;
    uint32le susloopend;
    uint32le samplepointer; // file offset of the data
    uint8_t vis;            // auto-vibrato rate
    uint8_t vid;            // auto-vibrato depth
    uint8_t vir;            // auto-vibrato sweep
    uint8_t vit;            // auto-vibrato type

    // compress marks the data as IT-compressed (compressIT215: in the 2.15 form); allowExternal lets a sample
    // kept in an external file be stored as its path.
    void ConvertToIT(const Sample &sample, MODTYPE type, bool compress, bool compressIT215, bool allowExternal);
    // The file offset of the data, or 0 (and the sample unchanged) when the magic is not "IMPS". The sample's
    // width and channel flags come from the codec when its data is read.
    uint32_t ConvertToSong(Sample &sample) const;
    // How the data is stored, for a file written by tracker version cwtv (stereo samples need 2.14 or later).
    SampleCodec GetSampleCodec(uint16_t cwtv) const;
};

// 8 bytes: one editing session of the file.
struct ITHistoryEntry
{
    uint16le fatdate; // day bits 0..4, month 5..8, years since 1980 9..15
    uint16le fattime; // seconds / 2 bits 0..4, minutes 5..10, hours 11..15
    uint32le runtime; // ticks of 18.2 per second

    void ConvertToSong(FileHistory &entry) const;
    // Dates outside 1980..2107 are clamped into it.
    void ConvertToIT(const FileHistory &entry);
};

// Auto-vibrato type of the song (sine, square, ramp up, ramp down, random) from the file's (sine, ramp down,
// square, random, ramp up) and back.
uint8_t ITVibratoTypeToSong(uint8_t fileType);
uint8_t SongVibratoTypeToIT(uint8_t songType);

static_assert(sizeof(ITEnvelope) == 82);
static_assert(sizeof(ITInstrumentHeader) == 554);
static_assert(sizeof(ITInstrumentHeaderEx) == 674);
static_assert(sizeof(ITOldInstrumentHeader) == 554);
static_assert(sizeof(ITSampleHeader) == 80);
static_assert(sizeof(ITHistoryEntry) == 8);
