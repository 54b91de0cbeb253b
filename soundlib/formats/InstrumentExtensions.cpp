/*
 * Reads and writes instrument settings as tagged fields: a 32-bit code, a 16-bit size and the
 * value. Both directions look codes up in one table, which gives the field's kind, its width and,
 * for plain numbers, a getter and a setter. The song form has one header followed by a value for
 * every instrument slot; the single form has a header and value per field for one instrument.
 * Fields that are unknown or refused are stepped over by their size. An envelope's point count has
 * to come before its ticks and values, because it sizes the list they fill.
 */
#include "soundlib/formats/InstrumentExtensions.h"

#include "common/BinaryIO.h"
#include "common/FileCursor.h"
#include "soundlib/model/Instrument.h"
#include "soundlib/Sndfile.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <span>
#include <type_traits>

namespace InstrumentExtensions
{
namespace
{

// A new kind needs its own case in WriteValue and in ReadField. Without one it would be written as
// zeros and read as a sample map.
enum class FieldKind : uint8_t
{
    Integer,    // a plain little-endian number of at most `width` bytes
    Resampling, // only modes 0..4 are taken
    PointCount,
    PointTicks,
    PointValues,
    LockWhole, // pitch/tempo lock in whole beats per minute
    LockFraction,
    NoteMap,
    Name,
    FileName,
    SampleMap,
};

using Getter = uint32_t (*)(const Instrument &);
using Setter = void (*)(Instrument &, uint32_t);

// One row for each code. Integer rows need both functions, as ReadInteger calls `set` without a
// test; the resampling row has just a getter, and the other kinds have neither.
struct FieldInfo
{
    uint32_t code;
    FieldKind kind;
    uint8_t width; // bytes the writers use; the most an integer field accepts
    int envelope;  // 0 volume, 1 panning, 2 pitch (envelope fields only)
    Getter get;
    Setter set;
};

// Goes through the unsigned type of the same width, so a negative value is not sign-extended: -1
// in an int8_t gives 0xFF, not 0xFFFFFFFF.
template <typename T>
uint32_t Bits(T value)
{
    return static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(value));
}

// The reverse of Bits: the value is cut to the member's width, so 0xFF becomes -1 in an int8_t.
template <typename T>
void AssignBits(T &target, uint32_t value)
{
    target = static_cast<T>(static_cast<std::make_unsigned_t<T>>(value));
}

// A macro, because the member's name has to appear in both lambdas. They capture nothing and so
// convert to the plain function pointers of FieldInfo.
#define ZIK_INTEGER_FIELD(text, width, member)                                                                         \
    FieldInfo                                                                                                          \
    {                                                                                                                  \
        ExtensionCode(text), FieldKind::Integer, width, 0,                                                             \
            [](const Instrument &ins) -> uint32_t { return Bits(ins.member); },                                        \
            [](Instrument &ins, uint32_t value) { AssignBits(ins.member, value); }                                     \
    }
#define ZIK_SPECIAL_FIELD(text, kind, width, envelope)                                                                 \
    FieldInfo                                                                                                          \
    {                                                                                                                  \
        ExtensionCode(text), FieldKind::kind, width, envelope, nullptr, nullptr                                        \
    }

// clang-format off
const std::array kFields{
    ZIK_INTEGER_FIELD("VR..", 2, m_VolumeRamping),
    ZIK_INTEGER_FIELD("MiP.", 1, m_MixPlugin),
    ZIK_INTEGER_FIELD("MC..", 1, m_MidiChannel),
    ZIK_INTEGER_FIELD("MP..", 1, m_MidiProgram),
    ZIK_INTEGER_FIELD("MB..", 2, m_MidiBank),
    FieldInfo{ExtensionCode("R..."), FieldKind::Resampling, 1, 0,
              [](const Instrument &ins) -> uint32_t { return ins.m_ResamplingMode; }, nullptr},
    ZIK_INTEGER_FIELD("PVEH", 1, m_PluginVelocityHandling),
    ZIK_INTEGER_FIELD("PVOH", 1, m_PluginVolumeHandling),
    ZIK_INTEGER_FIELD("FO..", 4, m_FadeOut),
    ZIK_INTEGER_FIELD("MPWD", 1, m_MidiPitchWheelDepth),
    ZIK_INTEGER_FIELD("P...", 4, m_Panning),
    ZIK_INTEGER_FIELD("CS..", 1, m_CutoffRandomVariation),
    ZIK_INTEGER_FIELD("RS..", 1, m_ResonanceRandomVariation),
    ZIK_INTEGER_FIELD("FM..", 1, m_FilterMode),
    ZIK_SPECIAL_FIELD("PTTL", LockWhole, 2, 0),
    ZIK_SPECIAL_FIELD("FTTP", LockFraction, 2, 0), // stored as the bytes "PTTF"
    ZIK_SPECIAL_FIELD("VE..", PointCount, 4, 0),
    ZIK_SPECIAL_FIELD("VP[.", PointTicks, 2, 0),
    ZIK_SPECIAL_FIELD("VE[.", PointValues, 1, 0),
    ZIK_SPECIAL_FIELD("PE..", PointCount, 4, 1),
    ZIK_SPECIAL_FIELD("PP[.", PointTicks, 2, 1),
    ZIK_SPECIAL_FIELD("PE[.", PointValues, 1, 1),
    ZIK_SPECIAL_FIELD("PiE.", PointCount, 4, 2),
    ZIK_SPECIAL_FIELD("PiP[", PointTicks, 2, 2),
    ZIK_SPECIAL_FIELD("PiE[", PointValues, 1, 2),
    ZIK_INTEGER_FIELD("VERN", 1, m_VolumeEnvelope.m_ReleaseNode),
    ZIK_INTEGER_FIELD("AERN", 1, m_PanningEnvelope.m_ReleaseNode),
    ZIK_INTEGER_FIELD("PERN", 1, m_PitchEnvelope.m_ReleaseNode),
    ZIK_INTEGER_FIELD("VFLG", 1, m_VolumeEnvelope.m_Flags),
    ZIK_INTEGER_FIELD("AFLG", 1, m_PanningEnvelope.m_Flags),
    ZIK_INTEGER_FIELD("PFLG", 1, m_PitchEnvelope.m_Flags),
    // Written by older versions only.
    ZIK_INTEGER_FIELD("GV..", 4, m_GlobalVolume),
    ZIK_INTEGER_FIELD("NNA.", 1, m_NewNoteAction),
    ZIK_INTEGER_FIELD("DCT.", 1, m_DuplicateCheckType),
    ZIK_INTEGER_FIELD("DNA.", 1, m_DuplicateCheckAction),
    ZIK_INTEGER_FIELD("PS..", 1, m_PanningRandomVariation),
    ZIK_INTEGER_FIELD("VS..", 1, m_VolumeRandomVariation),
    ZIK_INTEGER_FIELD("IFC.", 1, m_FilterCutoff),
    ZIK_INTEGER_FIELD("IFR.", 1, m_FilterResonance),
    ZIK_INTEGER_FIELD("PPS.", 1, m_PitchPanSeparation),
    ZIK_INTEGER_FIELD("PPC.", 1, m_PitchPanCentre),
    ZIK_INTEGER_FIELD("VLS.", 1, m_VolumeEnvelope.m_LoopStart),
    ZIK_INTEGER_FIELD("VLE.", 1, m_VolumeEnvelope.m_LoopEnd),
    ZIK_INTEGER_FIELD("VSB.", 1, m_VolumeEnvelope.m_SustainStart),
    ZIK_INTEGER_FIELD("VSE.", 1, m_VolumeEnvelope.m_SustainEnd),
    ZIK_INTEGER_FIELD("PLS.", 1, m_PanningEnvelope.m_LoopStart),
    ZIK_INTEGER_FIELD("PLE.", 1, m_PanningEnvelope.m_LoopEnd),
    ZIK_INTEGER_FIELD("PSB.", 1, m_PanningEnvelope.m_SustainStart),
    ZIK_INTEGER_FIELD("PSE.", 1, m_PanningEnvelope.m_SustainEnd),
    ZIK_INTEGER_FIELD("PiLS", 1, m_PitchEnvelope.m_LoopStart),
    ZIK_INTEGER_FIELD("PiLE", 1, m_PitchEnvelope.m_LoopEnd),
    ZIK_INTEGER_FIELD("PiSB", 1, m_PitchEnvelope.m_SustainStart),
    ZIK_INTEGER_FIELD("PiSE", 1, m_PitchEnvelope.m_SustainEnd),
    ZIK_INTEGER_FIELD("dF..", 1, m_Flags),
    ZIK_SPECIAL_FIELD("NM[.", NoteMap, 128, 0),
    ZIK_SPECIAL_FIELD("n[..", Name, 32, 0),
    ZIK_SPECIAL_FIELD("fn[.", FileName, 32, 0),
    ZIK_SPECIAL_FIELD("K[..", SampleMap, 0, 0),
};
// clang-format on

#undef ZIK_INTEGER_FIELD
#undef ZIK_SPECIAL_FIELD

constexpr uint32_t kSampleMapCode = ExtensionCode("K[..");
// This field's setter only parks the byte in m_Flags. ConvertOldFlags has to follow for each
// instrument that took it.
constexpr uint32_t kOldFlagsCode = ExtensionCode("dF..");
constexpr uint32_t kLockWholeCode = ExtensionCode("PTTL");
constexpr uint32_t kLockFractionCode = ExtensionCode("FTTP");
// Bounds the resize in ReadField, so a damaged count of four billion makes 240 points and not a
// huge allocation.
constexpr uint32_t kMaxPointCount = 240;
constexpr uint32_t kPointsWithoutExtension = 25;

// The single form's fields in the order the instrument files write them.
constexpr std::array kSingleFormOrder{
    ExtensionCode("FO.."), ExtensionCode("P..."), ExtensionCode("VE.."), ExtensionCode("PE.."), ExtensionCode("PiE."),
    ExtensionCode("MB.."), ExtensionCode("MP.."), ExtensionCode("MC.."), ExtensionCode("VP[."), ExtensionCode("PP[."),
    ExtensionCode("PiP["), ExtensionCode("VE[."), ExtensionCode("PE[."), ExtensionCode("PiE["), ExtensionCode("MiP."),
    ExtensionCode("VR.."), ExtensionCode("R..."), ExtensionCode("CS.."), ExtensionCode("RS.."), ExtensionCode("FM.."),
    ExtensionCode("PVEH"), ExtensionCode("PVOH"), kLockWholeCode,        kLockFractionCode,     ExtensionCode("PERN"),
    ExtensionCode("AERN"), ExtensionCode("VERN"), ExtensionCode("PFLG"), ExtensionCode("AFLG"), ExtensionCode("VFLG"),
    ExtensionCode("MPWD"),
};

// Returns a pointer into the constant table, or null for a code it does not have. If a code stood
// there twice, the first row would win.
const FieldInfo *FindField(uint32_t code)
{
    const auto found =
        std::find_if(kFields.begin(), kFields.end(), [code](const FieldInfo &f) { return f.code == code; });
    return found != kFields.end() ? &*found : nullptr;
}

// Serves two purposes: its values are written for empty slots, and WriteFieldIfUsed compares the
// song's instruments with it.
const Instrument &DefaultInstrument()
{
    static const Instrument instrument;
    return instrument;
}

// Any number other than 1 or 2 gives the volume envelope. SingleFormSize relies on this, as it
// asks for an envelope even for fields that have none.
const Envelope &EnvelopeOf(const Instrument &instrument, int kind)
{
    return kind == 1   ? instrument.m_PanningEnvelope
           : kind == 2 ? instrument.m_PitchEnvelope
                       : instrument.m_VolumeEnvelope;
}

// as_const picks the overload above; without it the function would call itself. Casting the const
// away is allowed because the instrument passed in is not const.
Envelope &EnvelopeOf(Instrument &instrument, int kind)
{
    return const_cast<Envelope &>(EnvelopeOf(std::as_const(instrument), kind));
}

// The setting as the field stores it, for the comparison with a default instrument.
uint32_t FieldValue(const Instrument &instrument, const FieldInfo &field)
{
    if (field.get != nullptr)
        return field.get(instrument);
    // The lock is held in 1/10000 of a beat per minute and stored as two fields: 1255000 gives 125
    // here and 5000 as the fraction.
    if (field.kind == FieldKind::LockWhole)
        return instrument.m_PitchTempoLock / 10000;
    if (field.kind == FieldKind::LockFraction)
        return instrument.m_PitchTempoLock % 10000;
    if (field.kind == FieldKind::PointCount)
        return static_cast<uint32_t>(EnvelopeOf(instrument, field.envelope).size());
    // Lists and tables have no single number. The constant 0 equals the default's, so
    // WriteFieldIfUsed would not write them.
    return 0;
}

// A little-endian number in `size` bytes: cut when the value is wider, zero-padded when it is narrower.
void PutSized(std::ostream &out, uint32_t value, size_t size)
{
    for (size_t i = 0; i < size; i++)
    {
        // Shifting a 32-bit value by 32 or more is undefined, hence the test on i. The value
        // 0x1234 gives the byte 34 for size 1 and 34 12 00 00 for size 4.
        zik::BinaryIO::PutLE(out, static_cast<uint8_t>(i < 4 ? value >> (8 * i) : 0));
    }
}

// Writes in pieces of up to 64 bytes: 150 zeros go out as 64, 64 and 22.
void PutZeros(std::ostream &out, size_t count)
{
    static const std::array<char, 64> zeros{};
    while (count > 0)
    {
        const size_t n = std::min(count, zeros.size());
        out.write(zeros.data(), static_cast<std::streamsize>(n));
        count -= n;
    }
}

// Fills exactly `size` bytes, since in the song form all instruments share one size. Three ticks
// in a field of 10 bytes take 6, and 4 zeros follow; points that do not fit are left out.
void WritePoints(const Envelope &envelope, std::ostream &out, bool ticks, size_t size)
{
    const size_t entryBytes = ticks ? 2 : 1;
    const size_t count = std::min(envelope.size(), size / entryBytes);
    for (size_t i = 0; i < count; i++)
    {
        if (ticks)
            zik::BinaryIO::PutLE(out, envelope[i].m_Tick);
        else
            zik::BinaryIO::PutLE(out, envelope[i].m_Value);
    }
    PutZeros(out, size - count * entryBytes);
}

// Whatever the kind, the value takes up `size` bytes, because readers find the next value by that
// size alone.
void WriteValue(const Instrument &instrument, const FieldInfo &field, std::ostream &out, uint16_t size)
{
    switch (field.kind)
    {
    case FieldKind::PointTicks:
        WritePoints(EnvelopeOf(instrument, field.envelope), out, true, size);
        break;
    case FieldKind::PointValues:
        WritePoints(EnvelopeOf(instrument, field.envelope), out, false, size);
        break;
    case FieldKind::Integer:
    case FieldKind::Resampling:
    case FieldKind::PointCount:
    case FieldKind::LockWhole:
    case FieldKind::LockFraction:
        PutSized(out, FieldValue(instrument, field), size);
        break;
    default:
        // The note map, names and sample map travel in the formats' own headers; nothing writes them here.
        PutZeros(out, size);
        break;
    }
}

// Only the two list kinds depend on the envelope: 40 points need 80 bytes of ticks and 40 of
// values. The tick limit is 0xFFFE, the largest even size in 16 bits, so that no tick is split.
uint16_t SingleFormSize(const Instrument &instrument, const FieldInfo &field)
{
    const size_t points = EnvelopeOf(instrument, field.envelope).size();
    if (field.kind == FieldKind::PointTicks)
        return static_cast<uint16_t>(std::min<size_t>(points * 2, 0xFFFE));
    if (field.kind == FieldKind::PointValues)
        return static_cast<uint16_t>(std::min<size_t>(points, 0xFFFF));
    return field.width;
}

// The first min(size, 4) bytes as a little-endian number; 0 when they are not all there.
uint32_t PeekNumber(const zik::FileCursor &file, size_t size, size_t maxBytes)
{
    // maxBytes must not exceed 4, the size of the buffer. The cursor does not move, so the caller
    // has to advance by the field's full size.
    const size_t n = std::min(size, maxBytes);
    uint8_t bytes[4] = {};
    if (n == 0 || file.PeekBytes(bytes, n) < n)
        return 0;
    uint32_t value = 0;
    // Runs from the last byte to the first, as the lowest comes first in the file: 34 12 builds up
    // 0x12 and then 0x1234.
    for (size_t i = n; i-- > 0;)
        value = (value << 8) | bytes[i];
    return value;
}

// Sets as many points as the envelope already has, so the count field must have been read before.
// ReadField does not advance for these kinds; the chunk takes the whole field off the file,
// including values beyond the last point.
void ReadPoints(Envelope &envelope, zik::FileCursor &file, uint16_t size, bool ticks)
{
    zik::FileCursor list = file.ReadChunk(size);
    for (EnvelopePoint &point : envelope)
    {
        if (ticks)
            point.m_Tick = list.ReadUint16LE();
        else
            point.m_Value = list.ReadUint8();
    }
}

// A narrower value is accepted and a wider one refused: one byte will do for a four-byte field,
// but not the other way round. On refusal the cursor has not moved, so the caller can skip the
// field.
bool ReadInteger(Instrument &instrument, const FieldInfo &field, uint16_t size, zik::FileCursor &file)
{
    if (size > field.width || !file.HasBytes(size))
        return false;
    field.set(instrument, PeekNumber(file, size, 4));
    file.Advance(size);
    return true;
}

// Sizes are tested before anything is read, so false again means that neither the instrument nor
// the cursor has changed. A shorter table is accepted.
bool ReadTable(Instrument &instrument, const FieldInfo &field, uint16_t size, zik::FileCursor &file)
{
    switch (field.kind)
    {
    case FieldKind::NoteMap:
    {
        if (size > Instrument::NoteCount)
            return false;
        zik::FileCursor map = file.ReadChunk(size);
        for (uint8_t &note : instrument.m_NoteMap)
            note = map.ReadUint8();
        return true;
    }
    case FieldKind::Name:
    case FieldKind::FileName:
        if (size > 32)
            return false;
        file.ReadFixedStringToBuffer(field.kind == FieldKind::Name ? instrument.m_Name : instrument.m_FileName, size);
        return true;
    default:
    {
        // Two bytes for each note. ReadSongBlock and ReadSingleField hold the sample map back, so
        // this branch serves direct calls of ReadField.
        if (size > 2 * Instrument::NoteCount)
            return false;
        zik::FileCursor map = file.ReadChunk(size);
        for (uint16_t &sample : instrument.m_SampleMap)
            sample = map.ReadUint16LE();
        return true;
    }
    }
}

} // namespace

