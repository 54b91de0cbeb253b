// The keyed form of a tuning (stream id "CTB244RTI").

#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningText.h"

#include "common/BinaryIO.h"
#include "common/Serializer.h"

#include <algorithm>

namespace
{
constexpr std::string_view kStreamId = "CTB244RTI";
// Newer writers may add entries; only versions beyond this one are noted as newer.
constexpr std::uint64_t kKnownVersion = 0x05000004;
// Further note names in a stream are ignored, not treated as an error.
constexpr std::size_t kMaxNoteNamesRead = 256;
// Deserialize accepts a first note from -300 to 300.
constexpr NOTEINDEXTYPE kMaxKeyedNoteMin = 300;

// How many items of itemSize bytes the rest of an entry can hold (the count field already read).
std::uint64_t ItemsLeft(std::istream &stream, std::istream::pos_type entryStart, std::size_t entrySize,
                        std::size_t itemSize)
{
    // With no known size or start there is nothing to measure against, so only the callers' own
    // caps and failing reads end their loops.
    if (entrySize == zik::Deserializer::UnknownSize || entryStart == std::istream::pos_type(-1))
        return UINT64_MAX;
    const auto now = stream.tellg();
    if (now == std::istream::pos_type(-1))
        return 0;
    const auto used = static_cast<std::uint64_t>(now - entryStart);
    // Counts whole items: a 22-byte entry whose count took 1 byte has 21 left, which is room for 5
    // ratios of 4 bytes. The comparison keeps the unsigned subtraction from wrapping when more
    // than the entry has been consumed.
    return used < entrySize ? (entrySize - used) / itemSize : 0;
}

void WriteNoteNames(std::ostream &stream, const std::map<NOTEINDEXTYPE, zik::ustring> &names)
{
    zik::BinaryIO::PutVarSizeLE(stream, names.size());
    for (const auto &[key, name] : names)
    {
        // The length has one byte; longer names lose whole code points only.
        const std::string utf8 = TuningText::CutUTF8(zik::EncodeUTF8(name), 255);
        zik::BinaryIO::PutLE<std::int16_t>(stream, key);
        zik::BinaryIO::PutLE<std::uint8_t>(stream, static_cast<std::uint8_t>(utf8.size()));
        stream.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
    }
}

// Raw note names as stored; decoded once the UTF-8 flag is known.
using RawNoteNames = std::vector<std::pair<NOTEINDEXTYPE, std::string>>;

void ReadNoteNames(std::istream &stream, RawNoteNames &names, std::size_t size)
{
    const auto start = stream.tellg();
    std::uint64_t count = 0;
    if (!zik::BinaryIO::GetVarSizeLE(stream, count))
        return;
    count = std::min<std::uint64_t>(count, kMaxNoteNamesRead);
    // Three bytes are the smallest possible item, a 16-bit key and a length byte of 0. The room is
    // measured again on each pass because names differ in length.
    for (std::uint64_t i = 0; i < count && ItemsLeft(stream, start, size, 3) > 0; ++i)
    {
        std::int16_t key = 0;
        std::uint8_t length = 0;
        if (!zik::BinaryIO::GetLE(stream, key) || !zik::BinaryIO::GetLE(stream, length))
            return;
        std::string bytes(length, '\0');
        // A name cut short is dropped, while those before it are kept.
        if (!stream.read(bytes.data(), length))
            return;
        names.emplace_back(key, std::move(bytes));
    }
}

// The count is cut to what the entry can hold before memory is reserved, so a huge count in a
// short entry does not cause a huge allocation. If a float cannot be read, the ratios before it
// stay.
void ReadRatios(std::istream &stream, std::vector<RATIOTYPE> &ratios, std::size_t size)
{
    const auto start = stream.tellg();
    std::uint64_t count = 0;
    if (!zik::BinaryIO::GetVarSizeLE(stream, count))
        return;
    // As many as a general tuning writes.
    count = std::min({count, std::uint64_t(Tuning::kMaxStoredRatios), ItemsLeft(stream, start, size, 4)});
    ratios.clear();
    ratios.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i)
    {
        float value = 0;
        if (!TuningText::GetFloat(stream, value))
            return;
        ratios.push_back(value);
    }
}

