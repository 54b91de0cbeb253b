// The old binary form of a tuning: read only, so that old tuning files and collections still load.

#include "soundlib/model/Tuning.h"
#include "soundlib/model/TuningText.h"

#include "common/BinaryIO.h"

#include <cstring>

namespace
{
constexpr std::int16_t kMaxOldNoteMin = 200;

// The array has nine elements because the closing NUL of the literal counts; only the eight
// characters are read and compared.
bool ReadMagic(std::istream &stream, const char (&magic)[9])
{
    char bytes[8];
    return stream.read(bytes, 8) && std::memcmp(bytes, magic, 8) == 0;
}

// String version 4: one length byte, at most 255 bytes; version 3: a 32-bit length, at most 65535 bytes.
bool ReadString(std::istream &stream, std::int16_t stringVersion, std::string &text)
{
    std::uint32_t length = 0;
    if (stringVersion == 4)
    {
        std::uint8_t shortLength = 0;
        if (!zik::BinaryIO::GetLE(stream, shortLength))
            return false;
        length = shortLength;
    }
    else if (!zik::BinaryIO::GetLE(stream, length) || length > 65535)
    {
        return false;
    }
    text.assign(length, '\0');
    return length == 0 || static_cast<bool>(stream.read(text.data(), length));
}

// Version 3: a 16-bit count; version 2: a 32-bit count of at most 65535.
bool ReadCount(std::istream &stream, std::int16_t version, std::uint32_t &count)
{
    if (version == 3)
    {
        std::uint16_t shortCount = 0;
        if (!zik::BinaryIO::GetLE(stream, shortCount))
            return false;
        count = shortCount;
        return true;
    }
    return zik::BinaryIO::GetLE(stream, count) && count <= 65535;
}

// With a null vector the floats are skipped, but they must still be present for the result to be
// true.
bool ReadFloats(std::istream &stream, std::uint32_t count, std::vector<RATIOTYPE> *values)
{
    if (values == nullptr)
    {
        stream.ignore(std::streamsize(count) * 4);
        // ignore stops at the end of the stream without setting the fail bit, so the byte count
        // has to be compared: 10 floats must have skipped 40 bytes.
        return stream.good() && stream.gcount() == std::streamsize(count) * 4;
    }
    values->clear();
    for (std::uint32_t i = 0; i < count; ++i)
    {
        float value = 0;
        if (!TuningText::GetFloat(stream, value))
            return false;
        // The vector grows only as floats arrive, so a false count in a short stream does not
        // reserve memory for it.
        values->push_back(value);
    }
    return true;
}
} // namespace