// With a code it writes the bare value, as the header is shared by all instruments and comes from
// WriteFieldForAll. An unknown code still yields `size` zeros, which keeps the layout intact. With
// kAllFields, `size` is ignored and the complete single form is written, headers included.
void WriteField(const Instrument &instrument, std::ostream &out, uint32_t code, uint16_t size)
{
    if (code != kAllFields)
    {
        if (const FieldInfo *field = FindField(code))
            WriteValue(instrument, *field, out, size);
        else
            PutZeros(out, size);
        return;
    }
    for (uint32_t fieldCode : kSingleFormOrder)
    {
        // The lookup is not tested for null, so each code in kSingleFormOrder needs a row in
        // kFields.
        const FieldInfo &field = *FindField(fieldCode);
        const uint16_t fieldSize = SingleFormSize(instrument, field);
        zik::BinaryIO::PutLE(out, fieldCode);
        zik::BinaryIO::PutLE(out, fieldSize);
        WriteValue(instrument, field, out, fieldSize);
    }
}

// `size` is that of one value: three instruments with size 2 make 6 bytes of header and 6 of
// values. Empty slots get the default's value, because readers assign values by position.
void WriteFieldForAll(const CSoundFile &song, uint32_t code, uint16_t size, uint16_t numInstruments, std::ostream &out)
{
    zik::BinaryIO::PutLE(out, code);
    zik::BinaryIO::PutLE(out, size);
    for (uint16_t slot = 1; slot <= numInstruments; slot++)
    {
        const Instrument *instrument = slot < kMaxInstruments ? song.m_Instruments[slot] : nullptr;
        WriteField(instrument != nullptr ? *instrument : DefaultInstrument(), out, code, size);
    }
}

