/*
 * Tests the two dialogs for samples kept in files outside the song: one finds missing files again,
 * the other saves or embeds changed samples. Each test sets up sample slots in a new document,
 * calls the dialog's handlers directly and then looks at the document, the scratch folder and the
 * recorded message boxes. Folder choices come from a scripted queue, which must be filled before
 * the handler that asks for one.
 */
#include "common/FileCursor.h"
#include "soundlib/load/LoadEnvironment.h"
#include "soundlib/load/SampleImport.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/dialogs/ExternalSampleDialogs.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/ModDoc.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace
{

// 8 frames of 16-bit mono.
std::string TinyWav()
{
    std::string data;
    // RIFF numbers are stored low byte first, whatever the byte order of the machine.
    const auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; i++)
            data += static_cast<char>(v >> (8 * i));
    };
    const auto u16 = [&](std::uint16_t v) {
        data += static_cast<char>(v);
        data += static_cast<char>(v >> 8);
    };
    data += "RIFF";
    // The size counts everything after this field: 4 bytes for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's header make 36, plus 16 bytes of sample data.
    u32(36 + 16);
    data += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(44100);
    // Bytes per second: 44100 frames of 2 bytes each.
    u32(88200);
    u16(2);
    u16(16);
    data += "data";
    u32(16);
    data += std::string(16, '\2');
    return data;
}

// Members are destroyed from the bottom up, so the document goes before the load environment and
// before the host it was built on. Keep that order when adding members.
struct ExternalSamplesFixture : ::testing::Test
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    ScriptedUserInteraction interaction;
    ScratchFolder folder;
    std::unique_ptr<ScopedLoadEnvironment> environment;
    std::unique_ptr<CModDoc> doc;

    void SetUp() override
    {
        // Starts from the current environment and replaces only the sample importer. The scoped
        // object is kept in the fixture because the replacement has to last for the whole test,
        // not just for SetUp().
        LoadEnvironment loads = GetLoadEnvironment();
        loads.importSample = &ImportExternalSampleFile;
        environment = std::make_unique<ScopedLoadEnvironment>(loads);
        host.settings.defaultDocType = MOD_TYPE_NATIVE;
        doc = std::make_unique<CModDoc>(host);
        // A fatal failure in SetUp() keeps the test body from running, so the tests can rely on a
        // document being there.
        ASSERT_TRUE(doc->OnNewDocument());
        doc->SetPathName(folder.File("song.zikm"));
    }

    // An external sample in the slot whose file is not there (yet).
    void External(SAMPLEINDEX slot, const std::string &path, const char *name)
    {
        CSoundFile &song = doc->GetSoundFile();
        // The count only ever grows here, so slots may be set up in any order.
        song.m_NumSamples = std::max(song.m_NumSamples, slot);
        song.m_Samples[slot].m_Flags |= SampleFlag::External;
        song.SetExternalSamplePath(slot, zik::FilePath::FromStdPath(path).ToWide());
        std::strcpy(song.m_SampleNames[slot].data(), name);
    }
};

