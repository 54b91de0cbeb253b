/*
 * Feeds lhasa from the archive's cursor through callbacks. A Walk goes forward through the headers
 * and cannot step back, so the constructor uses one to list the members, and ExtractFile starts a
 * fresh one and counts up to the wanted index. Both move the same m_File, so only one walk may be
 * in use at a time.
 */
#include "archive/LhaArchive.h"

#include "archive/ArchiveLimits.h"
#include "common/Charset.h"

#include <lhasa.h>

#include <algorithm>
#include <climits>

using namespace zik;

namespace
{

int StreamRead(void *handle, void *buf, std::size_t length)
{
    auto &file = *static_cast<FileCursor *>(handle);
    const std::size_t count = file.ReadBytes(buf, std::min<std::size_t>(length, INT_MAX));
    // A read that yields nothing is reported as -1, not 0; a short read still returns its count.
    if (count == 0 && length > 0)
        return -1;
    return static_cast<int>(count);
}

int StreamSkip(void *handle, std::size_t bytes)
{
    auto &file = *static_cast<FileCursor *>(handle);
    if (!file.HasBytes(bytes))
        return 0;
    file.Advance(bytes);
    return 1;
}

// Nothing to close: the cursor belongs to the archive object.
void StreamClose(void *) {}

const LHAInputStreamType StreamType = {StreamRead, StreamSkip, StreamClose};

} // namespace

// One pass over the archive's headers; lhasa's objects live exactly as long as it.
class CLhaArchive::Walk
{
public:
    explicit Walk(FileCursor &file)
    {
        file.SeekToStart();
        m_Stream = lha_input_stream_new(&StreamType, &file);
        if (m_Stream)
            m_Reader = lha_reader_new(m_Stream);
        if (m_Reader)
            lha_reader_set_dir_policy(m_Reader, LHA_READER_DIR_END_OF_DIR);
    }
    ~Walk()
    {
        // The reader draws on the stream, so it goes first.
        if (m_Reader)
            lha_reader_free(m_Reader);
        if (m_Stream)
            lha_input_stream_free(m_Stream);
    }
    Walk(const Walk &) = delete;
    Walk &operator=(const Walk &) = delete;

    // The next header, or null at the end or on damage.
    const LHAFileHeader *Next() { return m_Reader ? lha_reader_next_file(m_Reader) : nullptr; }
    std::size_t Read(void *buf, std::size_t length) { return lha_reader_read(m_Reader, buf, length); }

private:
    LHAInputStream *m_Stream = nullptr;
    LHAReader *m_Reader = nullptr;
};

CLhaArchive::CLhaArchive(const FileCursor &file) : ArchiveBase(file)
{
    Walk walk(m_File);
    while (const LHAFileHeader *header = walk.Next())
    {
        ArchiveEntry entry;
        if (header->filename)
            entry.name = ToWide(Charset::ISO8859_1, header->filename);
        entry.size = header->length;
        m_Entries.push_back(std::move(entry));
    }
}

bool CLhaArchive::ExtractFile(std::size_t index)
{
    if (index >= m_Entries.size())
        return false;
    m_Data.clear();
    constexpr std::size_t Step = 4096;
    Walk walk(m_File);
    const LHAFileHeader *header = nullptr;
    // Index 2 takes three headers; lhasa passes over the data of members that are not read.
    for (std::size_t i = 0; i <= index; i++)
    {
        header = walk.Next();
        if (!header)
            return false;
    }
    const uint64 expectedSize = header->length;
    if (expectedSize == 0 || !ArchiveLimits::IsPlausibleSize(expectedSize, m_File.GetLength()))
        return false;
    // Reads until the decoder gives nothing, since only that shows the end. For a stated 5000
    // bytes, full reads give 4096, 904 and 0; a longer member stops the loop once the total passes
    // 5000.
    for (;;)
    {
        const std::size_t produced = m_Data.size();
        m_Data.resize(produced + Step);
        const std::size_t count = walk.Read(m_Data.data() + produced, Step);
        m_Data.resize(produced + std::min(count, Step));
        if (count == 0 || m_Data.size() > expectedSize)
            break;
    }
    if (m_Data.size() == expectedSize)
        return true;
    m_Data.clear();
    return false;
}
