/*
 * Checks how samples travel between files and the sample pane: import of one or several files, raw
 * data, modules passed on to the library, saving, and new slots. A test builds a document, opens
 * the Samples page, queues its answers in m_User or in the pane's hooks, runs a pane command, then
 * reads the song, the undo steps and the boxes. Answers have to be in place before the command,
 * which asks for them while it runs. The files are real ones in the fixture's folder, so names and
 * contents can be checked on disk.
 */
#include "tests/zikdesk/sample/SamplePaneFixture.h"

#include "common/FileCursor.h"
#include "common/FileStreams.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/LibrarySongLoader.h"
#include "zikdesk/doc/SampleFileCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace
{

// The module tree's seam as a double: it takes every file it is given, and remembers them.
class RecordingLibraryLoader final : public ILibrarySongLoader
{
public:
    // Installed for exactly as long as it lives: build it before the pane command that should
    // reach it. The destructor clears the seam, so no pointer to a dead object stays behind, but
    // it puts back nullptr and not an earlier loader, so two of these must not be nested.
    RecordingLibraryLoader() { Install(this); }
    ~RecordingLibraryLoader() override { Install(nullptr); }
    bool LoadLibrarySong(const zik::FilePath &path) override
    {
        loaded.push_back(path);
        return true;
    }
    std::vector<zik::FilePath> loaded;
};

class SampleFilesTest : public zik::test::SamplePaneTest
{
protected:
    zik::FilePath PathOf(const std::string &name) const { return zik::FilePath::FromStdPath(Folder() / name); }
    // A sample file written by the program's own writers from a sine of `frames` frames.
    zik::FilePath WriteSampleFile(const std::string &name, std::uint32_t frames)
    {
        // A separate document does the writing, so the song under test gains neither a sample nor
        // an undo step from it.
        zik::test::SampleDocument source(MOD_TYPE_IT);
        source.AddSine(1, frames);
        std::ofstream out(Folder() / name, std::ios::binary);
        // The ending picks the writer: ".flac" in lower case gives FLAC, other names give WAV. The
        // stream closes as the function returns, so the data is written out before the caller
        // opens the path.
        const bool flac = name.ends_with(".flac");
        EXPECT_TRUE(flac ? source.Song().SaveFLACSample(1, out) : source.Song().SaveWAVSample(1, out));
        return PathOf(name);
    }
    // Matches the whole text, so a test can count the reports of one failure and ignore other
    // boxes.
    static std::size_t BoxesSaying(const ScriptedUserInteraction &user, const zik::ustring &text)
    {
        return static_cast<std::size_t>(
            std::count_if(user.boxes.begin(), user.boxes.end(), [&](const auto &box) { return box.text == text; }));
    }

    // A member, and so built before the test body runs: it can answer and record from the pane's
    // first command on.
    ScriptedUserInteraction m_User;
};

} // namespace

TEST_F(SampleFilesTest, OfThreeFilesTheUnreadableOneIsReportedAndTheOthersFillSlots)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 10);
    CCtrlSamples &pane = OpenSamplesPage();
    const zik::FilePath wav = WriteSampleFile("second.wav", 300);
    const zik::FilePath flac = WriteSampleFile("third.flac", 500);
    // The unreadable file comes first and must use up no slot: the WAV still lands in the current
    // slot 1, replacing its 10 frames, and the FLAC in slot 2, which ends up selected.
    pane.OpenSamples({PathOf("missing.wav"), wav, flac}, 3);
    EXPECT_EQ(BoxesSaying(m_User, u"Unable to open file."), 1u);
    CSoundFile &song = document.Song();
    EXPECT_EQ(song.m_Samples[1].m_Length, 300u);
    EXPECT_EQ(song.m_Samples[2].m_Length, 500u);
    EXPECT_EQ(song.GetExternalSamplePath(1), wav.ToWide());
    EXPECT_EQ(pane.GetCurrentSample(), 2);
    EXPECT_EQ(std::string(song.m_Samples[2].m_FileName), "third.flac");
    // Each import is one step of its slot.
    EXPECT_EQ(document.UndoSteps(1), 1u);
    EXPECT_TRUE(document.doc.GetSampleUndo().Undo(1));
    EXPECT_EQ(song.m_Samples[1].m_Length, 10u);
}

