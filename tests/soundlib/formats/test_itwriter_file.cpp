// Saving over an existing file: only a complete file replaces it.

#include "common/FileStreams.h"
#include "soundlib/Sndfile.h"
#include "soundlib/formats/ModuleFileSave.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace
{

class ModuleFileSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Folder =
            std::filesystem::temp_directory_path() / ("itio-save-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_Folder);
        std::filesystem::create_directories(m_Folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_Folder); }

    std::filesystem::path Target() const { return m_Folder / "song.it"; }
    zik::FilePath TargetPath() const { return zik::FilePath::FromStdPath(Target()); }
    void WriteOld() const { std::ofstream(Target(), std::ios::binary) << "old contents"; }
    std::string Contents() const
    {
        std::ifstream in(Target(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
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
    EXPECT_FALSE(WriteFileReplacing(path, [](std::ostream &) { return true; }));
    EXPECT_FALSE(std::filesystem::exists(m_Folder / "missing"));
}

TEST_F(ModuleFileSaveTest, SavedSongLoadsBack)
{
    WriteOld();
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    song.m_NumChannels = 4;
    song.m_SongName = "Saved";
    ASSERT_TRUE(SaveITFile(song, TargetPath()));
    zik::FileSource source(TargetPath());
    CSoundFile loaded;
    ASSERT_TRUE(loaded.LoadFromFile(zik::MakeFileCursor(source), LoadFlags::Complete));
    EXPECT_EQ(loaded.m_SongName, "Saved");
    EXPECT_EQ(FilesInFolder(), 1u);
}
