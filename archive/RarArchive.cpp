/*
 * Lists and extracts RAR members through libarchive, whose read, skip and seek callbacks work on
 * the archive's own cursor. A Walk takes the members in forward order: the constructor follows one
 * to the end to fill the listing, and ExtractFile begins another and skips up to the wanted
 * member. Next must return Entry before Skip or Read is called. The walks move the shared m_File,
 * so two must not run at once.
 */
#include "archive/RarArchive.h"

#include "archive/ArchiveLimits.h"
#include "common/Charset.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>

using namespace zik;

// One pass over the archive through a fresh libarchive reader.
class CRarArchive::Walk
{
public:
    explicit Walk(FileCursor &file) : m_File(file)
    {
        m_File.SeekToStart();
        m_Archive = archive_read_new();
        if (!m_Archive)
            return;
        archive_read_support_format_rar(m_Archive);
        archive_read_support_format_rar5(m_Archive);
        archive_read_set_read_callback(m_Archive, ReadCallback);
        archive_read_set_skip_callback(m_Archive, SkipCallback);
        archive_read_set_seek_callback(m_Archive, SeekCallback);
        // The callbacks get this pointer back, so the walk must stay where it is. It has to be set
        // before the open call, which already reads.
        archive_read_set_callback_data(m_Archive, this);
        m_Open = archive_read_open1(m_Archive) == ARCHIVE_OK;
    }
    ~Walk()
    {
        if (m_Archive)
            archive_read_free(m_Archive);
    }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    enum class Result
    {
        Entry,
        End,
        Error,
    };

    // A failed open is reported here as Error, so callers need no check of their own after
    // building a Walk.
    Result Next(archive_entry *&entry)
    {
        if (!m_Open)
            return Result::Error;
        switch (archive_read_next_header(m_Archive, &entry))
        {
        case ARCHIVE_OK:
        case ARCHIVE_WARN: // e.g. a name that does not convert cleanly
            return Result::Entry;
        case ARCHIVE_EOF:
            return Result::End;
        default:
            return Result::Error;
        }
    }
    bool Skip() { return archive_read_data_skip(m_Archive) == ARCHIVE_OK; }
    la_ssize_t Read(void *buf, std::size_t n) { return archive_read_data(m_Archive, buf, n); }

private:
    // libarchive reads from m_Buffer after the callback has returned, so the buffer has to belong
    // to the walk. A count of 0 tells it that the data has ended.
    static la_ssize_t ReadCallback(archive *, void *self, const void **buffer)
    {
        auto &walk = *static_cast<Walk *>(self);
        *buffer = walk.m_Buffer.data();
        return static_cast<la_ssize_t>(walk.m_File.ReadBytes(walk.m_Buffer.data(), walk.m_Buffer.size()));
    }
    static la_int64_t SkipCallback(archive *, void *self, la_int64_t request)
    {
        auto &file = static_cast<Walk *>(self)->m_File;
        if (request <= 0)
            return 0;
        // Stops at the end of the file and reports the bytes really passed.
        const std::size_t n = std::min<uint64>(static_cast<uint64>(request), file.Remaining());
        file.Advance(n);
        return static_cast<la_int64_t>(n);
    }
    static la_int64_t SeekCallback(archive *, void *self, la_int64_t offset, int whence)
    {
        auto &file = static_cast<Walk *>(self)->m_File;
        la_int64_t base = 0;
        if (whence == SEEK_CUR)
            base = static_cast<la_int64_t>(file.Tell());
        else if (whence == SEEK_END)
            base = static_cast<la_int64_t>(file.GetLength());
        else if (whence != SEEK_SET)
            return ARCHIVE_FATAL;
        // The overflow test comes first because the sums after it rely on it. With a length of
        // 1000, SEEK_END and -20 lead to 980, while SEEK_END and 1 are refused; 1000 itself is
        // allowed.
        if (offset > std::numeric_limits<la_int64_t>::max() - base || base + offset < 0 ||
            static_cast<uint64>(base + offset) > file.GetLength())
            return ARCHIVE_FATAL;
        file.Seek(static_cast<std::size_t>(base + offset));
        return static_cast<la_int64_t>(file.Tell());
    }

