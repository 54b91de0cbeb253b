/*
 * Drives the instrument page's import, save and save-all commands with real files and checks the
 * song, the message boxes and the folder afterwards. File dialogs are answered from a queue, so a
 * test pushes its paths and filter index before it triggers the command. The ITI inputs are
 * written by the song's own writer at the start of a test, each from a separate source song. Tests
 * that loop over several songs delete the window and pump events before the next round.
 */
#include "tests/zikdesk/instrument/InstrumentPaneFixture.h"

#include "soundlib/model/AudioCriticalSection.h"
#include "zikdesk/instrument/InstrumentFiles.h"

#include <QAction>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/resource.h>

using zik::test::InstrumentPaneTest;
namespace Id = InstrumentPaneId;

namespace
{

class InstrumentFilesTest : public InstrumentPaneTest
{
protected:
    // An ITI file of one instrument with a short sample, its fade-out and one note map entry set.
    std::filesystem::path MakeITI(const std::string &name, std::uint32_t fadeOut = 512, const char *instrumentName = "")
    {
        // The source song lives only for this call, so the document under test can get the
        // instrument through the file alone.
        zik::test::InstrumentDocument source(MOD_TYPE_IT);
        CSoundFile &song = source.Song();
        Sample &sample = song.m_Samples[1];
        sample.ResetToDefaults(MOD_TYPE_IT);
        sample.m_Length = 64;
        sample.m_C5Rate = 8363;
        // The data is allocated after the length is set, as the call takes no size of its own.
        sample.AllocateData();
        song.m_NumSamples = 1;
        Instrument &instrument = source.AddInstrument(1, 1, instrumentName);
        instrument.m_FadeOut = fadeOut;
        instrument.m_NoteMap[60] = 70;
        const std::filesystem::path path = Folder() / name;
        std::ofstream out(path, std::ios::binary);
        // EXPECT is used because a fatal ASSERT cannot return from a function with a result. The
        // stream closes when the function returns, so the file is fully written before a caller
        // imports it.
        EXPECT_TRUE(song.SaveITIInstrument(1, out, zik::FilePath::FromStdPath(path), false, false));
        return path;
    }
    // One call is the answer to one dialog, however many paths it holds. It must come before the
    // command that opens the dialog.
    void AnswerFiles(const std::vector<std::filesystem::path> &paths, int filter = 0)
    {
        FileDialogAnswer answer;
        for (const auto &path : paths)
            answer.paths.push_back(zik::FilePath::FromStdPath(path).ToWide());
        answer.filterIndex = filter;
        m_User.fileAnswers.push_back(answer);
    }
    // Compares the whole text with the boxes recorded so far. A check that a box did not appear
    // therefore needs the list cleared first.
    bool BoxSaid(const char16_t *text) const
    {
        return std::any_of(m_User.boxes.begin(), m_User.boxes.end(),
                           [text](const auto &box) { return box.text == text; });
    }
};

} // namespace

TEST_F(InstrumentFilesTest, ImportingIntoASongWithoutInstrumentsMakesTheFirstOneAndAFailureNone)
{
    const auto iti = MakeITI("lead.iti");
    WriteFile("junk.iti", "no instrument here");
    auto &document = MakeDocument(MOD_TYPE_IT);
    CCtrlInstruments &pane = OpenInstrumentsPage();
    // The slot made for the load marks the song modified, which the window's title shows: after the audio lock.
    int titles = 0;
    bool titledUnderLock = false;
    QObject::connect(m_Frame, &QWidget::windowTitleChanged, m_Frame,
                     [&]
                     {
                         titles++;
                         // The flag stays set once it is true, so a single title change under the
                         // lock is enough to fail the test.
                         titledUnderLock = titledUnderLock || GlobalMutex::Instance().IsLockedByCurrentThread();
                     });

    // The failing import runs first, while the song still has no instruments. It shows that the
    // slot made for the load is taken back.
    AnswerFiles({Folder() / "junk.iti"});
    pane.ToolbarAction(Id::Import)->trigger();
    Pump();
    EXPECT_EQ(document.Song().GetNumInstruments(), 0);
    EXPECT_EQ(document.Song().m_Instruments[1], nullptr);
    EXPECT_TRUE(BoxSaid(u"Unsupported file type"));
    EXPECT_TRUE(BoxSaid(u"Unable to open file."));
    // Without a title change the next check would pass without having tested the lock at all.
    EXPECT_GT(titles, 0);
    EXPECT_FALSE(titledUnderLock);

    AnswerFiles({iti});
    pane.ToolbarAction(Id::Import)->trigger();
    Pump();
    ASSERT_EQ(document.Song().GetNumInstruments(), 1);
    ASSERT_NE(document.Song().m_Instruments[1], nullptr);
    EXPECT_EQ(document.Song().m_Instruments[1]->m_FadeOut, 512u);
    EXPECT_EQ(pane.GetCurrentInstrument(), 1);
    EXPECT_EQ(pane.Edit(Id::FadeOut).text(), QStringLiteral("512"));
}