// One instrument that differs from the default is enough to write the field for all of them;
// otherwise it is left out. The test covers every slot from 1 up, not just the first
// numInstruments.
void WriteFieldIfUsed(const CSoundFile &song, uint32_t code, uint16_t numInstruments, std::ostream &out)
{
    const FieldInfo *field = FindField(code);
    if (field == nullptr)
        return;
    const uint32_t defaultValue = FieldValue(DefaultInstrument(), *field);
    const bool used =
        std::any_of(song.m_Instruments.begin() + 1, song.m_Instruments.end(),
                    [&](const Instrument *ins) { return ins != nullptr && FieldValue(*ins, *field) != defaultValue; });
    if (used)
        WriteFieldForAll(song, code, field->width, numInstruments, out);
}

namespace
{

// Envelopes of more than the IT header's 25 points, and release nodes, exist in native songs only.
void WriteEnvelopeFields(const CSoundFile &song, uint16_t numInstruments, std::ostream &out)
{
    // Rows follow the numbering of EnvelopeOf, volume, panning, pitch, and so do the release
    // codes. Within a row come count, ticks and values.
    static constexpr std::array<std::array<uint32_t, 3>, 3> listCodes{{
        {ExtensionCode("VE.."), ExtensionCode("VP[."), ExtensionCode("VE[.")},
        {ExtensionCode("PE.."), ExtensionCode("PP[."), ExtensionCode("PE[.")},
        {ExtensionCode("PiE."), ExtensionCode("PiP["), ExtensionCode("PiE[")},
    }};
    static constexpr std::array<uint32_t, 3> releaseCodes{ExtensionCode("VERN"), ExtensionCode("AERN"),
                                                          ExtensionCode("PERN")};
    std::array<size_t, 3> largest{};
    std::array<bool, 3> hasReleaseNode{};
    // The lists have one size for all instruments, so the longest envelope of each kind must be
    // known before anything is written.
    for (uint16_t slot = 1; slot <= numInstruments && slot < kMaxInstruments; slot++)
    {
        const Instrument *instrument = song.m_Instruments[slot];
        if (instrument == nullptr)
            continue;
        for (int kind = 0; kind < 3; kind++)
        {
            const Envelope &envelope = EnvelopeOf(*instrument, kind);
            largest[kind] = std::max(largest[kind], envelope.size());
            hasReleaseNode[kind] = hasReleaseNode[kind] || envelope.m_ReleaseNode != Envelope::NoReleaseNode;
        }
    }
    for (int kind = 0; kind < 3; kind++)
    {
        // Up to 25 points the IT header holds the envelope. If one instrument has 40, every
        // instrument gets a 4-byte count, 80 bytes of ticks and 40 of values, with zeros behind
        // the shorter envelopes.
        if (largest[kind] <= kPointsWithoutExtension)
            continue;
        // Twice 0x7FFF is 65534, so the size of the ticks still fits 16 bits.
        const size_t points = std::min<size_t>(largest[kind], 0x7FFF);
        // The count goes first, as ReadPoints fills only the points that exist by then.
        WriteFieldForAll(song, listCodes[kind][0], 4, numInstruments, out);
        WriteFieldForAll(song, listCodes[kind][1], static_cast<uint16_t>(points * 2), numInstruments, out);
        WriteFieldForAll(song, listCodes[kind][2], static_cast<uint16_t>(points), numInstruments, out);
    }
    // Release nodes do not depend on the number of points, so a short envelope that has one gets
    // its field as well.
    for (int kind = 0; kind < 3; kind++)
    {
        if (hasReleaseNode[kind])
            WriteFieldForAll(song, releaseCodes[kind], 1, numInstruments, out);
    }
}

} // namespace