    FileCursor &m_File;
    archive *m_Archive = nullptr;
    bool m_Open = false;
    std::array<std::byte, 65536> m_Buffer{};
};

namespace
{

ustring EntryName(archive_entry *entry)
{
    if (const char *utf8 = archive_entry_pathname_utf8(entry))
        return ToWide(Charset::UTF8, utf8);
    // Names without a Unicode form are DOS names.
    if (const char *raw = archive_entry_pathname(entry))
        return ToWide(Charset::CP437, raw);
    return {};
}

// For the listing only: an unknown size shows as 0 and a huge one as 4294967295. ExtractFile asks
// libarchive for the size again.
uint64 EntrySize(archive_entry *entry)
{
    if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0)
        return 0;
    return std::min<uint64>(static_cast<uint64>(archive_entry_size(entry)), std::numeric_limits<uint32>::max());
}

} // namespace

CRarArchive::CRarArchive(const FileCursor &file) : ArchiveBase(file)
{
    m_File.SeekToStart();
    // Checked before a Walk is built, so other files cost no libarchive pass. RAR 4 and RAR 5
    // signatures both begin with these bytes.
    if (!m_File.MatchMagic("Rar!\x1A"))
        return;
    Walk walk(m_File);
    archive_entry *entry = nullptr;
    for (;;)
    {
        const Walk::Result result = walk.Next(entry);
        if (result == Walk::Result::End)
            break;
        if (result == Walk::Result::Error)
        {
            // A listing that breaks off lists nothing at all.
            m_Entries.clear();
            break;
        }
        ArchiveEntry listed;
        listed.name = EntryName(entry);
        listed.size = EntrySize(entry);
        m_Entries.push_back(std::move(listed));
        if (!walk.Skip())
        {
            m_Entries.clear();
            break;
        }
    }
}

bool CRarArchive::ExtractFile(std::size_t index)
{
    if (index >= m_Entries.size())
        return false;
    m_Data.clear();
    Walk walk(m_File);
    archive_entry *entry = nullptr;
    for (std::size_t i = 0; i < index; i++)
    {
        if (walk.Next(entry) != Walk::Result::Entry || !walk.Skip())
            return false;
    }
    if (walk.Next(entry) != Walk::Result::Entry || archive_entry_is_encrypted(entry))
        return false;

    // Without a stated size the plausible limit serves as the cap, and the test at the end of the
    // data then asks only that there was some.
    const bool sizeKnown = archive_entry_size_is_set(entry) && archive_entry_size(entry) >= 0;
    const uint64 limit = ArchiveLimits::PlausibleUnpackedSize(m_File.GetLength());
    const uint64 expectedSize = sizeKnown ? static_cast<uint64>(archive_entry_size(entry)) : limit;
    if (expectedSize > limit)
        return false;
    // A stated size of 100000 with full reads takes steps of 65536 and 34465, the second yielding
    // 34464; then a one-byte step yields 0 and confirms the end. The subtraction cannot wrap,
    // since the loop ends once the total passes expectedSize.
    for (;;)
    {
        const std::size_t produced = m_Data.size();
        // One byte beyond the stated size shows a member that is longer than stated.
        const std::size_t step =
            static_cast<std::size_t>(std::min<uint64>(ArchiveLimits::GrowStep, expectedSize - produced + 1));
        m_Data.resize(produced + step);
        const la_ssize_t count = walk.Read(m_Data.data() + produced, step);
        m_Data.resize(produced + static_cast<std::size_t>(std::max<la_ssize_t>(count, 0)));
        if (count < 0 || m_Data.size() > expectedSize)
            break;
        if (count == 0)
        {
            if (sizeKnown ? m_Data.size() == expectedSize : !m_Data.empty())
                return true;
            break;
        }
    }
    m_Data.clear();
    return false;
}
