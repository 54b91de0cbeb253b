/*
 * Checks how a song document is created, opened and saved, and how it tracks its modified state
 * and reports messages. Tests drive a real document against a fake host, which supplies the
 * settings and the answer to the save dialog and records requests, recent files and tree hints.
 * Message boxes are recorded instead of shown, and files go into a scratch folder, so a test
 * compares bytes on disk with the document's own state. Settings, answers and recorded lists last
 * for a whole test, so steps within one test depend on their order.
 */
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

namespace
{

// State shared by the tests below. GoogleTest builds a new fixture for each test, so no settings,
// boxes or files carry over. Documents made in a test body are destroyed before these members,
// which keeps the host alive as long as any document that was given it.
struct DocFixture : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    ScratchFolder folder;

    // The type reaches the document through the host's settings, so it has to be set before
    // OnNewDocument runs. The setting stays changed afterwards. EXPECT is used because ASSERT
    // can't appear in a function that returns a value.
    std::unique_ptr<CModDoc> NewDoc(MODTYPE type)
    {
        host.settings.defaultDocType = type;
        auto doc = std::make_unique<CModDoc>(host);
        EXPECT_TRUE(doc->OnNewDocument());
        return doc;
    }
    // A saved song of the type under the name, closed again.
    zik::FilePath SavedSong(MODTYPE type, const std::string &name)
    {
        // The document dies on return, so what remains for the caller is the file on disk and
        // whatever the host recorded.
        auto doc = NewDoc(type);
        const zik::FilePath path = folder.File(name);
        EXPECT_TRUE(doc->DoSaveFile(path, true));
        return path;
    }
};

TEST_F(DocFixture, NewSongsGetTheDefaultsOfTheirType)
{
    struct Case
    {
        MODTYPE type;
        CHANNELINDEX channels;
        SAMPLEINDEX samples;
        INSTRUMENTINDEX instruments;
    };
    // One row per format. XM is the case here that starts with an instrument, and MOD the one that
    // starts with 31 samples.
    for (const Case &c : {Case{MOD_TYPE_MOD, 4, 31, 0}, Case{MOD_TYPE_S3M, 16, 1, 0}, Case{MOD_TYPE_XM, 32, 1, 1},
                          Case{MOD_TYPE_IT, 32, 1, 0}})
    {
        auto doc = NewDoc(c.type);
        const CSoundFile &song = doc->GetSoundFile();
        EXPECT_EQ(song.GetType(), c.type);
        EXPECT_EQ(song.GetNumChannels(), c.channels);
        EXPECT_EQ(song.GetNumSamples(), c.samples);
        EXPECT_EQ(song.GetNumInstruments(), c.instruments);
        // Stops here when pattern 0 is missing, because the next line reads it.
        ASSERT_TRUE(song.m_Patterns.IsValidPat(0));
        EXPECT_EQ(song.m_Patterns[0].GetNumRows(), 64u);
        EXPECT_EQ(song.m_DefaultSpeed, 6u);
        EXPECT_EQ(song.m_DefaultTempo, 1250000u);
        // Filling in the defaults must not count as an edit.
        EXPECT_FALSE(doc->IsModified());
    }
}

TEST_F(DocFixture, SavedSongsOpenAgainWithTheirPath)
{
    const zik::FilePath path = SavedSong(MOD_TYPE_IT, "song.it");
    // Exactly one entry means that creating the song added nothing to the recent list and saving
    // it did. The size is asserted first because the next line indexes the list.
    ASSERT_EQ(host.recent.size(), 1u);
    EXPECT_EQ(host.recent[0], path);
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    EXPECT_EQ(doc.GetPathName(), path);
    EXPECT_EQ(doc.GetTitle(), u"song.it");
    EXPECT_EQ(doc.GetSoundFile().GetType(), MOD_TYPE_IT);
    EXPECT_FALSE(doc.IsModified());
    // A file opened in its own format can be saved back without a dialog, unlike the MIDI and
    // packed files tested further down.
    EXPECT_FALSE(doc.AskForFileName());
    EXPECT_TRUE(doc.HasValidPath());
    EXPECT_TRUE(boxes.boxes.empty());
}