TEST_F(ExternalSamplesFixture, NothingMissingNeedsNoDialog)
{
    // With no external samples in the new document, Run() accepts at once without showing a
    // window.
    MissingExternalSamplesDlg dialog(*doc);
    EXPECT_EQ(dialog.Run(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(ExternalSamplesFixture, OneScanRelocatesEverySampleFoundByName)
{
    External(1, "/gone/kick.wav", "Kick");
    External(2, "/gone/drums/snare.flac", "Snare");
    std::filesystem::create_directories(folder.Path() / "tree/sub");
    // The name differs from the stored one in case only and must still match. The other sample
    // lies one folder deeper, and other.wav belongs to neither slot.
    WriteWholeFile(folder.File("tree/KICK.WAV"), TinyWav());
    WriteWholeFile(folder.File("tree/sub/snare.flac"), TinyWav());
    WriteWholeFile(folder.File("tree/other.wav"), TinyWav());

    MissingExternalSamplesDlg dialog(*doc);
    dialog.FillList();
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 2);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(0), QStringLiteral("01: Kick"));
    EXPECT_EQ(dialog.List()->topLevelItem(1)->text(1).toStdU16String(), zik::ustring(u"/gone/drums/snare.flac"));

    interaction.folderAnswers.push_back(folder.File("tree").ToWide());
    dialog.OnScanFolder();
    EXPECT_EQ(dialog.Status()->text(), QStringLiteral("2 sample paths were relocated."));
    EXPECT_EQ(dialog.result(), QDialog::Accepted); // nothing left to find
    const CSoundFile &song = doc->GetSoundFile();
    EXPECT_TRUE(song.m_Samples[1].HasData());
    EXPECT_TRUE(song.m_Samples[2].HasData());
    EXPECT_EQ(song.GetExternalSamplePath(2), folder.File("tree/sub/snare.flac").ToWide());
    // The new paths are part of the song, so relocating marks the document as modified.
    EXPECT_TRUE(doc->IsModified());
    EXPECT_TRUE(boxes.boxes.empty());
    // After the scan the button carries its normal text again.
    EXPECT_EQ(dialog.ScanButton()->text(), QStringLiteral("&Scan Folder..."));
}

TEST_F(ExternalSamplesFixture, AFileThatCannotBeLoadedIsReportedAndUndone)
{
    External(1, "/gone/kick.wav", "Kick");
    std::filesystem::create_directories(folder.Path() / "tree");
    // The name matches, so the scan picks the file, but its content cannot be read as a sample.
    WriteWholeFile(folder.File("tree/kick.wav"), "not a sample");
    MissingExternalSamplesDlg dialog(*doc);
    dialog.FillList();
    interaction.folderAnswers.push_back(folder.File("tree").ToWide());
    dialog.OnScanFolder();
    // Only samples that really load are counted as relocated.
    EXPECT_EQ(dialog.Status()->text(), QStringLiteral("No matching sample names found."));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, u"Unable to load sample:\n" + folder.File("tree/kick.wav").ToWide());
    // The failed attempt must leave neither an undo step nor a modified document behind.
    EXPECT_FALSE(doc->GetSampleUndo().CanUndo(1));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(dialog.List()->topLevelItemCount(), 1); // still missing, now with the new path
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1).toStdU16String(), folder.File("tree/kick.wav").ToWide());
}

TEST_F(ExternalSamplesFixture, ThePathItWasStoredUnderLoadsWithoutAChange)
{
    const zik::FilePath file = folder.File("kick.wav");
    External(1, file.ToStdPath().string(), "Kick");
    WriteWholeFile(file, TinyWav()); // the file came back
    MissingExternalSamplesDlg dialog(*doc);
    EXPECT_TRUE(dialog.ReloadSample(1, file.ToWide()));
    EXPECT_FALSE(doc->IsModified());
    // The reload replaces the sample's data and so leaves an undo step, even though the document
    // does not count as changed.
    EXPECT_TRUE(doc->GetSampleUndo().CanUndo(1));
}

// Adds three external samples of 8 frames that are marked as modified. Their paths point into the
// scratch folder, but no files are written, so a file found there later comes from the dialog.
struct ModifiedFixture : ExternalSamplesFixture
{
    void SetUp() override
    {
        // The base has to run first, as it creates the document that the slots are set up in.
        ExternalSamplesFixture::SetUp();
        CSoundFile &song = doc->GetSoundFile();
        for (SAMPLEINDEX slot = 1; slot <= 3; slot++)
        {
            const std::string name = "s" + std::to_string(slot) + ".wav";
            External(slot, folder.File(name).ToStdPath().string(), name.c_str());
            // AllocateData() takes no size, so the length has to be set before the call.
            song.m_Samples[slot].m_Length = 8;
            song.m_Samples[slot].AllocateData();
            song.m_Samples[slot].m_Flags |= SampleFlag::Modified;
        }
    }
};

