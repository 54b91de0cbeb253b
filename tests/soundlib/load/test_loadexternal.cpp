/*
 * Loads a one-reader test format from disk or memory and checks which external sample files are
 * read, which are refused and what the song keeps of its own headers. The fixture writes a
 * temporary folder holding a sample, a song file and a named pipe. Loading then runs
 * ExternalSongReader first, which only stores headers and paths, and RawImporter afterwards for a
 * sample file that passed the checks. Results are read from the song and from the messages
 * collected by a log or a document.
 */
#include "soundlib/Sndfile.h"

#include "common/FileStreams.h"
#include "common/PathUtils.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/LoadUnpackers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{

struct RecordingLog : ILog
{
    std::vector<std::pair<int, zik::ustring>> messages;
    void AddToLog(int level, const zik::ustring &text) override { messages.emplace_back(level, text); }
};

// Takes the whole file as 8-bit sample data and, like a real importer, gives the slot its own header.
bool RawImporter(CSoundFile &song, uint16_t slot, zik::FileCursor &file)
{
    // The order matters: the reset would otherwise act on the new length, and AllocateData takes
    // no size argument, so the length has to be in the sample before the call.
    Sample &sample = song.m_Samples[slot];
    sample.ResetToDefaults(song.GetType());
    sample.m_Length = static_cast<uint32_t>(file.GetLength());
    if (sample.AllocateData() == 0)
        return false;
    // Reads from offset 0 of the container, so the result does not depend on where the cursor
    // stands.
    file.GetContainer().ReadAt(static_cast<std::byte *>(sample.GetData()), 0, sample.m_Length);
    // Differs on purpose from the "stored name" set by the reader, so a test can tell whether the
    // song's own name survived the import.
    song.SetSampleName(slot, "from file");
    return true;
}

// Two external samples (slots 1 and 2) and one that claims to be external without a path (slot 3).
bool ExternalSongReader(CSoundFile &song, zik::FileCursor &, LoadFlags flags)
{
    // A probe only asks whether the format fits, so it is answered before anything in the song is
    // changed.
    if (flags == LoadFlags::ProbeOnly)
        return true;
    song.InitializeForType(MOD_TYPE_IT);
    song.m_NumSamples = 3;
    // Sample slots count from 1, so three samples occupy indexes 1 to 3 and index 0 is left alone.
    for (SAMPLEINDEX slot = 1; slot <= 3; slot++)
    {
        Sample &sample = song.m_Samples[slot];
        sample.m_Flags |= SampleFlag::External | SampleFlag::Loop;
        // Length and loop end are far beyond the ten bytes of kick.raw, which makes it visible
        // whether they still come from the header or were fitted to the file.
        sample.m_Length = 1000;
        sample.m_LoopStart = 2;
        sample.m_LoopEnd = 900;
        sample.m_Volume = 100;
        song.SetSampleName(slot, "stored name");
    }
    // Both paths are relative and use backslashes; the tests expect them back as full paths in the
    // form the running platform uses.
    song.SetExternalSamplePath(1, u".\\sounds\\kick.raw");
    song.SetExternalSamplePath(2, u".\\pipe");
    return true;
}

const std::array<ModuleReaderEntry, 1> kReaders{{{"EXT", &ExternalSongReader}}};

class ExternalSamples : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Dir = zik::ScopedTempDir::Create(u"loadext");
        // With an empty path the files below would be created relative to the working directory. A
        // fatal failure in SetUp also keeps the test body from running.
        ASSERT_FALSE(m_Dir.Path().empty());
        const auto folder = m_Dir.Path().ToStdPath();
        std::filesystem::create_directory(folder / "sounds");
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before a load can open it.
        std::ofstream(folder / "sounds" / "kick.raw", std::ios::binary) << "0123456789";
        std::ofstream(folder / "song.ext", std::ios::binary) << "module";
        // A named pipe exists as a path but is no regular file. Opening one for reading normally
        // blocks until a writer appears, so a loader that tried it could hang the test.
        ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    }

    // The byte cap applies to each external file. The scoped environment has to stay alive across
    // LoadFromFile, because the importer and the cap reach the loader through it and not as
    // arguments.
    bool Load(uint64_t maxBytes = LoadEnvironment::DefaultMaxExternalSampleBytes)
    {
        LoadEnvironment environment;
        environment.importSample = &RawImporter;
        environment.maxExternalSampleBytes = maxBytes;
        ScopedLoadEnvironment scoped(environment);
        song->m_CustomLog = &log;
        zik::FileSource source(zik::FilePath::FromStdPath(m_Dir.Path().ToStdPath() / "song.ext"));
        ModuleLoadTables tables;
        tables.readers = kReaders;
        return song->LoadFromFile(zik::MakeFileCursor(source), LoadFlags::Complete, nullptr, tables);
    }

    // Builds expected paths from the real temporary folder, whose name is not known beforehand.
    zik::ustring PathOf(const char *name) const
    {
        return zik::FilePath::FromStdPath(m_Dir.Path().ToStdPath() / name).ToWide();
    }

    zik::ScopedTempDir m_Dir;
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    RecordingLog log;
};

} // namespace

