/*
 * Looks up, adds and removes tunings in a list that owns them, stores the list as a keyed stream,
 * and loads it from that form or the older binary one. Loading picks the form by the first four
 * bytes; both readers then call AddTuning on the stream, which reads one tuning and appends it.
 * Export takes another path, through SaveTuningFile, with one file for each tuning. Pointers
 * handed out remain owned by the list and dangle after Remove.
 */
#include "soundlib/model/TuningCollection.h"

#include "soundlib/model/TuningFile.h"
#include "soundlib/model/TuningText.h"

#include "common/BinaryIO.h"
#include "common/Format.h"
#include "common/PathUtils.h"
#include "common/Serializer.h"

#include <algorithm>

namespace
{
constexpr std::string_view kStreamId = "TC";
constexpr std::uint64_t kVersion = 3;
constexpr std::uint32_t kOldMagicStart = 0x54435348; // "HSCT"
constexpr std::uint32_t kOldMagicEnd = 0x54435346;   // "FSCT"
// Limit on the count field of the old form; a larger count rejects the stream before any tuning is
// read.
constexpr std::uint32_t kMaxOldTunings = 50;
} // namespace

Tuning *TuningCollection::FindByName(const zik::ustring &name) const
{
    const auto it = std::find_if(m_Tunings.begin(), m_Tunings.end(),
                                 [&name](const auto &tuning) { return tuning->GetName() == name; });
    return it != m_Tunings.end() ? it->get() : nullptr;
}

std::size_t TuningCollection::IndexOf(const Tuning *tuning) const
{
    const auto it =
        std::find_if(m_Tunings.begin(), m_Tunings.end(), [tuning](const auto &item) { return item.get() == tuning; });
    // For a tuning that is not found this is the distance to end(), which equals the size, and
    // Remove relies on that to return false. A null pointer ends up there too, since AddTuning
    // never stores one.
    return static_cast<std::size_t>(it - m_Tunings.begin());
}

Tuning *TuningCollection::AddTuning(std::unique_ptr<Tuning> tuning)
{
    if (!tuning || IsFull())
        return nullptr;
    // Growing the vector moves the unique_ptrs, not the tunings, so pointers returned earlier stay
    // valid.
    m_Tunings.push_back(std::move(tuning));
    return m_Tunings.back().get();
}

Tuning *TuningCollection::AddTuning(std::istream &stream, zik::Charset charset)
{
    if (IsFull() || !stream.good())
        return nullptr;
    // The old reader rewinds when its start magic does not match, so the keyed reader begins at
    // the same byte. If both give null, the other overload turns that into a null result.
    auto tuning = Tuning::CreateFromOldBinary(stream, charset);
    if (!tuning)
        tuning = Tuning::CreateFromKeyed(stream, charset);
    return AddTuning(std::move(tuning));
}

bool TuningCollection::Remove(const Tuning *tuning)
{
    return Remove(IndexOf(tuning));
}

bool TuningCollection::Remove(std::size_t index)
{
    if (index >= m_Tunings.size())
        return false;
    m_Tunings.erase(m_Tunings.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
}

int TuningCollection::Serialize(std::ostream &stream, const zik::ustring &name) const
{
    zik::Serializer ssb(stream);
    ssb.BeginWrite(kStreamId, kVersion);
    ssb.WriteItem<std::uint8_t>(1, "UTF8");
    if (!name.empty())
        ssb.WriteItemWith(zik::EncodeUTF8(name), "0", TuningText::WriteName);
    ssb.WriteItem<std::uint16_t>(0xFFFF, "1");
    // One failed tuning does not stop the loop, but it makes the whole result -1.
    bool tuningsWritten = true;
    for (const auto &tuning : m_Tunings)
    {
        // All tunings share the id "2", so the reader has to walk the entries instead of asking
        // for one by its id.
        ssb.WriteItemWith(*tuning, "2",
                          [&tuningsWritten](std::ostream &out, const Tuning &t)
                          {
                              if (t.Serialize(out) != 1)
                                  tuningsWritten = false;
                          });
    }
    ssb.FinishWrite();
    return (ssb.HasFailed() || !tuningsWritten || !stream.good()) ? -1 : 1;
}

int TuningCollection::Deserialize(std::istream &stream, zik::ustring &name, zik::Charset charset)
{
    const auto start = stream.tellg();
    std::uint32_t magic = 0;
    if (zik::BinaryIO::GetLE(stream, magic) && magic == kOldMagicStart)
        return DeserializeOldBinary(stream, name, charset);
    // A stream of fewer than four bytes can have its fail bit set by now, and seekg does nothing
    // until that is cleared.
    stream.clear();
    stream.seekg(start);
    return DeserializeKeyed(stream, name, charset);
}

// Continues after the start magic, which Deserialize has consumed. Unlike in the keyed form, one
// unreadable tuning or a full collection ends the load with -1.
int TuningCollection::DeserializeOldBinary(std::istream &stream, zik::ustring &name, zik::Charset charset)
{
    std::uint32_t version = 0;
    if (!zik::BinaryIO::GetLE(stream, version) || (version != 1 && version != 2))
        return -1;
    std::uint32_t length = 0;
    // Version 2 stores the name length in one byte, version 1 in 32 bits, of which at most 256 is
    // accepted.
    if (version == 2)
    {
        std::uint8_t shortLength = 0;
        if (!zik::BinaryIO::GetLE(stream, shortLength))
            return -1;
        length = shortLength;
    }
    else if (!zik::BinaryIO::GetLE(stream, length) || length > 256)
    {
        return -1;
    }
    std::string bytes(length, '\0');
    if (length > 0 && !stream.read(bytes.data(), length))
        return -1;
    name = zik::ToWide(charset, bytes);

    std::int16_t ignored = 0;
    std::uint32_t count = 0;
    if (!zik::BinaryIO::GetLE(stream, ignored) || !zik::BinaryIO::GetLE(stream, count) || count > kMaxOldTunings)
        return -1;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        if (AddTuning(stream, charset) == nullptr)
            return -1;
    }
    std::uint32_t endMagic = 0;
    return (zik::BinaryIO::GetLE(stream, endMagic) && endMagic == kOldMagicEnd) ? 1 : -1;
}

