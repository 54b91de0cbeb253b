// Saving over an existing file: only a complete file replaces it.

#include "common/FileStreams.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/MODWriter.h"
#include "soundlib/formats/ModuleFileSave.h"
#include "soundlib/formats/S3MWriter.h"
#include "soundlib/formats/XMWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <sys/resource.h>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

// Gives each test a folder of its own. FilesInFolder reveals a temporary file left behind, which
// Contents alone would not show.
class ModuleFileSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep test processes that run side by side apart. The folder is
        // cleared first because ids are reused and an aborted run does not reach TearDown.
        m_Folder =
            std::filesystem::temp_directory_path() / ("itio-save-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    std::filesystem::path Target() const { return m_Folder / "song.it"; }
    zik::FilePath TargetPath() const { return zik::FilePath::FromStdPath(Target()); }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the file is read again.
    void WriteOld() const { std::ofstream(Target(), std::ios::binary) << "old contents"; }
    std::string Contents() const
    {
        // A file that cannot be opened yields an empty string, the same as an empty file.
        std::ifstream in(Target(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Counts directory entries and not regular files: links count too, dangling ones included, and
    // subfolders are not entered.
    std::size_t FilesInFolder() const
    {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(m_Folder), std::filesystem::directory_iterator{}));
    }

    std::filesystem::path m_Folder;
};

} // namespace

