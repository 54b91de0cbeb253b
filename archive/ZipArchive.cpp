/*
 * Lists and extracts zip members through minizip, which reads the archive's cursor by way of the
 * callbacks below. The constructor opens the handle, reads the comment and lists the entries,
 * storing with them the directory position that ExtractFile later jumps to. The handle has one
 * current member, so ExtractFile must select, open, read and close in that order. ReadCurrentFile
 * fills m_Data, which ExtractFile empties first and again if reading or closing fails.
 */
#include "archive/ZipArchive.h"

#include "archive/ArchiveLimits.h"
#include "common/Charset.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <limits>

using namespace zik;

namespace
{

constexpr uLong FlagEncrypted = 0x0001;
constexpr uLong FlagUTF8Names = 0x0800;
constexpr std::size_t MaxNameBytes = 255;

// The stream handle minizip passes back is the pointer OpenFunc returned.
FileCursor &CursorOf(voidpf stream)
{
    return *static_cast<FileCursor *>(stream);
}

voidpf ZCALLBACK OpenFunc(voidpf opaque, const void *, int mode)
{
    // Only reading is offered; a mode that asks for writing gets no stream.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ)
        return nullptr;
    auto &file = *static_cast<FileCursor *>(opaque);
    file.SeekToStart();
    return &file;
}

uLong ZCALLBACK ReadFunc(voidpf, voidpf stream, void *buf, uLong size)
{
    return static_cast<uLong>(CursorOf(stream).ReadBytes(buf, size));
}

uLong ZCALLBACK WriteFunc(voidpf, voidpf, const void *, uLong)
{
    return 0;
}

ZPOS64_T ZCALLBACK TellFunc(voidpf, voidpf stream)
{
    return CursorOf(stream).Tell();
}

long ZCALLBACK SeekFunc(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    FileCursor &file = CursorOf(stream);
    uint64 base = 0;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = file.Tell();
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = file.GetLength();
        break;
    default:
        return 1;
    }
    // minizip passes negative offsets from the end as wrapped-around unsigned numbers.
    const uint64 target = base + offset;
    // With a length of 1000, -22 from the end wraps round to 978 and passes, while -1200 wraps to
    // a huge number and fails this test.
    if (target > file.GetLength())
        return 1;
    return file.Seek(static_cast<std::size_t>(target)) ? 0 : 1;
}

// The cursor is a member of the archive, so there is nothing to release.
int ZCALLBACK CloseFunc(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK ErrorFunc(voidpf, voidpf)
{
    return 0;
}

ustring DecodeZipText(const std::string &text, bool utf8)
{
    return ToWide(utf8 ? Charset::UTF8 : Charset::CP437, text);
}

} // namespace

CZipArchive::CZipArchive(const FileCursor &file) : ArchiveBase(file)
{
    zlib_filefunc64_def functions{};
    functions.zopen64_file = OpenFunc;
    functions.zread_file = ReadFunc;
    functions.zwrite_file = WriteFunc;
    functions.ztell64_file = TellFunc;
    functions.zseek64_file = SeekFunc;
    functions.zclose_file = CloseFunc;
    functions.zerror_file = ErrorFunc;
    // minizip uses this pointer for as long as the handle is open, so the archive object must not
    // move.
    functions.opaque = &m_File;
    m_Zip = unzOpen2_64(nullptr, &functions);
    if (!m_Zip)
        return;
    ReadComment();
    ListEntries();
}

CZipArchive::~CZipArchive()
{
    // m_File belongs to the base class and so still exists while unzClose uses the callbacks.
    if (m_Zip)
        unzClose(m_Zip);
}

void CZipArchive::ReadComment()
{
    unz_global_info64 info{};
    if (unzGetGlobalInfo64(m_Zip, &info) != UNZ_OK || info.size_comment == 0)
        return;
    // The comment length is a 16-bit field, so this buffer stays small.
    std::string buffer(info.size_comment + 1, '\0');
    const int count = unzGetGlobalComment(m_Zip, buffer.data(), static_cast<uLong>(buffer.size()));
    if (count <= 0)
        return;
    // Cuts at the first NUL: a 7-byte comment of "abc", NUL, "xyz" keeps 3 bytes.
    buffer.resize(std::min<std::size_t>(static_cast<std::size_t>(count), std::strlen(buffer.c_str())));
    // No flag is consulted for the comment's encoding, so the bytes decide; names go by their
    // flag.
    m_Comment = DecodeZipText(buffer, IsValidUTF8(buffer));
}

void CZipArchive::ListEntries()
{
    // The end of the directory and an unreadable entry both end the loop; entries listed before
    // that stay.
    for (int result = unzGoToFirstFile(m_Zip); result == UNZ_OK; result = unzGoToNextFile(m_Zip))
    {
        unz_file_info64 info{};
        char name[MaxNameBytes + 1] = {};
        // minizip adds no terminator when a name fills the space given, so the last byte of the
        // array is withheld and stays zero.
        if (unzGetCurrentFileInfo64(m_Zip, &info, name, MaxNameBytes, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        unz64_file_pos position{};
        if (unzGetFilePos64(m_Zip, &position) != UNZ_OK)
            break;
        ArchiveEntry entry;
        entry.name = DecodeZipText(std::string(name), (info.flag & FlagUTF8Names) != 0);
        // The cap affects only the listing; ExtractFile reads the 64-bit size again.
        entry.size = std::min<uint64>(info.uncompressed_size, std::numeric_limits<uint32>::max());
        entry.position[0] = position.pos_in_zip_directory;
        entry.position[1] = position.num_of_file;
        m_Entries.push_back(std::move(entry));
    }
}

bool CZipArchive::ExtractFile(std::size_t index)
{
    if (index >= m_Entries.size())
        return false;
    m_Data.clear();
    const auto &position = m_Entries[index].position;
    const unz64_file_pos filePos{position[0], position[1]};
    if (unzGoToFilePos64(m_Zip, &filePos) != UNZ_OK)
        return false;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(m_Zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return false;
    if ((info.flag & FlagEncrypted) || !ArchiveLimits::IsPlausibleSize(info.uncompressed_size, m_File.GetLength()))
        return false;
    if (unzOpenCurrentFile(m_Zip) != UNZ_OK)
        return false;
    // A failed read must not return at once: the member has to be closed either way.
    const bool complete = ReadCurrentFile(info.uncompressed_size);
    // Closing checks the CRC of a completely read member.
    const bool intact = unzCloseCurrentFile(m_Zip) == UNZ_OK;
    if (complete && intact)
        return true;
    m_Data.clear();
    return false;
}

// Needs an open current member and an empty m_Data. For 65536 stated bytes, full reads take a step
// of 65536 and then one of 1: 0 bytes there means success, while 1 byte makes 65537 and fails.
bool CZipArchive::ReadCurrentFile(uint64 expectedSize)
{
    for (;;)
    {
        const std::size_t produced = m_Data.size();
        // One byte beyond the promised size shows a member that is longer than stated.
        const std::size_t step =
            static_cast<std::size_t>(std::min<uint64>(ArchiveLimits::GrowStep, expectedSize - produced + 1));
        m_Data.resize(produced + step);
        const int count = unzReadCurrentFile(m_Zip, m_Data.data() + produced, static_cast<unsigned>(step));
        m_Data.resize(produced + static_cast<std::size_t>(std::max(count, 0)));
        if (count < 0 || m_Data.size() > expectedSize)
            return false;
        if (count == 0)
            return m_Data.size() == expectedSize;
    }
}