int TuningCollection::DeserializeKeyed(std::istream &stream, zik::ustring &name, zik::Charset charset)
{
    zik::Deserializer ssb(stream);
    ssb.BeginRead(kStreamId, kVersion);
    if (ssb.HasFailed())
        return -1;
    // Needed before the walk below, because the name and the tunings depend on it. Unless the
    // entry says 1, the caller's charset applies.
    std::uint8_t utf8Flag = 0;
    ssb.ReadItem(utf8Flag, "UTF8");
    const bool utf8 = utf8Flag == 1;
    const zik::Charset tuningCharset = utf8 ? zik::Charset::UTF8 : charset;

    ssb.ReadMap();
    for (const auto &entry : ssb.GetEntries())
    {
        if (!ssb.EntryIdDiffers(entry, "0"))
        {
            ssb.SeekToEntry(entry);
            name = TuningText::DecodeName(TuningText::ReadNameBytes(stream, entry.m_Size), utf8, charset);
        }
        else if (!ssb.EntryIdDiffers(entry, "1"))
        {
            ssb.SeekToEntry(entry);
            std::uint16_t ignored = 0;
            zik::ReadEntryInteger(stream, ignored, entry.m_Size);
        }
        else if (!ssb.EntryIdDiffers(entry, "2"))
        {
            // A tuning that cannot be read, or no longer fits, is skipped.
            ssb.SeekToEntry(entry);
            AddTuning(stream, tuningCharset);
        }
        else
        {
            continue;
        }
        ssb.OnReadEntry(&entry);
    }
    // An unreadable tuning may leave error bits on the stream. They are dropped, and the
    // deserializer's own state decides the result.
    stream.clear();
    return ssb.HasFailed() ? -1 : 1;
}

bool TuningCollection::ExportTunings(const zik::FilePath &prefix) const
{
    const std::size_t count = m_Tunings.size();
    // The count is also the highest number, so its digits set the width: with 120 tunings, index 6
    // becomes "007", and the padding length below cannot go negative.
    const std::size_t width = std::to_string(count).size();
    bool allWritten = true;
    for (std::size_t i = 0; i < count; ++i)
    {
        const Tuning &tuning = *m_Tunings[i];
        zik::ustring name =
            zik::ReplaceInvalidFilenameChars(tuning.GetName().empty() ? zik::ustring(u"untitled") : tuning.GetName());
        // A NUL would end the name early on its way to the system.
        std::replace(name.begin(), name.end(), u'\0', u'_');
        std::string number = std::to_string(i + 1);
        number.insert(0, width - number.size(), '0');
        const zik::FilePath path =
            prefix + zik::FilePath(zik::FormatPlaceholders(u"%1 - %2", zik::ToWide(zik::Charset::ASCII, number), name) +
                                   u".tun");
        // A failure is remembered, and the remaining tunings are still written.
        if (!SaveTuningFile(tuning, path, TuningFileMode::CreateNew))
            allWritten = false;
    }
    return allWritten;
}