// Stores neither the number of instruments nor an end mark. ReadSongBlock takes the count from the
// song, so numInstruments must match what the reader will have by then, and it finds the end from
// the code that follows.
void WriteSongBlock(const CSoundFile &song, uint16_t numInstruments, std::ostream &out)
{
    out.write("XKIZ", 4);
    if (numInstruments == 0)
        return;
    static constexpr std::array allFormats{ExtensionCode("VR.."), ExtensionCode("MiP."), ExtensionCode("MC.."),
                                           ExtensionCode("MP.."), ExtensionCode("MB.."), ExtensionCode("R..."),
                                           ExtensionCode("PVEH"), ExtensionCode("PVOH")};
    static constexpr std::array notForXM{ExtensionCode("FO.."), ExtensionCode("MPWD"), ExtensionCode("P..."),
                                         ExtensionCode("CS.."), ExtensionCode("RS.."), ExtensionCode("FM..")};
    for (uint32_t code : allFormats)
        WriteFieldIfUsed(song, code, numInstruments, out);
    if (song.GetType() != MOD_TYPE_XM)
    {
        for (uint32_t code : notForXM)
            WriteFieldIfUsed(song, code, numInstruments, out);
        // The two lock fields are written together. Tested one by one, a lock of 1250000 would
        // lose its second field, as its fraction is 0 like that of an instrument without a lock.
        const bool hasLock = std::any_of(song.m_Instruments.begin() + 1, song.m_Instruments.end(),
                                         [](const Instrument *ins) { return ins != nullptr && ins->m_PitchTempoLock; });
        if (hasLock)
        {
            WriteFieldForAll(song, kLockWholeCode, 2, numInstruments, out);
            WriteFieldForAll(song, kLockFractionCode, 2, numInstruments, out);
        }
    }
    if (song.GetType() == MOD_TYPE_NATIVE)
        WriteEnvelopeFields(song, numInstruments, out);
}