// Reads the fields strictly in stream order, since this form has no ids or entry sizes to find
// them by. It does not reset the object first and can fail halfway, so CreateFromOldBinary gives
// it a new tuning and discards that on failure.
int Tuning::DeserializeOldBinary(std::istream &stream, zik::Charset charset)
{
    const auto start = stream.tellg();
    if (!ReadMagic(stream, "CTRTI_B."))
    {
        stream.clear();
        // Only this first mismatch rewinds, which lets the caller try the keyed form from the same
        // position. Later failures leave the stream where reading stopped.
        stream.seekg(start);
        return -1;
    }
    std::int16_t version = 0, stringVersion = 0, unused = 0, type = 0;
    if (!zik::BinaryIO::GetLE(stream, version) || (version != 2 && version != 3))
        return -1;
    // The names sit in a block of their own with its own version, which sets the width of the
    // string lengths and of the name count.
    if (!ReadMagic(stream, "CT<sfs>B") || !zik::BinaryIO::GetLE(stream, stringVersion) ||
        (stringVersion != 3 && stringVersion != 4))
        return -1;

    std::string name;
    // The unused number has to be read to reach the type behind it.
    if (!ReadString(stream, stringVersion, name) || !zik::BinaryIO::GetLE(stream, unused) ||
        !zik::BinaryIO::GetLE(stream, type))
        return -1;
    m_Name = zik::ToWide(charset, name);

    std::uint32_t nameCount = 0;
    if (stringVersion == 4)
    {
        std::int16_t shortCount = 0;
        if (!zik::BinaryIO::GetLE(stream, shortCount) || shortCount < 0)
            return -1;
        nameCount = static_cast<std::uint32_t>(shortCount);
    }
    else if (!zik::BinaryIO::GetLE(stream, nameCount) || nameCount > 65535)
    {
        return -1;
    }
    for (std::uint32_t i = 0; i < nameCount; ++i)
    {
        std::int16_t key = 0;
        std::string noteName;
        if (!zik::BinaryIO::GetLE(stream, key) || !ReadString(stream, stringVersion, noteName))
            return -1;
        SetNoteName(key, zik::ToWide(charset, noteName));
    }
    if (!ReadMagic(stream, "CT<sfs>E"))
        return -1;

    std::uint32_t ratioCount = 0, fineCount = 0;
    std::vector<RATIOTYPE> ratios;
    if (!ReadCount(stream, version, ratioCount) || !ReadFloats(stream, ratioCount, &ratios))
        return -1;
    // The fine ratios are skipped because they are calculated again below; just their count is
    // used.
    if (!ReadCount(stream, version, fineCount) || !ReadFloats(stream, fineCount, nullptr))
        return -1;

    std::int16_t noteMin = 0, groupSize = 0;
    float groupRatio = 0;
    if (!zik::BinaryIO::GetLE(stream, noteMin) || noteMin < -kMaxOldNoteMin || noteMin > kMaxOldNoteMin)
        return -1;
    if (!zik::BinaryIO::GetLE(stream, groupSize) || groupSize < 0)
        return -1;
    if (!TuningText::GetFloat(stream, groupRatio) || groupRatio < 0)
        return -1;
    if (!ReadMagic(stream, "CTRTI_E."))
        return -1;

    if (type != 0 && type != 1 && type != 3)
        return -1;
    // The last note must still have a number.
    if (ratioCount >= 32768 || std::int32_t(noteMin) + std::int32_t(ratioCount) - 1 > 32767)
        return -1;
    // Types 1 and 3 repeat a group, so they need a size and a ratio above 0. Testing for greater
    // than 0 and negating also refuses a NaN, which passes the earlier test for negative values.
    if (type != 0 && !(groupSize > 0 && groupRatio > 0))
        return -1;
    // The table must hold at least one whole group.
    if (type != 0 && ratioCount < std::uint32_t(groupSize))
        return -1;

    m_Type = static_cast<TuningType>(type);
    m_Ratios = std::move(ratios);
    m_NoteMin = noteMin;
    m_GroupSize = groupSize;
    m_GroupRatio = groupRatio;
    // The stored count is taken as one more than the number of steps: 16 gives 15. The test for 0
    // keeps the unsigned subtraction from wrapping.
    m_FineStepCount = std::min<std::uint32_t>(fineCount > 0 ? fineCount - 1 : 0, kMaxFineSteps);
    RebuildFineRatios();

    // Old geometric tunings are kept as group-geometric ones built from their first group.
    if (m_Type == TuningType::Geometric && std::int32_t(noteMin) + std::int32_t(ratioCount) - 1 >= groupSize - 1)
    {
        // Reached only if the table extends to the last note of the group, so a group of 12 needs
        // a last note of 11 or higher. Otherwise the tuning stays geometric with the table as
        // read.
        std::vector<RATIOTYPE> group(static_cast<std::size_t>(groupSize));
        for (std::int16_t i = 0; i < groupSize; ++i)
            group[static_cast<std::size_t>(i)] = GetRatio(i);
        // The group was collected from note 0 upwards, and 0 is passed along with it, whereas the
        // keyed reader passes noteMin with its stored ratios.
        MakeGroupGeometric(group, groupRatio, GetNoteRange(), 0);
    }
    return 1;
}

std::unique_ptr<Tuning> Tuning::CreateFromOldBinary(std::istream &stream, zik::Charset charset)
{
    auto tuning = std::make_unique<Tuning>();
    if (tuning->DeserializeOldBinary(stream, charset) != 1)
        return nullptr;
    return tuning;
}