void ReadFloatEntry(std::istream &stream, float &value, std::size_t size)
{
    // An entry whose known size is not that of a float is left unread and gives 0.
    value = 0;
    if (size == 4 || size == zik::Deserializer::UnknownSize)
        TuningText::GetFloat(stream, value);
}

void ReadNameEntry(std::istream &stream, std::string &name, std::size_t size)
{
    name = TuningText::ReadNameBytes(stream, size);
}
} // namespace

// Stores what Deserialize needs to rebuild each type: a general tuning has its ratios, a
// group-geometric one its first group and the number of notes, a geometric one only group size and
// number of notes, the last two together with the group ratio.
int Tuning::Serialize(std::ostream &stream) const
{
    zik::Serializer ssb(stream);
    ssb.BeginWrite(kStreamId, kKeyedVersion);
    ssb.WriteItem<std::uint8_t>(1, "UTF8");
    if (!m_Name.empty())
        ssb.WriteItemWith(zik::EncodeUTF8(m_Name), "0", TuningText::WriteName);
    // Deserialize reads this value and makes no use of it.
    ssb.WriteItem<std::uint16_t>(0xFFFF, "1");
    ssb.WriteItem<std::int16_t>(static_cast<std::int16_t>(m_Type), "2");
    if (!m_NoteNames.empty())
        ssb.WriteItemWith(m_NoteNames, "3", WriteNoteNames);
    // Zero is left out because Deserialize starts from it.
    if (m_FineStepCount != 0)
        ssb.WriteItem<std::uint32_t>(m_FineStepCount, "4");
    if (m_GroupRatio > 0)
        ssb.WriteItemWith(m_GroupRatio, "RTI3", TuningText::PutFloat);
    if (m_Type == TuningType::General || m_Type == TuningType::GroupGeometric)
    {
        // A negative group size is raised to 0 before the conversion to size_t, where it would
        // become a huge number. A group of 12 in a table of 128 notes stores 12 ratios.
        const std::size_t count = (m_Type == TuningType::General)
                                      ? std::min(m_Ratios.size(), kMaxStoredRatios)
                                      : std::min(m_Ratios.size(), std::size_t(std::max<NOTEINDEXTYPE>(m_GroupSize, 0)));
        ssb.WriteItemWith(m_Ratios, "RTI0",
                          [count](std::ostream &out, const std::vector<RATIOTYPE> &ratios)
                          {
                              zik::BinaryIO::PutVarSizeLE(out, count);
                              for (std::size_t i = 0; i < count; ++i)
                                  TuningText::PutFloat(out, ratios[i]);
                          });
    }
    if (m_Type == TuningType::Geometric)
        ssb.WriteItem<std::int16_t>(m_GroupSize, "RTI2");
    // The ratio entry holds one group or is absent for these types, so the number of notes is
    // stored separately, capped to fit 16 bits.
    if (m_Type == TuningType::GroupGeometric || m_Type == TuningType::Geometric)
        ssb.WriteItem<std::uint16_t>(static_cast<std::uint16_t>(std::min<std::size_t>(m_Ratios.size(), 0xFFFF)),
                                     "RTI4");
    ssb.WriteItem<std::int16_t>(m_NoteMin, "RTI1");
    ssb.FinishWrite();
    // A stream that failed underway would otherwise pass for a written tuning.
    return (ssb.HasFailed() || !stream.good()) ? -1 : 1;
}

