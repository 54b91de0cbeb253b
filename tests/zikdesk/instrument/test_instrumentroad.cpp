// The instrument editor the way a musician reaches it in the real program: open an IT song, click the
// "Instruments" tab, load an instrument file through the pane's load button, type into the pane and the note map,
// save it through the save button, take the edits back with Edit > Undo, and load the saved file into another song.

#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/instrument/InstrumentTestSupport.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/instrument/CtrlInstruments.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/songdlg/SampleMapDlg.h"
#include "zikdesk/views/ChildFrm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{

constexpr std::uint32_t kEditUndo = 57643;
namespace Id = InstrumentPaneId;

class InstrumentRoadTest : public zik::test::MainWindowTest
{
protected:
    static void Settle()
    {
        for (int i = 0; i < 6; i++)
            QCoreApplication::processEvents();
    }
    // Saves `source` in the test folder as a song of one 16-row pattern played once; empty on failure.
    std::filesystem::path SaveWithOnePattern(zik::test::InstrumentDocument &source, const std::string &name)
    {
        source.Song().m_Patterns.ClearAll();
        source.Song().m_Sequences().assign({0});
        const auto path = Folder() / name;
        if (!source.Song().m_Patterns.CreateAt(0, 16) ||
            !source.doc.SaveModule(zik::FilePath::FromStdPath(path), false))
        {
            ADD_FAILURE() << "could not save " << name;
            return {};
        }
        return path;
    }
    // An IT song with `instruments` empty-named instruments and one pattern.
    std::filesystem::path WriteITSong(const std::string &name, INSTRUMENTINDEX instruments)
    {
        zik::test::InstrumentDocument source(MOD_TYPE_IT);
        for (INSTRUMENTINDEX i = 1; i <= instruments; i++)
            source.AddInstrument(i, 0);
        return SaveWithOnePattern(source, name);
    }
    std::filesystem::path WriteITI(const std::string &name)
    {
        zik::test::InstrumentDocument source(MOD_TYPE_IT);
        Sample &sample = source.Song().m_Samples[1];
        sample.ResetToDefaults(MOD_TYPE_IT);
        sample.m_Length = 64;
        sample.m_C5Rate = 8363;
        sample.AllocateData();
        source.Song().m_NumSamples = 1;
        Instrument &instrument = source.AddInstrument(1, 1, "Lead");
        instrument.m_FadeOut = 512;
        instrument.m_NoteMap[60] = 70;
        const auto path = Folder() / name;
        std::ofstream out(path, std::ios::binary);
        EXPECT_TRUE(source.Song().SaveITIInstrument(1, out, zik::FilePath::FromStdPath(path), false, false));
        return path;
    }
    CCtrlInstruments *InstrumentsPage()
    {
        CChildFrame *child = CChildFrame::GetActiveFrame();
        if (!child)
            return nullptr;
        if (!ShowPage(IDD_CONTROL_INSTRUMENTS))
            return nullptr;
        Settle();
        return dynamic_cast<CCtrlInstruments *>(child->GetPaneHost()->GetCurrentControlDlg());
    }
    static void ClickButton(CCtrlInstruments &pane, std::uint32_t id)
    {
        QAction *action = pane.ToolbarAction(id);
        ASSERT_NE(action, nullptr);
        QWidget *button = nullptr;
        for (QToolBar *bar : pane.findChildren<QToolBar *>())
            button = button ? button : bar->widgetForAction(action);
        ASSERT_NE(button, nullptr);
        // The left part of a button with a drop-down arrow is the command itself.
        QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(4, button->height() / 2));
        Settle();
    }
    void AnswerFile(const std::filesystem::path &path, int filter = 0)
    {
        FileDialogAnswer answer;
        answer.paths = {zik::FilePath::FromStdPath(path).ToWide()};
        answer.filterIndex = filter;
        User().fileAnswers.push_back(answer);
    }
};

} // namespace