TEST_F(InstrumentFilesTest, FurtherFilesGoIntoTheNextSlots)
{
    // The different fade-outs tell later which file ended up in which slot.
    const auto a = MakeITI("a.iti", 1024), b = MakeITI("b.iti", 2048);
    // The import starts at instrument 3. With 3 instruments the second file needs a new slot 4,
    // with 4 it overwrites the existing one, so both rounds end with 4 instruments.
    for (const INSTRUMENTINDEX count : {3, 4})
    {
        auto &document = MakeDocument(MOD_TYPE_IT);
        for (INSTRUMENTINDEX i = 1; i <= count; i++)
            document.AddInstrument(i, 0, "old");
        CCtrlInstruments &pane = OpenInstrumentsPage();
        ASSERT_TRUE(pane.SetCurrentInstrument(3));
        AnswerFiles({a, b});
        pane.ToolbarAction(Id::Import)->trigger();
        Pump();
        EXPECT_EQ(document.Song().GetNumInstruments(), 4);
        ASSERT_NE(document.Song().m_Instruments[4], nullptr);
        EXPECT_EQ(document.Song().m_Instruments[3]->m_FadeOut, 1024u);
        EXPECT_EQ(document.Song().m_Instruments[4]->m_FadeOut, 2048u) << count;
        // The window goes before the next round makes its own document and page, and the pointer
        // is cleared so that nothing uses the deleted window.
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
    }
}

TEST_F(InstrumentFilesTest, AnUnnamedInstrumentIsNamedAfterItsFile)
{
    // The file name has 14 characters, so the name without extension fits while the stored file
    // name loses its last two.
    const auto iti = MakeITI("Piano Soft.iti");
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddInstrument(1);
    CCtrlInstruments &pane = OpenInstrumentsPage();
    ASSERT_TRUE(pane.OpenInstrument(zik::FilePath::FromStdPath(iti)));
    const Instrument &instrument = *document.Song().m_Instruments[1];
    EXPECT_STREQ(instrument.m_Name, "Piano Soft");
    EXPECT_STREQ(instrument.m_FileName, "Piano Soft.i") << "cut to the format's 12 bytes";
    EXPECT_EQ(pane.Edit(Id::Name).text(), QStringLiteral("Piano Soft"));
}

TEST_F(InstrumentFilesTest, SaveAllNumbersTheFilesByTheLastInstrument)
{
    // The count sets the width of the numbers: with 12 instruments the fifth is written as 05,
    // with 9 as 5.
    for (const INSTRUMENTINDEX count : {12, 9})
    {
        auto &document = MakeDocument(MOD_TYPE_IT);
        for (INSTRUMENTINDEX i = 1; i <= count; i++)
        {
            const std::string fileName = "ins" + std::to_string(i);
            std::strcpy(document.AddInstrument(i, 0).m_FileName, fileName.c_str());
        }
        // The song's path supplies the "song" at the start of the proposed file name.
        document.doc.SetPathName(PathOf("song.it"));
        CCtrlInstruments &pane = OpenInstrumentsPage();
        const std::filesystem::path folder = Folder() / ("out" + std::to_string(count));
        std::filesystem::create_directories(folder);
        // The placeholders in the answered path are filled in for each instrument, so that one
        // answer names the whole set of files.
        AnswerFiles({folder / "song - %instrument_number% - %instrument_filename%.iti"}, 1);
        // Cleared so that entry 0 below is the request made by this command.
        m_User.fileRequests.clear();
        pane.OnCommand(Id::SaveAll);
        ASSERT_EQ(m_User.fileRequests.size(), 1u);
        EXPECT_EQ(m_User.fileRequests[0].fileName, u"song - %instrument_number% - %instrument_filename%");
        const std::string five = count == 12 ? "song - 05 - ins5.iti" : "song - 5 - ins5.iti";
        EXPECT_TRUE(std::filesystem::exists(folder / five)) << five;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), count) << "no temporary left";
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
    }
}