// A MIDI file keeps only the channels it plays on, and is never saved back over the MIDI file.
TEST_F(DocFixture, AMidiFileKeepsItsChannelsAndAsksForANameOnSave)
{
    // The casts are needed because values above 0x7F don't fit a signed char, and a braced list
    // rejects such a narrowing conversion.
    const std::string track = {0x00, char(0xC0), 0x00, 0x00, char(0x90), 60, 100, 0x00, char(0x93), 64, 100,
                               0x30, char(0x80), 60, 0, 0x00, char(0x83), 64, 0, 0x30, char(0xFF), 0x2F, 0x00};
    // The track length is written as three zero bytes and one byte from track.size(). That holds
    // for the 23 bytes used here, and would fail for a track of 256 bytes or more.
    std::string smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                       char(track.size())};
    const zik::FilePath path = folder.File("tune.mid");
    WriteWholeFile(path, smf + track);
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnOpenDocument(path));
    const CSoundFile &song = doc.GetSoundFile();
    // Two channels remain, and they are packed together: song channel index 1 carries the name of
    // MIDI channel 4. The names keep the original channel numbers, counted from 1.
    ASSERT_EQ(song.GetNumChannels(), 2);
    EXPECT_STREQ(song.m_ChannelSettings[0].name, "MIDI Ch 1");
    EXPECT_STREQ(song.m_ChannelSettings[1].name, "MIDI Ch 4");
    EXPECT_TRUE(doc.AskForFileName());
    EXPECT_FALSE(doc.GetPatternUndo().CanUndo()) << "loading leaves nothing to undo";
}

TEST_F(DocFixture, AMissingOrForeignFileDoesNotOpen)
{
    CModDoc missing(host);
    EXPECT_FALSE(missing.OnOpenDocument(folder.File("nothing.it")));
    const zik::FilePath junk = folder.File("junk.it");
    // The name has a module's extension but the content doesn't match, so this fails on the bytes
    // and not on the name.
    WriteWholeFile(junk, "not a module at all");
    CModDoc foreign(host);
    EXPECT_FALSE(foreign.OnOpenDocument(junk));
}

// Only a modified document saved over its own file keeps the old bytes as a backup.
TEST_F(DocFixture, BackupsComeOnlyFromReplacingTheDocumentsOwnFileWithChanges)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    const zik::FilePath path = folder.File("tune.it");
    const zik::FilePath backup = folder.File("tune.bak");
    // The first save has no earlier file to replace, so there is nothing to back up.
    ASSERT_TRUE(doc->DoSaveFile(path, true));
    EXPECT_FALSE(std::filesystem::exists(backup.ToStdPath()));

    // Unmodified: no backup.
    ASSERT_TRUE(doc->DoSaveFile(path, true));
    EXPECT_FALSE(std::filesystem::exists(backup.ToStdPath()));

    // Taken before the edit, since the backup must equal the file as it was before the save that
    // replaces it.
    const std::string before = ReadWholeFile(path);
    doc->GetSoundFile().m_SongName = "changed";
    // The song name is written straight into the song, so the test sets the flag itself. An
    // unmodified document would take the case above and leave no backup.
    doc->SetModified(true);
    ASSERT_TRUE(doc->DoSaveFile(path, true));
    EXPECT_EQ(ReadWholeFile(backup), before);
    EXPECT_NE(ReadWholeFile(path), before);
    EXPECT_FALSE(doc->IsModified());

    // Under another name: no new backup.
    std::filesystem::remove(backup.ToStdPath());
    // The old backup has just been removed, so if one exists after this save, this save made it.
    doc->SetModified(true);
    const zik::FilePath other = folder.File("other.it");
    ASSERT_TRUE(doc->DoSaveFile(other, true));
    EXPECT_FALSE(std::filesystem::exists(backup.ToStdPath()));
    // The document now belongs to the new name. The next save to it therefore replaces the
    // document's own file, and only the setting can be what prevents a backup.
    EXPECT_EQ(doc->GetPathName(), other);

    // Backups off.
    host.settings.createBackupFiles = false;
    doc->SetModified(true);
    ASSERT_TRUE(doc->DoSaveFile(other, true));
    EXPECT_FALSE(std::filesystem::exists(folder.File("other.bak").ToStdPath()));
}