TEST_F(ModifiedFixture, ButtonsFollowTheCheckedRows)
{
    ModifiedExternalSamplesDlg dialog(*doc);
    dialog.FillList();
    ASSERT_EQ(dialog.List()->topLevelItemCount(), 3);
    EXPECT_EQ(dialog.List()->topLevelItem(0)->text(1), QStringLiteral("modified"));
    // FillList() checks all rows, which is why the texts start with "All". With no row checked
    // they say "None", and with one of three "Selected".
    EXPECT_EQ(dialog.EmbedButton()->text(), QStringLiteral("&Embed All"));
    dialog.OnSelectAll(false);
    EXPECT_EQ(dialog.EmbedButton()->text(), QStringLiteral("&Embed None"));
    EXPECT_EQ(dialog.SaveButton()->text(), QStringLiteral("&Save None"));
    dialog.List()->topLevelItem(1)->setCheckState(0, Qt::Checked);
    EXPECT_EQ(dialog.EmbedButton()->text(), QStringLiteral("&Embed Selected"));
    EXPECT_EQ(dialog.SaveButton()->text(), QStringLiteral("&Save Selected"));
}

TEST_F(ModifiedFixture, EmbeddingClearsTheExternalFlag)
{
    ModifiedExternalSamplesDlg dialog(*doc);
    dialog.FillList();
    dialog.ApplyAction(ModifiedExternalSamplesDlg::Action::Embed);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    for (SAMPLEINDEX slot = 1; slot <= 3; slot++)
        EXPECT_FALSE(doc->GetSoundFile().m_Samples[slot].m_Flags & SampleFlag::External) << slot;
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(ModifiedFixture, AFailedWriteEndsWithCancelAndShowsWhy)
{
    // The folder does not exist, so writing sample 2 fails. Samples 1 and 3 must be saved all the
    // same: one failure does not stop the rest.
    doc->GetSoundFile().SetExternalSamplePath(2, folder.File("no/such/folder/s2.wav").ToWide());
    ModifiedExternalSamplesDlg dialog(*doc);
    dialog.FillList();
    dialog.ApplyAction(ModifiedExternalSamplesDlg::Action::Save);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(folder.File("s1.wav").IsFile());
    EXPECT_TRUE(folder.File("s3.wav").IsFile());
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, u"Modified Samples");
    EXPECT_NE(boxes.boxes[0].text.find(u"Unable to save sample 2"), zik::ustring::npos);
    // Sample 1 was written, so its mark is gone even though the dialog ended with cancel.
    EXPECT_FALSE(doc->GetSoundFile().m_Samples[1].m_Flags & SampleFlag::Modified);
}

TEST_F(ModifiedFixture, ASampleNamedOtherThanWavOrS3IIsSavedAsFLAC)
{
    CSoundFile &song = doc->GetSoundFile();
    song.SetExternalSamplePath(2, folder.File("s2.flac").ToWide());
    Sample &sample = song.m_Samples[2];
    sample.m_Length = 3000;
    // Length and sample width both decide how much memory is needed, so both are set before the
    // data is allocated again.
    sample.m_Flags |= SampleFlag::SixteenBit;
    sample.AllocateData();
    // The ramp wraps around the 16-bit range, so both signs and a large jump occur: frame 1426 is
    // 32762, and frame 1427 would be 32799 and becomes -32737.
    for (uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample16()[i] = static_cast<int16_t>(i * 37 - 20000);
    ModifiedExternalSamplesDlg dialog(*doc);
    dialog.FillList();
    dialog.ApplyAction(ModifiedExternalSamplesDlg::Action::Save);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_FALSE(sample.m_Flags & SampleFlag::Modified);

    // The reader behind it is libFLAC's decoder: the frames come back as they were.
    const std::string bytes = ReadWholeFile(folder.File("s2.flac"));
    ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.data());
    // The cursor reads from the string's memory, so the string has to stay unchanged while the
    // cursor is in use.
    zik::FileCursor file(data, data + bytes.size());
    // Reads into slot 3 so that slot 2 keeps the original frames for the comparison.
    ASSERT_TRUE(song.ReadFLACSample(3, file));
    const Sample &back = song.m_Samples[3];
    ASSERT_EQ(back.m_Length, 3000u);
    ASSERT_TRUE(back.m_Flags & SampleFlag::SixteenBit);
    EXPECT_TRUE(std::equal(back.GetSample16(), back.GetSample16() + 3000, sample.GetSample16()));
}

} // namespace