TEST_F(InstrumentFilesTest, TheExtensionChoosesTheWriter)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddInstrument(1, 0, "Bell");
    CCtrlInstruments &pane = OpenInstrumentsPage();
    // Filter 6 is answered together with an .xi name, and the header read back shows that the
    // extension decides the format.
    AnswerFiles({Folder() / "bell.xi"}, 6);
    pane.ToolbarAction(Id::Save)->trigger();
    EXPECT_EQ(ReadFile(Folder() / "bell.xi").substr(0, 21), "Extended Instrument: ");

    // The extension is matched without regard to case. The filter still counts for the options: 6
    // turns compression on here, and 3 below asks for external samples.
    const InstrumentFiles::SaveChoice flac = InstrumentFiles::ChooseWriter(u".SFZ", 6);
    EXPECT_EQ(flac.writer, InstrumentFiles::Writer::SFZ);
    EXPECT_TRUE(flac.compress);
    const InstrumentFiles::SaveChoice external = InstrumentFiles::ChooseWriter(u".iti", 3);
    EXPECT_EQ(external.writer, InstrumentFiles::Writer::ITI);
    EXPECT_TRUE(external.externalSamples);
    EXPECT_FALSE(external.compress);
}

TEST_F(InstrumentFilesTest, ASaveThatCannotBeWrittenSaysSo)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.AddInstrument(1, 0, "Bell");
    CCtrlInstruments &pane = OpenInstrumentsPage();
    // The folder that should hold the file does not exist.
    AnswerFiles({Folder() / "missing" / "bell.iti"}, 1);
    pane.ToolbarAction(Id::Save)->trigger();
    EXPECT_TRUE(BoxSaid(u"Unable to save instrument"));
}

TEST_F(InstrumentFilesTest, AnSFZSaveThatFailsAtALaterSampleLeavesEveryOldFile)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    CSoundFile &song = document.Song();
    for (const SAMPLEINDEX smp : {1, 2})
    {
        Sample &sample = song.m_Samples[smp];
        sample.ResetToDefaults(MOD_TYPE_IT);
        // Sample 1 with 64 frames stays below the 8192 byte limit set later. Sample 2 with 20000
        // frames exceeds it even at one byte per frame.
        sample.m_Length = smp == 1 ? 64 : 20000;
        sample.m_C5Rate = 8363;
        sample.AllocateData();
    }
    song.m_NumSamples = 2;
    Instrument &instrument = document.AddInstrument(1, 1, "Bell");
    // Half of the keys play sample 2, so the instrument needs both samples and the save has a
    // second file to fail at.
    for (int key = 64; key < 128; key++)
        instrument.m_SampleMap[key] = 2;
    // The samples go into a folder named like the SFZ file without its extension.
    const std::filesystem::path sfz = Folder() / "bell.sfz", samples = Folder() / "bell";
    std::filesystem::create_directories(samples);
    // The temporary stream is closed at the end of the statement, so the old text is on disk
    // before the save starts.
    const auto write = [](const std::filesystem::path &path, const char *text)
    { std::ofstream(path, std::ios::binary) << text; };
    const auto read = [](const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    write(sfz, "the old text");
    write(samples / "bell 1.wav", "the old first sample");
    write(samples / "bell 2.wav", "the old second sample");
    CCtrlInstruments &pane = OpenInstrumentsPage();

    // The first sample's file fits under the size limit, the second one's does not.
    struct rlimit old = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, which lets the process raise the soft
    // one again afterwards.
    small.rlim_cur = 8192;
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
    // with an error that the save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    AnswerFiles({sfz}, 5);
    pane.ToolbarAction(Id::Save)->trigger();
    // The limit applies to the whole process, so it is lifted before the checks. The signal
    // handler is put back only after that.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(BoxSaid(u"Unable to save instrument"));
    EXPECT_EQ(read(sfz), "the old text");
    EXPECT_EQ(read(samples / "bell 1.wav"), "the old first sample");
    EXPECT_EQ(read(samples / "bell 2.wav"), "the old second sample");
    // Counting the folder's entries also finds a leftover temporary file, whatever its name is.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(samples), {}), 2) << "nothing else is left";

    // Without the limit all three are replaced.
    m_User.boxes.clear();
    AnswerFiles({sfz}, 5);
    pane.ToolbarAction(Id::Save)->trigger();
    EXPECT_FALSE(BoxSaid(u"Unable to save instrument"));
    EXPECT_NE(read(sfz).find("sample=bell 2.wav"), std::string::npos);
    EXPECT_EQ(read(samples / "bell 1.wav").substr(0, 4), "RIFF");
    EXPECT_EQ(read(samples / "bell 2.wav").substr(0, 4), "RIFF");
}