TEST_F(DocFixture, AFailedWriteLeavesTheOldFileAndTheDocumentAsTheyWere)
{
    auto doc = NewDoc(MOD_TYPE_MOD);
    const zik::FilePath path = folder.File("old.mod");
    ASSERT_TRUE(doc->DoSaveFile(path, true));
    const std::string before = ReadWholeFile(path);

    // The MOD writer refuses a song without channels.
    doc->GetSoundFile().m_NumChannels = 0;
    // Modified and saved over its own file is the case that makes a backup when it succeeds. The
    // missing old.bak below shows that a failed save leaves none behind.
    doc->SetModified(true);
    EXPECT_FALSE(doc->DoSaveFile(path, true));
    EXPECT_EQ(ReadWholeFile(path), before);
    EXPECT_FALSE(std::filesystem::exists(folder.File("old.bak").ToStdPath()));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), path);
    // Guards the call to back() on the next line, which is undefined on an empty list.
    ASSERT_FALSE(boxes.boxes.empty());
    EXPECT_EQ(boxes.boxes.back().text, u"Unable to save song!");
    // Nothing but the song and its first save is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
}

// The document's save is the library's hardened one: a link stays a link and its target gets the song (the
// backup keeps the old song), a name at the folder's length limit saves, and a new file gets what the umask
// leaves of 0666 without the save touching the process's umask.
TEST_F(DocFixture, SavesKeepLinksLongNamesAndTheUmask)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    // The real file sits in a subfolder, so the count at the end, which doesn't descend into
    // folders, sees one entry for it.
    std::filesystem::create_directories(folder.Path() / "real");
    const zik::FilePath real = folder.File("real/tune.it");
    ASSERT_TRUE(doc->DoSaveFile(real, true));
    const std::filesystem::path link = folder.Path() / "link.it";
    // A relative target is resolved from the folder that holds the link, not from the working
    // directory of the test.
    std::filesystem::create_symlink("real/tune.it", link);
    const zik::FilePath linkPath = zik::FilePath::FromStdPath(link);
    // Makes the link the document's own path. Without this step the later save would go to another
    // name and would leave no backup.
    ASSERT_TRUE(doc->DoSaveFile(linkPath, true));
    const std::string before = ReadWholeFile(real);

    doc->GetSoundFile().m_SongName = "through the link";
    doc->SetModified(true);
    ASSERT_TRUE(doc->DoSaveFile(linkPath, true));
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    // Comparing the stored target text shows that the link wasn't rewritten with another path to
    // the same file.
    EXPECT_EQ(std::filesystem::read_symlink(link), "real/tune.it");
    EXPECT_NE(ReadWholeFile(real), before);
    EXPECT_EQ(ReadWholeFile(linkPath), ReadWholeFile(real));
    // The backup takes the link's name and lies beside the link, not beside the real file in the
    // subfolder.
    EXPECT_EQ(ReadWholeFile(folder.File("link.bak")), before);

    // 252 letters and the 3 of the extension make 255 characters. A temporary name formed by
    // adding to this one would be too long to create.
    const zik::FilePath longest = folder.File(std::string(252, 'n') + ".it");
    EXPECT_TRUE(doc->DoSaveFile(longest, true));
    EXPECT_TRUE(std::filesystem::is_regular_file(longest.ToStdPath()));

    // With a mask of 027, a new file asked for with 0666 gets 0640: the group loses write and
    // others lose everything.
    const mode_t saved = ::umask(027);
    const zik::FilePath fresh = folder.File("fresh.it");
    const bool ok = doc->DoSaveFile(fresh, true);
    // umask can only be read by setting it, so this one call both restores the old mask and
    // returns the one in force after the save. It comes before the assertion on the save, because
    // a failed ASSERT leaves the test and would keep 027 for the tests that follow.
    const mode_t during = ::umask(saved);
    ASSERT_TRUE(ok);
    EXPECT_EQ(during, 027u);
    EXPECT_EQ(std::filesystem::status(fresh.ToStdPath()).permissions() & std::filesystem::perms::all,
              static_cast<std::filesystem::perms>(0640));
    // Only the songs, the link, its backup and the folder: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 5);
}