// True means that the cursor has passed the field; false means that it has not moved and the
// caller must skip `size` bytes. Both block readers rely on this.
bool ReadField(Instrument &instrument, uint32_t code, uint16_t size, zik::FileCursor &file)
{
    const FieldInfo *field = FindField(code);
    if (field == nullptr)
        return false;
    const bool complete = file.HasBytes(size);
    switch (field->kind)
    {
    case FieldKind::Integer:
        return ReadInteger(instrument, *field, size, file);
    case FieldKind::Resampling:
    {
        // A field that is empty or cut off sets mode 0, whereas a complete one with a mode above 4
        // leaves the instrument's mode as it was.
        const uint32_t mode = complete ? PeekNumber(file, size, 4) : 0;
        if (!complete || size == 0)
            instrument.m_ResamplingMode = 0;
        else if (mode <= 4)
            instrument.m_ResamplingMode = static_cast<uint8_t>(mode);
        break;
    }
    case FieldKind::PointCount:
    {
        // PeekNumber gives 0 for a field that is cut off, which empties the envelope.
        const uint32_t count = std::min(PeekNumber(file, size, 4), kMaxPointCount);
        EnvelopeOf(instrument, field->envelope).resize(count);
        break;
    }
    case FieldKind::PointTicks:
    case FieldKind::PointValues:
        ReadPoints(EnvelopeOf(instrument, field->envelope), file, size, field->kind == FieldKind::PointTicks);
        return true;
    case FieldKind::LockWhole:
        // Each lock field replaces its own part of the number, so they may come in either order: a
        // whole part of 125 on a stored 5000 gives 1255000.
        instrument.m_PitchTempoLock = instrument.m_PitchTempoLock % 10000 + PeekNumber(file, size, 2) * 10000;
        break;
    case FieldKind::LockFraction:
        // The remainder keeps a large fraction out of the whole part: 12345 counts as 2345.
        instrument.m_PitchTempoLock = instrument.m_PitchTempoLock / 10000 * 10000 + PeekNumber(file, size, 2) % 10000;
        break;
    default:
        return ReadTable(instrument, *field, size, file);
    }
    // Bytes beyond the part a field uses are never taken for the next value.
    file.Advance(size);
    return true;
}