TEST_F(ExternalSamples, RelativePathIsLoadedFromTheModulesFolder)
{
    ASSERT_TRUE(Load());
    const Sample &kick = song->m_Samples[1];
    ASSERT_TRUE(kick.HasData());
    EXPECT_EQ(kick.m_Length, 10u);
    EXPECT_EQ(std::memcmp(kick.GetData(), "0123456789", 10), 0);
    // The song's header and name stay; the loop is cut to the data.
    EXPECT_EQ(kick.m_Volume, 100);
    // The start at 2 lies inside the ten bytes and stays, while the end moves from 900 to 10.
    EXPECT_EQ(kick.m_LoopStart, 2u);
    EXPECT_EQ(kick.m_LoopEnd, 10u);
    EXPECT_NE(kick.m_Flags & SampleFlag::External, 0);
    EXPECT_EQ(song->GetSampleName(1), "stored name");
    EXPECT_EQ(song->GetExternalSamplePath(1), PathOf("sounds/kick.raw"));
    // Every external file is named in the load log.
    ASSERT_FALSE(log.messages.empty());
    EXPECT_EQ(log.messages[0].second, u"External sample 1: " + PathOf("sounds/kick.raw"));
}

TEST_F(ExternalSamples, OnlyRegularFilesWithinTheSizeCapAreRead)
{
    // kick.raw has 10 bytes, over the cap of 4, while the pipe is refused for its file type. Both
    // slots must keep their header, so that saving the song again does not lose the reference.
    ASSERT_TRUE(Load(4));
    for (SAMPLEINDEX slot : {1, 2})
    {
        // Not loaded: header and path are kept, without data.
        EXPECT_FALSE(song->m_Samples[slot].HasData()) << slot;
        EXPECT_EQ(song->m_Samples[slot].m_Length, 1000u) << slot;
        EXPECT_NE(song->m_Samples[slot].m_Flags & SampleFlag::External, 0) << slot;
    }
    EXPECT_EQ(song->GetExternalSamplePath(2), PathOf("pipe"));
    ASSERT_EQ(log.messages.size(), 2u);
    EXPECT_EQ(log.messages[0].second, u"External sample 1 not loaded (file too large): " + PathOf("sounds/kick.raw"));
    EXPECT_EQ(log.messages[1].second, u"External sample 2 not loaded (not a regular file): " + PathOf("pipe"));
    // Level 2 is the number that LogLevel::Warning arrives with.
    EXPECT_EQ(log.messages[1].first, 2);
}

TEST_F(ExternalSamples, ExternalFlagWithoutPathIsDropped)
{
    ASSERT_TRUE(Load());
    const Sample &orphan = song->m_Samples[3];
    // Without a path there is nothing to load or refer to, so the flag goes and the stored length
    // of 1000 and loop end of 900 both drop to 0.
    EXPECT_EQ(orphan.m_Flags & SampleFlag::External, 0);
    EXPECT_EQ(orphan.m_Length, 0u);
    EXPECT_EQ(orphan.m_LoopEnd, 0u);
}

namespace
{
// Serves as both log target and source of the folder; the undo and record group methods are empty
// because these tests need nothing from them.
struct DocumentWithPath final : ISongDocument, IDocumentPath
{
    zik::FilePath path;
    std::vector<zik::ustring> log;
    void AddToLog(int, const zik::ustring &text) override { log.push_back(text); }
    bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return true; }
    void ClearSampleRedo(uint16_t) override {}
    void RemoveFromRecordGroups(uint16_t) override {}
    zik::FilePath GetDocumentPath() const override { return path; }
};
} // namespace

TEST_F(ExternalSamples, CursorWithoutNameResolvesAgainstTheDocumentsFolder)
{
    DocumentWithPath document;
    // The path names the song file itself, and relative sample paths are resolved against the
    // folder that contains it.
    document.path = zik::FilePath(PathOf("song.ext"));
    LoadEnvironment environment;
    environment.importSample = &RawImporter;
    ScopedLoadEnvironment scoped(environment);
    ModuleLoadTables tables;
    tables.readers = kReaders;
    static const char data[] = "module";
    // The cursor covers six bytes of memory and carries no file name, so the document is the one
    // place a folder can come from. No custom log is set here either, hence the messages are
    // expected in the document.
    ASSERT_TRUE(song->LoadFromFile(zik::FileCursor(data, data + 6), LoadFlags::Complete, &document, tables));
    EXPECT_TRUE(song->m_Samples[1].HasData());
    EXPECT_EQ(song->GetExternalSamplePath(1), PathOf("sounds/kick.raw"));
    ASSERT_FALSE(document.log.empty());
    EXPECT_EQ(document.log[0], u"External sample 1: " + PathOf("sounds/kick.raw"));
}