TEST_F(DocFixture, SaveCopyKeepsThePathAndTheModifiedState)
{
    auto doc = NewDoc(MOD_TYPE_XM);
    const zik::FilePath path = folder.File("main.xm");
    ASSERT_TRUE(doc->DoSaveFile(path, true));
    doc->SetModified(true);
    const zik::FilePath copy = folder.File("copy.xm");
    host.saveAnswer = copy;
    // An empty path makes the document ask the host for one. With false as the second argument,
    // the answer is used for this save without becoming the document's path.
    ASSERT_TRUE(doc->DoSaveFile({}, false));
    EXPECT_TRUE(std::filesystem::exists(copy.ToStdPath()));
    EXPECT_EQ(doc->GetPathName(), path);
    // The song's own file lacks the edits the copy holds.
    EXPECT_TRUE(doc->IsModified());
    ASSERT_EQ(host.dialogRequests.size(), 1u);
    EXPECT_EQ(host.dialogRequests[0].defaultExtension, u".xm");
    EXPECT_EQ(host.dialogRequests[0].filter, u"FastTracker Modules (*.xm)|*.xm||");
    // The tree hears of every save.
    ASSERT_FALSE(host.treeHints.empty());
    EXPECT_EQ(host.treeHints.back().Raw(), 0x10u);

    // A copy onto the song's own file is a save of it.
    host.saveAnswer = path;
    // Still called as a copy, but the chosen path equals the document's own. The file then holds
    // the edits, so the modified flag is cleared.
    ASSERT_TRUE(doc->DoSaveFile({}, false));
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocFixture, SavingWithoutANameAsksAndCancelSavesNothing)
{
    auto doc = NewDoc(MOD_TYPE_S3M);
    doc->SetTitle(u"Module1");
    // An answer without a value stands for a cancelled dialog. The save then returns false but
    // shows no message, since cancelling is not an error.
    host.saveAnswer.reset();
    EXPECT_FALSE(doc->DoSaveFile({}, true));
    ASSERT_EQ(host.dialogRequests.size(), 1u);
    // The proposed name is the title followed by the extension of the song's type.
    EXPECT_EQ(host.dialogRequests[0].defaultFileName.ToWide(), u"Module1.s3m");
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DocFixture, ModifiedStateChangesAreAnnouncedOnlyWhenTheyFlip)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    // Creating the document may already have sent messages, so the test counts from here.
    const int before = host.modifiedMessages;
    doc->SetModified(true);
    doc->SetModified(true);
    doc->SetModified(false);
    // Three calls but two changes: false to true, no change, then true to false.
    EXPECT_EQ(host.modifiedMessages - before, 2);
    doc->SetModified(true);
    // Asking also resets the answer. The second call returns false although nothing was saved in
    // between and the document is still modified.
    EXPECT_TRUE(doc->ModifiedSinceLastAutosave());
    EXPECT_FALSE(doc->ModifiedSinceLastAutosave());
}

// Patches the last-saved-with field of a native file's extension block.
std::string WithLastSavedVersion(std::string bytes, uint32_t version)
{
    // The four letters may be stored in either order, so both spellings are tried.
    for (const char *code : {"VWSL", "LSWV"})
    {
        // The field is found by its code followed by the bytes 04 00. The explicit length of 2
        // keeps the zero byte, which would otherwise end the literal.
        const std::size_t at = bytes.find(std::string(code, 4) + std::string("\x04\x00", 2));
        if (at == std::string::npos)
            continue;
        // The value starts 6 bytes in, after 4 letters and 2 length bytes, and is written low byte
        // first: 0x01300100 becomes 00 01 30 01.
        for (int i = 0; i < 4; i++)
            bytes[at + 6 + i] = static_cast<char>(version >> (8 * i));
        return bytes;
    }
    // Marks the test as failed but still returns the bytes, because a fatal failure can't be used
    // in a function with a return value.
    ADD_FAILURE() << "no version field";
    return bytes;
}

TEST_F(DocFixture, OnlySongsFromANewerReleaseWarnAboutTheVersion)
{
    const zik::FilePath saved = SavedSong(MOD_TYPE_NATIVE, "song.zikm");
    const std::string bytes = ReadWholeFile(saved);
    struct Case
    {
        uint32_t version;
        bool warns;
    };
    // Two neighbouring values on either side of the limit. Without the lowest byte they are
    // 0x013000 and 0x013001, so a difference in the lowest byte alone doesn't bring the warning.
    for (const Case &c : {Case{0x013000FF, false}, Case{0x01300100, true}})
    {
        const zik::FilePath path = folder.File("v.zikm");
        WriteWholeFile(path, WithLastSavedVersion(bytes, c.version));
        // Boxes from the round before would otherwise be searched again below.
        boxes.boxes.clear();
        CModDoc doc(host);
        ASSERT_TRUE(doc.OnOpenDocument(path));
        EXPECT_EQ(doc.GetSoundFile().m_LastSavedWithVersion, c.version);
        bool warned = false;
        for (const RecordedBox &box : boxes.boxes)
            warned |= box.text.find(u"last saved with a more recent version") != zik::ustring::npos;
        EXPECT_EQ(warned, c.warns) << std::hex << c.version;
    }
}