TEST_F(SampleFilesTest, RawDataIsReadInWholeFramesOfTheChosenFormat)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    // With no rate in the slot, the import has to supply one: 22050, checked below.
    document.AddSine(1, 10).m_C5Rate = 0;
    CCtrlSamples &pane = OpenSamplesPage();
    std::ofstream(Folder() / "data.raw", std::ios::binary) << std::string(1001, '\x11');
    int asked = 0;
    pane.m_AskRawFormat = [&asked](SampleCodec &format, bool &remember)
    {
        asked++;
        format = SampleCodec(16, SampleCodec::StereoInterleaved, SampleCodec::LittleEndian, SampleCodec::SignedPCM);
        remember = true;
        return true;
    };
    EXPECT_TRUE(pane.OpenSample(PathOf("data.raw"), 2));
    const Sample &sample = document.Song().m_Samples[1];
    // A frame here is 2 channels of 2 bytes, so 1001 bytes give 250 frames and the last byte is
    // dropped.
    EXPECT_EQ(sample.m_Length, 250u);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::Stereo);
    EXPECT_TRUE(sample.m_Flags & SampleFlag::SixteenBit);
    EXPECT_EQ(sample.m_C5Rate, 22050u);
    EXPECT_EQ(document.Song().GetSampleName(1), "data");
    // Remembered: the next raw file is read without asking.
    EXPECT_TRUE(pane.OpenSample(PathOf("data.raw"), 2));
    EXPECT_EQ(asked, 1);
    // A file without one whole frame changes nothing, and leaves no step.
    std::ofstream(Folder() / "tiny.raw", std::ios::binary) << std::string(3, '\x11');
    const std::size_t steps = document.UndoSteps(1);
    // Three bytes are less than one 4-byte frame. The call still returns true, so only the length
    // and the step count show that nothing was loaded.
    EXPECT_TRUE(pane.OpenSample(PathOf("tiny.raw"), 2));
    EXPECT_EQ(sample.m_Length, 250u);
    EXPECT_EQ(document.UndoSteps(1), steps);
}

TEST_F(SampleFilesTest, AModuleGivenToImportGoesToTheLibrary)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 10);
    CCtrlSamples &pane = OpenSamplesPage();
    zik::test::SampleDocument module(MOD_TYPE_IT);
    module.AddSine(1, 64);
    ASSERT_TRUE(module.doc.SaveModule(PathOf("song.it"), false));
    RecordingLibraryLoader library;
    EXPECT_TRUE(pane.OpenSample(PathOf("song.it"), 3));
    ASSERT_EQ(library.loaded.size(), 1u);
    EXPECT_EQ(library.loaded[0], PathOf("song.it"));
    // The slot keeps its 10 frames instead of taking the module's 64, and no undo step is made for
    // a file that was only passed on.
    EXPECT_EQ(document.Song().m_Samples[1].m_Length, 10u);
    EXPECT_EQ(document.UndoSteps(1), 0u);
}

TEST_F(SampleFilesTest, SaveAllNamesEveryFileAfterTheSongAndNumbersThem)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 120; s++)
    {
        document.AddSine(s, 20);
        std::snprintf(document.Song().m_Samples[s].m_FileName, 22, "s%u", unsigned(s));
    }
    // Must be set before saving: the proposed file name begins with the song's file name without
    // its extension.
    document.doc.SetPathName(PathOf("tune.it"));
    CCtrlSamples &pane = OpenSamplesPage();
    FileDialogAnswer answer;
    // The answer keeps the placeholders, which are filled in for each sample. With 120 samples the
    // number takes three digits, so slot 1 becomes "001".
    answer.paths = {PathOf("tune - %sample_number% - %sample_filename%.wav").ToWide()};
    m_User.fileAnswers.push_back(answer);
    pane.SaveSample(true);
    ASSERT_EQ(m_User.fileRequests.size(), 1u);
    EXPECT_EQ(m_User.fileRequests[0].fileName, u"tune - %sample_number% - %sample_filename%");
    EXPECT_TRUE(std::filesystem::exists(Folder() / "tune - 001 - s1.wav"));
    EXPECT_TRUE(std::filesystem::exists(Folder() / "tune - 120 - s120.wav"));
    // Saving also records the written file as the sample's external path.
    EXPECT_EQ(document.Song().GetExternalSamplePath(7), PathOf("tune - 007 - s7.wav").ToWide());
    EXPECT_EQ(BoxesSaying(m_User, u"Unable to save sample"), 0u);
}