TEST_F(ModuleFileSaveTest, FailedWriteLeavesTheOldFile)
{
    WriteOld();
    zik::ustring error;
    const bool ok = WriteFileReplacing(
        TargetPath(),
        [](std::ostream &out)
        {
            // Output comes before the refusal, so a writer working on the target itself would have
            // destroyed the old contents by now.
            out << "partial";
            return false;
        },
        &error);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Contents(), "old contents");
    EXPECT_EQ(FilesInFolder(), 1u);

    // A stream that went bad counts as a failure even when the writer claims success.
    EXPECT_FALSE(WriteFileReplacing(TargetPath(),
                                    [](std::ostream &out)
                                    {
                                        out.setstate(std::ios::badbit);
                                        return true;
                                    }));
    EXPECT_EQ(Contents(), "old contents");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ModuleFileSaveTest, CompleteWriteReplacesTheFile)
{
    WriteOld();
    // These permissions are narrower than what a new file usually gets, so the last check shows
    // that the old file's permissions pass to its replacement.
    std::filesystem::permissions(Target(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(WriteFileReplacing(TargetPath(),
                                   [](std::ostream &out)
                                   {
                                       out << "new";
                                       return true;
                                   }));
    EXPECT_EQ(Contents(), "new");
    EXPECT_EQ(FilesInFolder(), 1u);
    EXPECT_EQ(std::filesystem::status(Target()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(ModuleFileSaveTest, MissingFolderFails)
{
    const auto path = zik::FilePath::FromStdPath(m_Folder / "missing" / "song.it");
    // The writer itself would succeed, so the failure has to come from the folder. The second
    // check makes sure that the folder is not created on the way.
    EXPECT_FALSE(WriteFileReplacing(path, [](std::ostream &) { return true; }));
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "missing"));
}

TEST_F(ModuleFileSaveTest, WriterThatThrowsLeavesTheOldFile)
{
    // The last one throws an int, which a handler for std::exception misses. All three have to end
    // as a false return with an error text.
    const std::function<void()> raises[] = {[] { throw std::bad_alloc(); },
                                            [] { throw std::runtime_error("no sample data"); }, [] { throw 1; }};
    for (const auto &raise : raises)
    {
        WriteOld();
        zik::ustring error;
        EXPECT_FALSE(WriteFileReplacing(
            TargetPath(),
            [&](std::ostream &out)
            {
                out << "partial";
                raise();
                return true;
            },
            &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Contents(), "old contents");
        EXPECT_EQ(FilesInFolder(), 1u);
    }
}

// A file size limit fails the writes as a full disk does, at the same place: the temporary file.
TEST_F(ModuleFileSaveTest, FullDiskLeavesTheOldFile)
{
    WriteOld();
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write fails instead, so this has to come before the limit is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops. An ordinary process cannot raise a hard limit again once lowered,
    // and the old value has to come back.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is just stored here and checked once limit and handler are restored, since the
    // limit holds for the whole process, including a test report written to a file.
    const bool ok = WriteFileReplacing(TargetPath(),
                                       [](std::ostream &out)
                                       {
                                           // 100 blocks of 1000 bytes are 100000 bytes against a
                                           // limit of 4096. The writer returns true regardless, so
                                           // the error has to be found in the stream or on
                                           // flushing.
                                           const std::string block(1000, 'x');
                                           for (int i = 0; i < 100; i++)
                                               out << block;
                                           return true;
                                       });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // The handler comes back after the limit, so that at no moment a large write could end the
    // process.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(ok);
    EXPECT_EQ(Contents(), "old contents");
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ModuleFileSaveTest, LinksStayLinks)
{
    const auto write = [](std::ostream &out)
    {
        out << "new";
        return true;
    };
    // A dangling link names the file to create.
    std::filesystem::create_symlink("real.it", Target());
    ASSERT_TRUE(WriteFileReplacing(TargetPath(), write));
    EXPECT_TRUE(std::filesystem::is_symlink(Target()));
    EXPECT_EQ(Contents(), "new");
    // The link's target counts from the link's own folder, so real.it appears beside song.it: two
    // entries.
    EXPECT_EQ(FilesInFolder(), 2u);

    // A link to a link to a file replaces the file at the end.
    std::filesystem::create_symlink("song.it", m_Folder / "second.it");
    ASSERT_TRUE(WriteFileReplacing(zik::FilePath::FromStdPath(m_Folder / "second.it"),
                                   [](std::ostream &out)
                                   {
                                       out << "newer";
                                       return true;
                                   }));
    EXPECT_TRUE(std::filesystem::is_symlink(Target()));
    // This reads through song.it, so the text proves that real.it was changed at the end of the
    // chain.
    EXPECT_EQ(Contents(), "newer");

    // A loop of links is refused and creates nothing.
    std::filesystem::create_symlink("loop-b", m_Folder / "loop-a");
    std::filesystem::create_symlink("loop-a", m_Folder / "loop-b");
    EXPECT_FALSE(WriteFileReplacing(zik::FilePath::FromStdPath(m_Folder / "loop-a"), write));
    // song.it, real.it, second.it and the two loop links make five.
    EXPECT_EQ(FilesInFolder(), 5u);
}

// The temporary name adds a suffix; a target name already at the folder's limit still saves.
TEST_F(ModuleFileSaveTest, LongestNameStillSaves)
{
    // 252 + 3 characters are 255, the usual limit for one name on Linux file systems, so a longer
    // temporary name would be refused.
    const std::filesystem::path target = m_Folder / (std::string(252, 'n') + ".it");
    EXPECT_TRUE(WriteFileReplacing(zik::FilePath::FromStdPath(target),
                                   [](std::ostream &out)
                                   {
                                       out << "new";
                                       return true;
                                   }));
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(ModuleFileSaveTest, SavedSongLoadsBack)
{
    struct Case
    {
        MODTYPE type;
        std::function<bool(CSoundFile &, const zik::FilePath &)> save;
    };
    // The lambdas bring the four save functions to one signature.
    const Case cases[] = {
        {MOD_TYPE_IT, [](CSoundFile &song, const zik::FilePath &path) { return SaveITFile(song, path); }},
        {MOD_TYPE_XM, [](CSoundFile &song, const zik::FilePath &path) { return SaveXMFile(song, path); }},
        {MOD_TYPE_S3M, [](CSoundFile &song, const zik::FilePath &path) { return SaveS3MFile(song, path); }},
        {MOD_TYPE_MOD, [](CSoundFile &song, const zik::FilePath &path) { return SaveMODFile(song, path); }},
    };
    for (const Case &c : cases)
    {
        // Each round starts from an existing file, so the replacement is tested with each format.
        WriteOld();
        CSoundFile song;
        song.InitializeForType(c.type);
        song.m_NumChannels = 4;
        song.m_SongName = "Saved";
        song.m_Patterns.CreateAt(0, 64);
        song.m_Sequences(0).assign(1, 0);
        ASSERT_TRUE(c.save(song, TargetPath())) << c.type;
        // The file is called song.it in each round, so the type found has to come from the
        // contents and not from the extension.
        zik::FileSource source(TargetPath());
        CSoundFile loaded;
        ASSERT_TRUE(loaded.LoadFromFile(zik::MakeFileCursor(source), LoadFlags::Complete)) << c.type;
        EXPECT_EQ(loaded.GetType(), c.type);
        EXPECT_EQ(loaded.m_SongName, "Saved");
        EXPECT_EQ(FilesInFolder(), 1u);
    }
}