// Appends the low byte first on any machine, so 0x1310 is written as 10 13.
void Put16(std::string &b, uint16_t v)
{
    b.push_back(static_cast<char>(v));
    b.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string &b, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<char>(v >> (8 * i)));
}

// An MMCMP container holding the file in one stored block.
std::string StoredMMCMP(const std::string &inner)
{
    std::string file = "ziRCONia";
    Put16(file, 14);
    Put16(file, 0x1310);
    Put16(file, 1);
    Put32(file, static_cast<uint32_t>(inner.size()));
    // The 24 and the 28 below are positions in this file: 24 bytes come before the entry holding
    // the 28, and 28 bytes before the block that entry points to. Adding or resizing a field ahead
    // of them means changing both.
    Put32(file, 24);
    Put16(file, 0);
    Put32(file, 28);
    // The size is written twice because a stored block takes as much room in the file as its
    // content does unpacked.
    Put32(file, static_cast<uint32_t>(inner.size()));
    Put32(file, static_cast<uint32_t>(inner.size()));
    Put32(file, 0);
    Put16(file, 1);
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, 0);
    Put32(file, 0);
    Put32(file, static_cast<uint32_t>(inner.size()));
    return file + inner;
}

TEST_F(DocFixture, ASongFromAPackedContainerAsksForANameAtTheNextSave)
{
    const std::string it = ReadWholeFile(SavedSong(MOD_TYPE_IT, "inner.it"));
    const zik::FilePath packed = folder.File("packed.it");
    WriteWholeFile(packed, StoredMMCMP(it));
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnOpenDocument(packed));
    EXPECT_EQ(doc.GetSoundFile().GetType(), MOD_TYPE_IT);
    EXPECT_TRUE(doc.AskForFileName());
    host.dialogRequests.clear();
    host.saveAnswer.reset();
    // A path is given, yet the dialog is still asked for once. The cancelled answer makes the save
    // fail, so the container isn't overwritten with a plain song.
    EXPECT_FALSE(doc.DoSaveFile(packed, true));
    EXPECT_EQ(host.dialogRequests.size(), 1u);
}

TEST_F(DocFixture, AGatheredLogIsOneBoxAtItsMostSevereLevel)
{
    auto doc = NewDoc(MOD_TYPE_IT);
    boxes.boxes.clear();
    {
        // Entries are held back while this object lives, and the box appears when its scope ends.
        // The checks on the box therefore stand after the closing brace.
        ScopedLogCapture capture(*doc, u"Caption");
        {
            // An inner capture leaves the showing to the outer one.
            ScopedLogCapture inner(*doc);
            doc->LogMessage(2, u"a warning");
        }
        // The inner capture has ended here, and its warning is still waiting for the outer one.
        EXPECT_TRUE(boxes.boxes.empty());
        doc->LogMessage(4, u"some information");
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"a warning\r\nsome information\r\n");
    EXPECT_EQ(boxes.boxes[0].caption, u"Caption");
    // The mask 0xF0 picks the icon out of the flags, leaving the buttons out of the comparison.
    // Level 2 outranks level 4 although it was logged first, so a lower number is more severe.
    EXPECT_EQ(boxes.boxes[0].flags & 0xF0, MessageBoxFlags::IconWarning);

    // Debug entries alone are shown as Information; outside a capture they are dropped.
    boxes.boxes.clear();
    {
        ScopedLogCapture capture(*doc);
        doc->LogMessage(5, u"debug");
    }
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].flags & 0xF0, MessageBoxFlags::IconInformation);
    // A capture made without a caption falls back to this one.
    EXPECT_EQ(boxes.boxes[0].caption, u"Quaviro");
    boxes.boxes.clear();
    doc->LogMessage(5, u"debug");
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