// Spreads one byte over three envelopes: bits 0 to 2 are on, sustain and loop for volume, 3 to 5
// the same for panning, 6 and 7 on and sustain for pitch. The byte 0x0D, bits 0, 2 and 3, turns on
// a looped volume envelope and the panning envelope.
void ConvertOldFlags(Instrument &instrument)
{
    const uint8_t flags = instrument.m_Flags;
    const auto bit = [flags](int n, uint8_t envelopeFlag) { return (flags >> n) & 1 ? envelopeFlag : uint8_t(0); };
    // These flags are cleared before the new ones are set, so the byte replaces them and does not
    // add to them. Carry has no bit in the byte and ends up off; flags outside this mask are kept,
    // except Filter on the pitch envelope.
    const uint8_t envelopeBits = EnvelopeFlag::On | EnvelopeFlag::Sustain | EnvelopeFlag::Loop | EnvelopeFlag::Carry;
    Envelope &volume = instrument.m_VolumeEnvelope;
    volume.m_Flags = static_cast<uint8_t>((volume.m_Flags & ~envelopeBits) | bit(0, EnvelopeFlag::On) |
                                          bit(1, EnvelopeFlag::Sustain) | bit(2, EnvelopeFlag::Loop));
    Envelope &panning = instrument.m_PanningEnvelope;
    panning.m_Flags = static_cast<uint8_t>((panning.m_Flags & ~envelopeBits) | bit(3, EnvelopeFlag::On) |
                                           bit(4, EnvelopeFlag::Sustain) | bit(5, EnvelopeFlag::Loop));
    Envelope &pitch = instrument.m_PitchEnvelope;
    pitch.m_Flags = static_cast<uint8_t>((pitch.m_Flags & ~(envelopeBits | EnvelopeFlag::Filter)) |
                                         bit(6, EnvelopeFlag::On) | bit(7, EnvelopeFlag::Sustain));
    // The old byte was only parked here; left in place it would be taken for the instrument's own
    // flags.
    instrument.m_Flags = 0;
}

