// The sample editor the way a musician reaches it in the real program: open a song (or make one with File > New),
// click the "Samples" tab, type into the pane and take it back with Edit > Undo, load a WAV through the pane's
// load button, then type a note of that sample into the pattern and hear it. The sound device is the scripted
// one, rendered by the test, so every step is deterministic.
#include "tests/zikdesk/MainWindowFixture.h"

#include "tests/zikdesk/sample/SampleTestSupport.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/sample/CtrlSamples.h"
#include "zikdesk/views/ChildFrm.h"

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace
{

constexpr std::uint32_t kEditUndo = 57643;
constexpr std::uint32_t kFileNewMod = 32771;
constexpr std::uint32_t kFileNewXm = 32772;

class SampleRoadTest : public zik::test::MainWindowTest
{
protected:
    void TearDown() override
    {
        if (m_App)
        {
            // Nothing asks about the modified songs on the way out.
            for (CChildFrame *child = CChildFrame::GetActiveFrame(); child; child = CChildFrame::GetActiveFrame())
            {
                if (CModDoc *doc = child->GetDocument().GetModDoc())
                    doc->SetModified(false);
                delete child;
                Settle();
            }
        }
        MainWindowTest::TearDown();
    }
    static void Settle()
    {
        for (int i = 0; i < 4; i++)
        {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    zik::FilePath WriteWav(std::uint32_t frames)
    {
        zik::test::SampleDocument source(MOD_TYPE_IT);
        source.AddSine(1, frames, 40.0);
        const auto path = Folder() / "loud.wav";
        std::ofstream out(path, std::ios::binary);
        EXPECT_TRUE(source.Song().SaveWAVSample(1, out));
        return zik::FilePath::FromStdPath(path);
    }
    static void ClickTab(int page)
    {
        EXPECT_TRUE(ShowPage(page));
        Settle();
    }
    static void TypeInto(QLineEdit &edit, const QString &text)
    {
        QTest::mouseClick(&edit, Qt::LeftButton);
        edit.selectAll();
        QTest::keyClicks(&edit, text);
        Settle();
    }
    // Renders buffers while the song plays; true when any of them holds sound.
    bool RendersSound()
    {
        bool sound = false;
        for (int i = 0; i < 20 && !sound; i++)
        {
            const std::vector<std::byte> buffer = m_Parts->device->Pump(1024);
            sound = std::any_of(buffer.begin(), buffer.end(), [](std::byte b) { return b != std::byte{0}; });
            m_Frame->GetPlayback().OnTimerNotify();
            QCoreApplication::processEvents();
        }
        return sound;
    }

    // The whole road on the active document window.
    void EditLoadAndPlay()
    {
        Settle();
        CChildFrame *child = CChildFrame::GetActiveFrame();
        ASSERT_NE(child, nullptr);
        CModDoc *doc = child->GetDocument().GetModDoc();
        ASSERT_NE(doc, nullptr);
        CSoundFile &song = doc->GetSoundFile();
        ClickTab(IDD_CONTROL_SAMPLES);
        auto *pane = dynamic_cast<CCtrlSamples *>(child->GetPaneHost()->GetCurrentControlDlg());
        ASSERT_NE(pane, nullptr);
        const SAMPLEINDEX slot = pane->GetCurrentSample();
        const std::string oldName = song.GetSampleName(slot);
        const std::uint16_t oldVolume = song.m_Samples[slot].m_Volume;

        TypeInto(pane->Edit(CCtrlSamples::idName), QStringLiteral("lead"));
        TypeInto(pane->Edit(CCtrlSamples::idDefaultVolume), QStringLiteral("20"));
        EXPECT_EQ(song.GetSampleName(slot), "lead");
        EXPECT_EQ(song.m_Samples[slot].m_Volume, 80);
        ASSERT_TRUE(Choose(kEditUndo));
        ASSERT_TRUE(Choose(kEditUndo));
        Settle();
        EXPECT_EQ(song.GetSampleName(slot), oldName);
        EXPECT_EQ(song.m_Samples[slot].m_Volume, oldVolume);
        EXPECT_EQ(pane->Edit(CCtrlSamples::idName).text().toStdString(), oldName);

        // The load button, answered by the file dialog's double.
        const zik::FilePath wav = WriteWav(4000);
        FileDialogAnswer answer;
        answer.paths = {wav.ToWide()};
        User().fileAnswers.push_back(answer);
        QAction *load = pane->ToolbarAction(CCtrlSamples::idImport);
        ASSERT_NE(load, nullptr);
        QWidget *button = nullptr;
        for (QToolBar *bar : pane->findChildren<QToolBar *>())
            button = button ? button : bar->widgetForAction(load);
        ASSERT_NE(button, nullptr);
        const auto *steps = doc->GetSampleUndo().Slot(UndoList::Undo, slot);
        const std::size_t before = steps ? steps->size() : 0;
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
        EXPECT_EQ(song.m_Samples[slot].m_Length, 4000u);
        steps = doc->GetSampleUndo().Slot(UndoList::Undo, slot);
        EXPECT_EQ(steps ? steps->size() : 0, before + 1);

        // A note of the sample, typed into the pattern, sounds.
        ClickTab(IDD_CONTROL_PATTERNS);
        auto *view = dynamic_cast<CViewPattern *>(child->GetEditorView());
        ASSERT_NE(view, nullptr);
        auto *patterns = dynamic_cast<CCtrlPatterns *>(child->GetPaneHost()->GetCurrentControlDlg());
        ASSERT_NE(patterns, nullptr);
        // The sample is picked in the pattern pane's instrument box, where the new sample is listed.
        QComboBox &box = patterns->InstrumentBox();
        const int item = box.findData(slot);
        ASSERT_GE(item, 0);
        QTest::mouseClick(&box, Qt::LeftButton);
        box.setCurrentIndex(item);
        if (QWidget *popup = box.view() ? box.view()->window() : nullptr)
            popup->hide();
        Settle();
        view->setFocus(Qt::OtherFocusReason);
        if (!view->IsEditingEnabled())
            QTest::keyClick(view, Qt::Key_Space);
        QTest::keyClick(view, Qt::Key_Q);
        Settle();
        const PATTERNINDEX pattern = view->GetCurrentPattern();
        EXPECT_EQ(song.m_Patterns[pattern].GetCell(0, 0).note, 49);
        EXPECT_EQ(song.m_Patterns[pattern].GetCell(0, 0).instr, slot);
        // Play from Start, from the menu.
        ASSERT_TRUE(Choose(MenuCommand::PlayFromStart));
        Settle();
        ASSERT_TRUE(m_Frame->GetPlayback().IsPlaying());
        ASSERT_NE(m_Parts->device, nullptr);
        EXPECT_TRUE(RendersSound());
        QTest::keyClick(view, Qt::Key_Escape);
        Settle();
    }
};

} // namespace

TEST_F(SampleRoadTest, TheSamplesTabOfAnOpenedITFile)
{
    zik::test::SampleDocument source(MOD_TYPE_IT);
    source.AddSine(1, 100);
    source.Song().m_Patterns.ClearAll();
    ASSERT_TRUE(source.Song().m_Patterns.CreateAt(0, 16));
    source.Song().m_Sequences().assign({0});
    const auto path = zik::FilePath::FromStdPath(Folder() / "song.it");
    ASSERT_TRUE(source.doc.SaveModule(path, false));

    FileDialogAnswer answer;
    answer.paths = {path.ToWide()};
    User().fileAnswers.push_back(answer);
    ASSERT_TRUE(Choose(MenuCommand::FileOpen));
    EditLoadAndPlay();
}

TEST_F(SampleRoadTest, TheSamplesTabOfANewModSong)
{
    ASSERT_TRUE(Choose(kFileNewMod));
    Settle();
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->GetDocument().GetSoundFile().GetType(), MOD_TYPE_MOD);
    EditLoadAndPlay();
}

TEST_F(SampleRoadTest, TwoSamplesLoadedIntoANewXMSongGiveInstrumentsNamedAfterThem)
{
    ASSERT_TRUE(Choose(kFileNewXm));
    Settle();
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    CSoundFile &song = child->GetDocument().GetSoundFile();
    ASSERT_EQ(song.GetType(), MOD_TYPE_XM);
    ASSERT_GE(song.GetNumInstruments(), 1);
    ClickTab(IDD_CONTROL_SAMPLES);
    auto *pane = dynamic_cast<CCtrlSamples *>(child->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);

    FileDialogAnswer answer;
    for (const auto &[name, frames] : {std::pair<const char *, std::uint32_t>{"kick", 300}, {"snare", 500}})
    {
        zik::test::SampleDocument source(MOD_TYPE_IT);
        source.AddSine(1, frames, 40.0);
        source.Song().SetSampleName(1, name);
        const auto path = Folder() / (std::string(name) + ".wav");
        std::ofstream out(path, std::ios::binary);
        ASSERT_TRUE(source.Song().SaveWAVSample(1, out));
        answer.paths.push_back(zik::FilePath::FromStdPath(path).ToWide());
    }
    User().fileAnswers.push_back(answer);
    User().boxAnswers.push_back(MessageBoxResult::Yes);
    QAction *load = pane->ToolbarAction(CCtrlSamples::idImport);
    ASSERT_NE(load, nullptr);
    QWidget *button = nullptr;
    for (QToolBar *bar : pane->findChildren<QToolBar *>())
        button = button ? button : bar->widgetForAction(load);
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    Settle();

    EXPECT_EQ(song.m_Samples[1].m_Length, 300u);
    EXPECT_EQ(song.m_Samples[2].m_Length, 500u);
    ASSERT_EQ(User().boxes.size(), 1u) << "one question, for the second sample";
    EXPECT_EQ(User().boxes[0].text,
              u"This sample is not used by any instrument. Do you want to create a new instrument using this sample?");
    ASSERT_GE(song.GetNumInstruments(), 2);
    // The new song's own instrument plays the first sample, the one made on the answer the second: each is
    // named after its sample, which the question waited for.
    EXPECT_EQ(std::string(song.m_Instruments[1]->m_Name), "kick");
    EXPECT_EQ(std::string(song.m_Instruments[2]->m_Name), "snare");
    EXPECT_EQ(song.m_Instruments[2]->m_SampleMap[60], 2);
}