TEST_F(SampleFilesTest, AFailedWriteInSaveAllIsReportedEvenWhenTheLastSucceeds)
{
    // For XM the proposal uses the sample name where IT uses the file name, and a song without a
    // path is called "untitled". Three samples need only one digit, hence "2" in the folder name
    // below.
    auto &document = MakeDocument(MOD_TYPE_XM);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
        document.AddSine(s, 20);
    document.Song().SetSampleName(2, "blocked");
    // A folder stands where the second sample's file would go.
    std::filesystem::create_directories(Folder() / "untitled - 2 - blocked.wav");
    CCtrlSamples &pane = OpenSamplesPage();
    FileDialogAnswer answer;
    answer.paths = {PathOf("untitled - %sample_number% - %sample_name%.wav").ToWide()};
    m_User.fileAnswers.push_back(answer);
    pane.SaveSample(true);
    EXPECT_EQ(m_User.fileRequests.at(0).fileName, u"untitled - %sample_number% - %sample_name%");
    // Slot 3 comes after the failed one, so its file shows that saving went on, and the single box
    // that the later success did not hide the error.
    EXPECT_TRUE(std::filesystem::exists(Folder() / "untitled - 3 - sine.wav"));
    EXPECT_EQ(BoxesSaying(m_User, u"Unable to save sample"), 1u);
}

TEST_F(SampleFilesTest, AnOplInstrumentSavedAsWavIsWrittenAsS3I)
{
    auto &document = MakeDocument(MOD_TYPE_S3M);
    document.AddSine(1, 20);
    CCtrlSamples &pane = OpenSamplesPage();
    pane.InitializeOPL();
    ASSERT_TRUE(document.Song().m_Samples[1].IsOPL());
    EXPECT_EQ(m_User.boxes.size(), 0u);
    FileDialogAnswer answer;
    answer.paths = {PathOf("fm.wav").ToWide()};
    m_User.fileAnswers.push_back(answer);
    pane.SaveSample(false);
    // An OPL instrument has the S3I filter preselected. The name typed in the answer is kept, but
    // its ".wav" does not decide the format.
    EXPECT_EQ(m_User.fileRequests.at(0).filterIndex, 3);
    zik::FileSource source(PathOf("fm.wav"));
    zik::FileCursor file = zik::MakeFileCursor(source);
    CSoundFile check;
    check.InitializeForType(MOD_TYPE_S3M);
    // Reading the file back as S3I is what proves the format, since the name says otherwise.
    ASSERT_TRUE(check.ReadS3ISample(1, file));
    EXPECT_TRUE(check.m_Samples[1].IsOPL());
}

TEST_F(SampleFilesTest, NewAndDuplicatedSlots)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 77);
    CCtrlSamples &pane = OpenSamplesPage();
    // True copies the current sample into the next slot and selects it; false, below, gives an
    // empty slot.
    EXPECT_TRUE(pane.InsertSample(true));
    EXPECT_EQ(pane.GetCurrentSample(), 2);
    EXPECT_EQ(document.Song().m_Samples[2].m_Length, 77u);
    EXPECT_TRUE(pane.InsertSample(false));
    EXPECT_EQ(pane.GetCurrentSample(), 3);
    EXPECT_FALSE(document.Song().m_Samples[3].HasData());
}