// Reads the entries into locals, decodes the names, checks the values and only then builds the
// ratios. After -1 the object may already hold names from the stream, so CreateFromKeyed discards
// it.
int Tuning::Deserialize(std::istream &stream, zik::Charset charset)
{
    *this = Tuning();
    if (!stream.good())
        return -1;
    zik::Deserializer ssb(stream);
    ssb.BeginRead(kStreamId, kKnownVersion);
    if (ssb.HasFailed())
        return -1;

    std::uint8_t utf8Flag = 0;
    std::string rawName;
    std::uint16_t ignored = 0;
    std::int16_t type = 0;
    RawNoteNames rawNoteNames;
    std::uint32_t fineSteps = 0;
    std::vector<RATIOTYPE> ratios;
    bool haveRatios = false;
    // Begins with the value of a new tuning, as the object has just been reset.
    std::int16_t noteMin = m_NoteMin;
    std::int16_t groupSize = 0;
    float groupRatio = 0;
    std::uint16_t ratioCount = 0;

    ssb.ReadItem(utf8Flag, "UTF8");
    ssb.ReadItem(rawName, "0", ReadNameEntry);
    ssb.ReadItem(ignored, "1");
    ssb.ReadItem(type, "2");
    ssb.ReadItem(rawNoteNames, "3", ReadNoteNames);
    ssb.ReadItem(fineSteps, "4");
    // Only a result of 0 counts as ratios read. A general tuning without them keeps the m_Ratios
    // of a new tuning.
    haveRatios = ssb.ReadItem(ratios, "RTI0", ReadRatios) == 0;
    ssb.ReadItem(noteMin, "RTI1");
    ssb.ReadItem(groupSize, "RTI2");
    ssb.ReadItem(groupRatio, "RTI3", ReadFloatEntry);
    ssb.ReadItem(ratioCount, "RTI4");

    const bool utf8 = utf8Flag == 1;
    m_Name = TuningText::DecodeName(std::move(rawName), utf8, charset);
    for (auto &[key, bytes] : rawNoteNames)
        SetNoteName(key, TuningText::DecodeName(std::move(bytes), utf8, charset));

    if (ssb.HasFailed() || noteMin < -kMaxKeyedNoteMin || noteMin > kMaxKeyedNoteMin || groupSize < 0)
        return -1;
    // The cast below checks nothing, so other numbers must stop here, 2 included.
    if (type != 0 && type != 1 && type != 3)
        return -1;
    m_Type = static_cast<TuningType>(type);
    m_FineStepCount = std::min(fineSteps, kMaxFineSteps);
    m_GroupSize = groupSize;
    m_GroupRatio = groupRatio;

    if (m_Type == TuningType::General)
    {
        if (haveRatios)
            m_Ratios = std::move(ratios);
        m_NoteMin = noteMin;
        // The stream holds only the number of fine steps, so the fine ratios are made anew once
        // the fields above are set.
        RebuildFineRatios();
        return 1;
    }

    // The other two types need at least one note; with a count of 0 the last note would lie below
    // the first.
    if (ratioCount == 0)
        return -1;
    // Calculated in 32 bits because the sum can leave the 16-bit range: -64 with 128 notes ends at
    // 63, but 300 with 32469 notes ends at 32768 and is refused.
    const std::int32_t last = std::int32_t(noteMin) + ratioCount - 1;
    if (last > 32767)
        return -1;
    const NoteRange range{noteMin, static_cast<NOTEINDEXTYPE>(last)};
    // The geometric type is built from group size and ratio alone, the group-geometric one from
    // the stored ratios, which is why groupSize is not passed there.
    const bool made = (m_Type == TuningType::Geometric) ? MakeGeometric(groupSize, groupRatio, range)
                                                        : MakeGroupGeometric(ratios, groupRatio, range, noteMin);
    return made ? 1 : -1;
}

std::unique_ptr<Tuning> Tuning::CreateFromKeyed(std::istream &stream, zik::Charset charset)
{
    auto tuning = std::make_unique<Tuning>();
    if (tuning->Deserialize(stream, charset) != 1)
        return nullptr;
    return tuning;
}