TEST_F(InstrumentRoadTest, LoadEditSaveUndoAndLoadAgain)
{
    const auto iti = WriteITI("lead.iti");
    ASSERT_NE(Open(WriteITSong("song.it", 2)), nullptr);
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();

    QLineEdit &number = pane->Edit(Id::Number);
    QTest::mouseClick(&number, Qt::LeftButton);
    number.selectAll();
    QTest::keyClicks(&number, QStringLiteral("2"));
    Settle();
    ASSERT_EQ(pane->GetCurrentInstrument(), 2);

    AnswerFile(iti);
    ClickButton(*pane, Id::Import);
    ASSERT_NE(song.m_Instruments[2], nullptr);
    Instrument &instrument = *song.m_Instruments[2];
    ASSERT_EQ(instrument.m_FadeOut, 512u);
    ASSERT_EQ(instrument.m_NoteMap[60], 70);

    QLineEdit &fadeOut = pane->Edit(Id::FadeOut);
    QTest::mouseClick(&fadeOut, Qt::LeftButton);
    fadeOut.selectAll();
    QTest::keyClicks(&fadeOut, QStringLiteral("1024"));
    Settle();
    EXPECT_EQ(instrument.m_FadeOut, 1024u);

    CNoteMapWnd &map = pane->NoteMap();
    map.repaint();
    map.SetCurrentKey(60);
    const int third = map.width() / 3;
    const int rows = (map.height() + map.RowHeight() - 1) / map.RowHeight();
    QTest::mouseClick(&map, Qt::LeftButton, Qt::NoModifier,
                      QPoint(third + third / 2, (rows / 2) * map.RowHeight() + map.RowHeight() / 2));
    ASSERT_EQ(map.CurrentKey(), 60);
    QTest::keyClicks(&map, QStringLiteral("4"));
    Settle();
    EXPECT_EQ(instrument.m_NoteMap[60], 4 * 12 + 9 + 1) << "the octave of A-5 set to 4";

    const auto saved = Folder() / "edited.iti";
    AnswerFile(saved, 1);
    ClickButton(*pane, Id::Save);
    ASSERT_TRUE(std::filesystem::exists(saved));

    ASSERT_TRUE(Choose(kEditUndo));
    ASSERT_TRUE(Choose(kEditUndo));
    Settle();
    EXPECT_EQ(instrument.m_FadeOut, 512u);
    EXPECT_EQ(instrument.m_NoteMap[60], 70);
    EXPECT_EQ(pane->Edit(Id::FadeOut).text(), QStringLiteral("512"));

    ASSERT_NE(Open(WriteITSong("other.it", 0)), nullptr);
    CCtrlInstruments *other = InstrumentsPage();
    ASSERT_NE(other, nullptr);
    CSoundFile &otherSong = ActiveDocument()->GetSoundFile();
    ASSERT_NE(&otherSong, &song);
    AnswerFile(saved);
    ClickButton(*other, Id::Import);
    ASSERT_EQ(otherSong.GetNumInstruments(), 1);
    ASSERT_NE(otherSong.m_Instruments[1], nullptr);
    EXPECT_EQ(otherSong.m_Instruments[1]->m_FadeOut, 1024u);
    EXPECT_EQ(otherSong.m_Instruments[1]->m_NoteMap[60], 4 * 12 + 9 + 1);

    // The note map's keys reach the pane's commands through the main window: Ctrl+Alt+D duplicates.
    other->NoteMap().setFocus(Qt::MouseFocusReason);
    Settle();
    QTest::keyClick(&other->NoteMap(), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    Settle();
    ASSERT_EQ(otherSong.GetNumInstruments(), 2);
    ASSERT_NE(otherSong.m_Instruments[2], nullptr);
    EXPECT_EQ(otherSong.m_Instruments[2]->m_FadeOut, 1024u);
    EXPECT_EQ(other->GetCurrentInstrument(), 2);
}

// The Instruments and Samples pages remember one instrument between them: the sample page shows a sample the
// instrument last shown plays, and a sample chosen there brings back an instrument that plays it.
TEST_F(InstrumentRoadTest, TheSamplesPageFollowsTheInstrumentLastShownAndBack)
{
    zik::test::InstrumentDocument source(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 3; s++)
    {
        Sample &sample = source.Song().m_Samples[s];
        sample.ResetToDefaults(MOD_TYPE_IT);
        sample.m_Length = 16;
        sample.AllocateData();
    }
    source.Song().m_NumSamples = 3;
    source.AddInstrument(1, 1);
    source.AddInstrument(2, 3);
    const auto path = SaveWithOnePattern(source, "two.it");
    ASSERT_FALSE(path.empty());
    ASSERT_NE(Open(path), nullptr);

    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    QLineEdit &instrumentNumber = pane->Edit(Id::Number);
    QTest::mouseClick(&instrumentNumber, Qt::LeftButton);
    instrumentNumber.selectAll();
    QTest::keyClicks(&instrumentNumber, QStringLiteral("2"));
    Settle();
    ASSERT_EQ(pane->GetCurrentInstrument(), 2);

    CChildFrame *child = CChildFrame::GetActiveFrame();
    const auto clickTab = [&](int page)
    {
        ASSERT_TRUE(ShowPage(page));
        Settle();
    };
    clickTab(IDD_CONTROL_SAMPLES);
    auto *samples = dynamic_cast<CCtrlSamples *>(child->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(samples, nullptr);
    EXPECT_EQ(samples->GetCurrentSample(), 3) << "the sample instrument 2 plays";

    // Sample 1 chosen on the Samples page: back on the Instruments page, instrument 1 (which plays it) is shown.
    QLineEdit &number = samples->Edit(CCtrlSamples::idSampleNumber);
    QTest::mouseClick(&number, Qt::LeftButton);
    number.selectAll();
    QTest::keyClicks(&number, QStringLiteral("1"));
    Settle();
    ASSERT_EQ(samples->GetCurrentSample(), 1);
    clickTab(IDD_CONTROL_INSTRUMENTS);
    EXPECT_EQ(pane->GetCurrentInstrument(), 1);
}

TEST_F(InstrumentRoadTest, ADoubleClickOnTheNoteMapOpensTheSampleMapDialog)
{
    ASSERT_NE(Open(WriteITSong("map.it", 1)), nullptr);
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    OnNextModal<CSampleMapDlg>([](CSampleMapDlg &dialog) { dialog.reject(); });
    QTest::mouseDClick(&pane->NoteMap(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_TRUE(QTest::qWaitFor([this] { return Answered(); }));
    EXPECT_FALSE(doc->IsModified()) << "a cancelled map changes nothing";
}

TEST_F(InstrumentRoadTest, EditCurrentSampleInTheNoteMapShowsThatSampleOnTheSamplesPage)
{
    zik::test::InstrumentDocument source(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 2; s++)
    {
        Sample &sample = source.Song().m_Samples[s];
        sample.ResetToDefaults(MOD_TYPE_IT);
        sample.m_Length = 16;
        sample.AllocateData();
    }
    source.Song().m_NumSamples = 2;
    source.AddInstrument(1, 2);
    const auto path = SaveWithOnePattern(source, "mapped.it");
    ASSERT_FALSE(path.empty());
    ASSERT_NE(Open(path), nullptr);
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);

    // The note map's "Edit Current Sample" key (Ctrl+Alt+E) goes to the sample its current note plays.
    QTest::mouseClick(&pane->NoteMap(), Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    Settle();
    QTest::keyClick(&pane->NoteMap(), Qt::Key_E, Qt::ControlModifier | Qt::AltModifier);
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_TRUE(QTest::qWaitFor(
        [child]
        {
            auto *samples = dynamic_cast<CCtrlSamples *>(child->GetPaneHost()->GetCurrentControlDlg());
            return samples != nullptr && samples->GetCurrentSample() == 2;
        }));
}

// The instrument extension stores any byte as the plug-in number; past the last slot it means no plug-in.
TEST_F(InstrumentRoadTest, APluginNumberPastTheLastSlotOpensAsNoPlugin)
{
    zik::test::InstrumentDocument source(MOD_TYPE_IT);
    source.AddInstrument(1, 0).m_MixPlugin = 7;
    const auto path = SaveWithOnePattern(source, "plugin251.it");
    ASSERT_FALSE(path.empty());
    std::string bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::size_t at = std::string::npos;
    for (const char *code : {"MiP.", ".PiM"})
    {
        if (const std::size_t found = bytes.find(std::string(code, 4) + std::string("\x01\x00\x07", 3));
            found != std::string::npos)
            at = found + 6;
    }
    ASSERT_NE(at, std::string::npos);
    bytes[at] = char(251);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;

    ASSERT_NE(Open(path), nullptr);
    CCtrlInstruments *pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    Instrument &instrument = *ActiveDocument()->GetSoundFile().m_Instruments[1];
    EXPECT_EQ(instrument.m_MixPlugin, 0);
    QComboBox &plugins = pane->Combo(InstrumentPaneId::Plugin);
    EXPECT_EQ(plugins.currentText(), QStringLiteral("No plugin"));
    EXPECT_FALSE(pane->PluginEditorButton().isEnabled());

    // Should such a number reach the instrument some other way, the pane still reads it as none. The song keeps
    // its sample names right after the plug-in slots: filled, they make a read one past the last slot find no
    // empty slot there but garbage, so that such a read shows here instead of reading zeros unseen.
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    for (SAMPLEINDEX slot = 0; slot < 64; slot++)
        song.SetSampleName(slot, std::string(kMaxSampleNameLength - 1, '\x7F'));
    instrument.m_MixPlugin = 251;
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    Settle();
    pane = InstrumentsPage();
    ASSERT_NE(pane, nullptr);
    // As an edit elsewhere (an undo, a copy) tells the pane: it fills its plug-in fields again.
    ActiveDocument()->UpdateAllViews(nullptr, UpdateHint::ForInstrument(1).With(UpdateHint::InstrumentInfo));
    Settle();
    EXPECT_EQ(pane->Combo(InstrumentPaneId::Plugin).currentText(), QStringLiteral("No plugin"));
    EXPECT_FALSE(pane->PluginEditorButton().isEnabled());
}

TEST_F(InstrumentRoadTest, AnInstrumentLoadedIntoASongOfSamplesAsksToConvertTheSamplesFirst)
{
    const auto iti = WriteITI("lead.iti");
    // A song that plays two samples and has no instruments.
    zik::test::InstrumentDocument source(MOD_TYPE_IT);
    for (SAMPLEINDEX s = 1; s <= 2; s++)
    {
        Sample &sample = source.Song().m_Samples[s];
        sample.ResetToDefaults(MOD_TYPE_IT);
        sample.m_Length = 32;
        sample.m_C5Rate = 8363;
        sample.AllocateData();
        const std::string name = s == 1 ? "Kick" : "Snare";
        std::copy(name.begin(), name.end(), source.Song().m_SampleNames[s].begin());
    }
    source.Song().m_NumSamples = 2;
    const auto path = SaveWithOnePattern(source, "samples.it");
    ASSERT_FALSE(path.empty());

    struct Case
    {
        MessageBoxResult answer;
        INSTRUMENTINDEX instruments, loadedInto;
    };
    for (const Case c : {Case{MessageBoxResult::Yes, 3, 3}, Case{MessageBoxResult::No, 1, 1},
                         Case{MessageBoxResult::Cancel, 0, 0}})
    {
        SCOPED_TRACE(static_cast<int>(c.answer));
        ASSERT_NE(Open(path), nullptr);
        CCtrlInstruments *pane = InstrumentsPage();
        ASSERT_NE(pane, nullptr);
        CSoundFile &song = ActiveDocument()->GetSoundFile();
        User().boxes.clear();
        User().boxAnswers = {c.answer};
        AnswerFile(iti);
        ClickButton(*pane, Id::Import);
        ASSERT_FALSE(User().boxes.empty());
        EXPECT_EQ(User().boxes.front().text, u"Convert existing samples to instruments first?");
        EXPECT_EQ(song.GetNumInstruments(), c.instruments);
        if (c.loadedInto != 0)
        {
            ASSERT_NE(song.m_Instruments[c.loadedInto], nullptr);
            EXPECT_EQ(song.m_Instruments[c.loadedInto]->m_FadeOut, 512u);
        }
        if (c.answer == MessageBoxResult::Yes)
        {
            // The samples stay reachable, each through an instrument of its name.
            ASSERT_NE(song.m_Instruments[1], nullptr);
            EXPECT_STREQ(song.m_Instruments[1]->m_Name, "Kick");
            EXPECT_EQ(song.m_Instruments[2]->m_SampleMap[60], 2);
        }
        ActiveDocument()->SetModified(false);
        ASSERT_TRUE(Choose(MenuCommand::FileClose));
        ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; }));
    }
}

TEST_F(InstrumentRoadTest, TheInstrumentMadeForANewSampleTakesTheSamplesName)
{
    // An XM song: every sample is played through an instrument, so a new one is offered an instrument of its own.
    ASSERT_NE(Open(WriteSong("song.xm")), nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    const std::string name = "Warm Pad";
    song.m_SampleNames[1].fill('\0');
    std::copy(name.begin(), name.end(), song.m_SampleNames[1].begin());
    const INSTRUMENTINDEX before = song.GetNumInstruments();
    ASSERT_TRUE(ShowPage(IDD_CONTROL_SAMPLES));
    auto *samples = dynamic_cast<CCtrlSamples *>(CChildFrame::GetActiveFrame()->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(samples, nullptr);

    // "Duplicate Sample" of the New Sample button's drop-down, and Yes to the instrument it offers.
    User().boxAnswers = {MessageBoxResult::Yes};
    ASSERT_TRUE(samples->OnCommand(CCtrlSamples::idDuplicate));
    Settle();
    ASSERT_EQ(song.GetNumInstruments(), before + 1);
    const Instrument *made = song.m_Instruments[before + 1];
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->m_Name, "Warm Pad");
    ActiveDocument()->SetModified(false);
}

// A note played by key on the Instruments page sounds through the instrument and lights the main toolbar's meter,
// as one played on the Samples page does.
TEST_F(InstrumentRoadTest, ANotePlayedOnTheInstrumentsPageShowsOnTheMainToolbarsMeter)
{
    zik::test::InstrumentDocument source(MOD_TYPE_IT);
    Sample &sample = source.Song().m_Samples[1];
    sample.ResetToDefaults(MOD_TYPE_IT);
    sample.m_Flags = SampleFlag::SixteenBit;
    sample.m_Length = 88200;
    sample.m_C5Rate = 44100;
    ASSERT_NE(sample.AllocateData(), 0u);
    for (std::uint32_t i = 0; i < sample.m_Length; i++)
        sample.GetSample16()[i] = (i / 50) % 2 ? 20000 : -20000; // a loud square wave
    source.Song().m_NumSamples = 1;
    source.AddInstrument(1, 1, "Square");
    const auto path = SaveWithOnePattern(source, "square.it");
    ASSERT_FALSE(path.empty());

    ASSERT_NE(Open(path), nullptr);
    ASSERT_NE(InstrumentsPage(), nullptr);
    QWidget *view = CChildFrame::GetActiveFrame()->GetEditorView();
    ASSERT_NE(view, nullptr);
    const QImage silent = MeterPicture();
    ASSERT_FALSE(Frame().GetPlayback().IsPlaying());

    view->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view, Qt::Key_Q); // a note of the default map's lowest octave row
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    EXPECT_TRUE(MeterLightsWithin(silent)) << "the meter shows the note's level";
}

// The pane's keys work while the envelope has the focus: Ctrl+Alt+D duplicates the instrument, Ctrl+Alt+M (the
// envelope strip's "Edit the sample map") opens the sample map.
TEST_F(InstrumentRoadTest, ThePanesKeysWorkInTheEnvelope)
{
    ASSERT_NE(Open(WriteITSong("envelope.it", 1)), nullptr);
    ASSERT_NE(InstrumentsPage(), nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    QWidget *envelope = CChildFrame::GetActiveFrame()->GetEditorView();
    ASSERT_NE(envelope, nullptr);
    envelope->setFocus(Qt::OtherFocusReason);
    Settle();
    ASSERT_EQ(QApplication::focusWidget(), envelope);

    ASSERT_EQ(doc->GetSoundFile().GetNumInstruments(), 1);
    QTest::keyClick(envelope, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    Settle();
    EXPECT_EQ(doc->GetSoundFile().GetNumInstruments(), 2);

    envelope = CChildFrame::GetActiveFrame()->GetEditorView();
    envelope->setFocus(Qt::OtherFocusReason);
    Settle();
    OnNextModal<CSampleMapDlg>([](CSampleMapDlg &dialog) { dialog.reject(); });
    QTest::keyClick(envelope, Qt::Key_M, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([this] { return Answered(); }));
}
