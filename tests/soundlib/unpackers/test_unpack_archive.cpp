// The road of a packed module through the load entry: out of a zip archive (whose
// comment becomes the song message), then out of a container, then to the reader.
#include "soundlib/load/LoadUnpackers.h"
#include "soundlib/Sndfile.h"
#include "soundlib/unpackers/ContainerMMCMP.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace
{

using Bytes = std::vector<uint8_t>;

struct MemoryFile
{
    Bytes data;
    std::size_t pos = 0;
};

voidpf ZCALLBACK MemOpen(voidpf opaque, const void *, int)
{
    return opaque;
}
uLong ZCALLBACK MemWrite(voidpf, voidpf stream, const void *buf, uLong size)
{
    auto &file = *static_cast<MemoryFile *>(stream);
    if (file.data.size() < file.pos + size)
        file.data.resize(file.pos + size);
    std::memcpy(file.data.data() + file.pos, buf, size);
    file.pos += size;
    return size;
}
ZPOS64_T ZCALLBACK MemTell(voidpf, voidpf stream)
{
    return static_cast<MemoryFile *>(stream)->pos;
}
long ZCALLBACK MemSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    auto &file = *static_cast<MemoryFile *>(stream);
    file.pos = static_cast<std::size_t>((origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                                         : origin == ZLIB_FILEFUNC_SEEK_CUR ? file.pos
                                                                            : file.data.size()) +
                                        offset);
    return 0;
}
int ZCALLBACK MemNone(voidpf, voidpf)
{
    return 0;
}

Bytes ZipOf(const std::vector<std::pair<std::string, Bytes>> &members, const char *comment)
{
    MemoryFile file;
    zlib_filefunc64_def functions{};
    functions.zopen64_file = MemOpen;
    functions.zwrite_file = MemWrite;
    functions.ztell64_file = MemTell;
    functions.zseek64_file = MemSeek;
    functions.zclose_file = MemNone;
    functions.zerror_file = MemNone;
    functions.opaque = &file;
    zipFile zip = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    for (const auto &[name, data] : members)
    {
        zip_fileinfo info{};
        zipOpenNewFileInZip(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                            Z_DEFAULT_COMPRESSION);
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, comment);
    return file.data;
}

const std::string XMMagic = "Extended Module: ";

// Stands in for the XM reader: recognises the magic and sets the song up as XM.
bool FakeReadXM(CSoundFile &song, zik::FileCursor &file, LoadFlags flags)
{
    file.SeekToStart();
    if (!file.MatchMagic(XMMagic.data(), XMMagic.size()))
        return false;
    if (flags == LoadFlags::ProbeOnly)
        return true;
    song.InitializeForType(MOD_TYPE_XM);
    return true;
}

const std::array<ModuleReaderEntry, 1> Readers{{{"XM", &FakeReadXM}}};
const std::array<ContainerUnpackerEntry, 1> Containers{{{"MMCMP", 6, &UnpackMMCMP}}};

ModuleLoadTables Tables()
{
    return {Readers, DefaultArchiveAccess(), Containers};
}

Bytes XMData()
{
    Bytes xm(XMMagic.begin(), XMMagic.end());
    xm.resize(300, 'x');
    return xm;
}

// One stored MMCMP block holding the data.
Bytes MMCMPOf(const Bytes &data)
{
    Bytes file = {'z', 'i', 'R', 'C', 'O', 'N', 'i', 'a', 14, 0, 0, 0, 1, 0};
    const auto put32 = [&file](uint32_t v)
    {
        for (int i = 0; i < 4; i++)
            file.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(data.size()));
    put32(24);
    file.push_back(0);
    file.push_back(0);
    put32(28);
    put32(0);
    put32(static_cast<uint32_t>(data.size()));
    put32(0);
    file.insert(file.end(), {1, 0, 0, 0, 0, 0, 0, 0}); // one sub-block, stored
    put32(0);
    put32(static_cast<uint32_t>(data.size()));
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

bool Load(CSoundFile &song, const Bytes &file)
{
    return song.LoadFromFile(zik::FileCursor(file.data(), file.data() + file.size()), LoadFlags::Complete, nullptr,
                             Tables());
}

} // namespace

TEST(UnpackArchive, ModuleInsideAZipLoadsAndTakesTheCommentAsMessage)
{
    const Bytes zip = ZipOf({{"readme.txt", Bytes(5000, ' ')}, {"song.xm", XMData()}}, "Packed by us");
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(Load(*song, zip));
    EXPECT_EQ(song->GetType(), MOD_TYPE_XM);
    EXPECT_EQ(static_cast<const std::string &>(song->m_SongMessage), "Packed by us");
}

TEST(UnpackArchive, ContainerInsideAZipUnpacksBeforeTheReaders)
{
    const Bytes zip = ZipOf({{"song.mmcmp", MMCMPOf(XMData())}}, nullptr);
    auto song = std::make_unique<CSoundFile>();
    ASSERT_TRUE(Load(*song, zip));
    EXPECT_EQ(song->GetType(), MOD_TYPE_XM);
    EXPECT_EQ(song->m_ContainerType, 6u);
    EXPECT_TRUE(song->m_SongMessage.empty());
}

TEST(UnpackArchive, ArchiveWithoutModuleFailsToLoad)
{
    const Bytes zip = ZipOf({{"file.nfo", XMData()}, {"file.diz", XMData()}}, "nothing here");
    auto song = std::make_unique<CSoundFile>();
    EXPECT_FALSE(Load(*song, zip));
}