TEST(SamplePaneFilesNames, TemplatesAndFormats)
{
    EXPECT_EQ(SamplePaneFiles::SaveAllProposal(u"", false), u"untitled - %sample_number% - %sample_name%");
    EXPECT_EQ(SamplePaneFiles::NumberDigits(120), 3);
    // Neither a leading dot nor upper case matters to the lookup.
    EXPECT_EQ(SamplePaneFiles::FormatFromExtension(u".WAV"), SamplePaneFiles::SaveFormat::WAV);
    EXPECT_EQ(SamplePaneFiles::FormatFromExtension(u"s3i"), SamplePaneFiles::SaveFormat::S3I);
    EXPECT_EQ(SamplePaneFiles::FormatFromExtension(u"ogg"), SamplePaneFiles::SaveFormat::FLAC);
    zik::test::SampleDocument doc(MOD_TYPE_IT);
    doc.AddSine(5, 10);
    doc.Song().SetSampleName(5, "a/b:c");
    // The number is padded to the 3 digits passed in. The file name placeholder gives the sample's
    // name here, with "/" and ":" turned into "_" because they cannot stand in a file name.
    EXPECT_EQ(SamplePaneFiles::ExpandSaveTemplate(u"x %sample_number% %sample_filename%", doc.Song(), 5, 3),
              u"x 005 a_b_c");
    const zik::ustring filter = SamplePaneFiles::BuildImportFilter(true, {});
    EXPECT_TRUE(filter.starts_with(u"All Samples|*.wav;*.flac;*.oga;"));
    EXPECT_NE(filter.find(u";*.raw;*.snd;*.pcm|Wave Files (*.wav)|*.wav|"), zik::ustring::npos);
    EXPECT_TRUE(filter.ends_with(u"Raw Samples (*.raw,*.snd,*.pcm)|*.raw;*.snd;*.pcm|All Files (*.*)|*.*||"));
}

// A step the full undo memory refused is no step: when the load is then cancelled, removing "the last step" would
// take the user's earlier edit with it.
TEST_F(SampleFilesTest, ACancelledRawLoadKeepsTheEarlierStepWhenItsOwnWasRefused)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 100);
    CCtrlSamples &pane = OpenSamplesPage();
    ASSERT_TRUE(document.doc.GetSampleUndo().PrepareUndo(1, SampleUndoType::None, "Earlier"));
    // Lowered only after the earlier step is stored, so that the refusal hits the load's own step
    // and not that one.
    document.host.settings.undoBufferPercent = 0;
    std::ofstream(Folder() / "data.raw", std::ios::binary) << std::string(1001, '\x11');
    pane.m_AskRawFormat = [](SampleCodec &, bool &) { return false; };
    // A cancelled load also returns true; the length, the step count and the step's text tell
    // whether anything was lost.
    EXPECT_TRUE(pane.OpenSample(PathOf("data.raw"), 3));
    EXPECT_EQ(document.Song().m_Samples[1].m_Length, 100u);
    EXPECT_EQ(document.UndoSteps(1), 1u);
    EXPECT_EQ(document.doc.GetSampleUndo().NewestUndoText(1), "Earlier");
}

// In a song with instruments, the instrument made for a new sample becomes the one the Instruments page shows next.
TEST_F(SampleFilesTest, TheInstrumentMadeForANewSampleIsTheRememberedOne)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddSine(1, 10);
    CSoundFile &song = document.Song();
    Instrument *first = song.CreateInstrumentSlot(1, 1);
    ASSERT_NE(first, nullptr);
    // The first instrument plays sample 1 on all its notes, so the new sample 2 is used by no
    // instrument yet.
    first->m_SampleMap.fill(1);
    song.m_NumInstruments = 1;
    CCtrlSamples &pane = OpenSamplesPage();
    // Queued before the insert, which asks its question during the call; Yes leads to the second
    // instrument.
    m_User.boxAnswers.push_back(MessageBoxResult::Yes);
    ASSERT_TRUE(pane.InsertSample(false));
    ASSERT_EQ(song.GetNumInstruments(), 2);
    EXPECT_EQ(m_Frame->GetPaneHost()->RememberedInstrument(), 2);
}