namespace
{

// With no end mark in the block, the end shows only in what comes next: one of two known codes, or
// four bytes that do not look like a field code.
bool EndsSongBlock(uint32_t code)
{
    return code == FileOrderCode("SKIZ") || code == kNativeStreamStartCode || !IsPlausibleFieldCode(code);
}

} // namespace

// False means only that no block starts at the cursor. One that is cut short still gives true,
// with the values read up to there.
bool ReadSongBlock(CSoundFile &song, zik::FileCursor &file)
{
    if (!file.MatchMagic("XKIZ"))
        return false;
    // Six bytes are a field's header, four of code and two of size; fewer cannot start a field.
    while (file.HasBytes(6))
    {
        const uint32_t code = file.ReadUint32LE();
        if (EndsSongBlock(code))
        {
            // Steps back over the code, so that whoever reads the next part finds it in place.
            file.Seek(file.Tell() - 4);
            return true;
        }
        const uint16_t size = file.ReadUint16LE();
        const INSTRUMENTINDEX count = std::min<INSTRUMENTINDEX>(song.GetNumInstruments(), kMaxInstruments - 1);
        // The field holds one value for each instrument; fewer bytes than that were cut off with the file's end.
        if (!file.HasBytes(std::size_t(size) * count))
            zik::FileCursor::NoteShortRead();
        for (INSTRUMENTINDEX slot = 1; slot <= count; slot++)
        {
            Instrument *instrument = song.m_Instruments[slot];
            // The cursor has to move on by `size` for each slot, even an empty one or a refused
            // value. Otherwise the following instruments would get values that belong to others.
            if (instrument == nullptr || code == kSampleMapCode || !ReadField(*instrument, code, size, file))
                file.Advance(size);
            else if (code == kOldFlagsCode)
                ConvertOldFlags(*instrument);
        }
    }
    return true;
}

// The caller has already read the code, and the cursor stands on the size. Only a value that is
// cut off gives false; a field that is unknown or refused is skipped and counts as read.
bool ReadSingleField(Instrument &instrument, uint32_t code, zik::FileCursor &file)
{
    const uint16_t size = file.ReadUint16LE();
    if (!file.HasBytes(size))
    {
        zik::FileCursor::NoteShortRead();
        return false;
    }
    if (code != kSampleMapCode && ReadField(instrument, code, size, file))
    {
        if (code == kOldFlagsCode)
            ConvertOldFlags(instrument);
    }
    else
    {
        file.Advance(size);
    }
    return true;
}

void ReadBlock(Instrument &instrument, zik::FileCursor &file)
{
    if (!file.MatchMagic("XKIZ"))
        return;
    // Seven bytes are a header and at least one byte of value, so a field with an empty value at
    // the very end is not looked at. Unlike the song form, this loop tests no end codes and goes
    // on until the data runs out.
    while (file.HasBytes(7))
    {
        const uint32_t code = file.ReadUint32LE();
        if (!ReadSingleField(instrument, code, file))
            return;
    }
}

} // namespace InstrumentExtensions
