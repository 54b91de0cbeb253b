// Channel edits while the song plays: the channel manager's clicks and Apply, the General page's channel
// settings and the pattern view's channel commands change what the render thread reads at every tick, so they
// go through the audio lock or an atomic store. Under ThreadSanitizer a plain write here is a reported race.

#include "tests/audiolock/RenderThread.h"

#include "tests/zikdesk/doc/ChannelLayoutSnapshot.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/general/GeneralPageFixture.h"
#include "tests/zikdesk/pattern/PatternViewFixture.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/ChannelManagerDlg.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "zikdesk/pattern/ModDocPatternDocument.h"
#include "zikdesk/pattern/QuickChannelProperties.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace
{

using zik::test::RenderThread;

// Enough 64-frame blocks for the player to start a few rows, where it reads the channel settings.
constexpr std::size_t kRowBlocks = 60;

// Makes the song play for ever, with a note on every row of its first channels so that voices run.
void Loop(CSoundFile &song, CHANNELINDEX channels)
{
    song.m_NumChannels = channels;
    if (!song.m_Patterns.IsValidPat(0))
    {
        ASSERT_TRUE(song.m_Patterns.CreateAt(0, 16));
    }
    for (std::uint32_t row = 0; row < song.m_Patterns[0].GetNumRows(); row++)
    {
        for (CHANNELINDEX c = 0; c < channels; c++)
            song.m_Patterns[0].GetCell(row, c).note = static_cast<std::uint8_t>(49 + (row + c) % 12);
    }
    song.m_Sequences().assign({0});
    zik::test::PlayForEverAtSpeedOne(song);
}

// Waits, with a bound for a broken build, until the thread has rendered more blocks: false when it stood still.
bool KeepsRendering(const RenderThread &render, std::size_t blocks)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const std::size_t target = render.Blocks() + blocks;
    while (render.Blocks() < target)
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

struct ChannelManagerWhilePlaying : ::testing::Test
{
    FakeDocumentHost host;
    std::unique_ptr<CModDoc> doc;
    CSoundFile *song = nullptr;

    void SetUp() override
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        song = &doc->GetSoundFile();
        Loop(*song, 6);
    }
    void TearDown() override
    {
        if (CChannelManagerDlg *manager = CChannelManagerDlg::Existing())
            manager->SetDocument(nullptr);
        CChannelManagerDlg::DestroyInstance();
    }
    static void Click(CChannelManagerDlg &manager, Qt::MouseButton button, int position)
    {
        QTest::mouseClick(&manager, button, Qt::NoModifier, manager.ButtonRect(position).center());
    }
    static void ChooseMode(CChannelManagerDlg &manager, int mode)
    {
        QTest::mouseClick(&manager.Tabs(), Qt::LeftButton, Qt::NoModifier, manager.Tabs().tabRect(mode).center());
    }
};

TEST_F(ChannelManagerWhilePlaying, SoloMuteAndApply)
{
    RenderThread render(*song);
    CChannelManagerDlg &manager = CChannelManagerDlg::GetInstance();
    manager.Show(*doc);
    render.WaitForBlocks(kRowBlocks);

    // Solo/Mute: a left click solos, a right click mutes, the mode buttons act on the selection.
    Click(manager, Qt::LeftButton, 2);
    render.WaitForBlocks(kRowBlocks);
    Click(manager, Qt::LeftButton, 2);
    Click(manager, Qt::RightButton, 4);
    render.WaitForBlocks(kRowBlocks);
    manager.Button(1003).click();
    manager.Button(1006).click();
    render.WaitForBlocks(kRowBlocks);
    EXPECT_TRUE(doc->IsChannelMuted(0) && doc->IsChannelMuted(5));
    manager.Button(1003).click();
    manager.Button(1006).click();
    EXPECT_FALSE(doc->IsChannelMuted(4));

    // Plug-in bypass, then the reorder: channels 1 and 2 go, the last comes first.
    ChooseMode(manager, ChannelManagerModel::kPlugins);
    Click(manager, Qt::LeftButton, 3);
    render.WaitForBlocks(kRowBlocks);
    ChooseMode(manager, ChannelManagerModel::kReorderRemove);
    Click(manager, Qt::RightButton, 0);
    Click(manager, Qt::RightButton, 1);
    QTest::mousePress(&manager, Qt::LeftButton, Qt::NoModifier, manager.ButtonRect(5).center());
    QTest::mouseRelease(&manager, Qt::LeftButton, Qt::NoModifier, manager.ButtonRect(0).center());
    manager.Button(1001).click();
    render.WaitForBlocks(kRowBlocks);
    EXPECT_EQ(song->GetNumChannels(), 4);
    EXPECT_TRUE(doc->GetPatternUndo().CanUndo());
}

TEST_F(ChannelManagerWhilePlaying, TheErrorBoxOfAnEmptyLayoutHoldsUpNoPlayback)
{
    RenderThread render(*song);
    struct Boxes final : IMessageBoxPresenter
    {
        explicit Boxes(const RenderThread &render) : render(render) { MessageReport::SetPresenter(this); }
        ~Boxes() override { MessageReport::SetPresenter(nullptr); }
        MessageBoxResult Show(const zik::ustring &text, const zik::ustring &, std::uint32_t, QWidget *) override
        {
            texts.push_back(text);
            renderedWhileOpen = KeepsRendering(render, 3);
            return MessageBoxResult::OK;
        }
        const RenderThread &render;
        std::vector<zik::ustring> texts;
        bool renderedWhileOpen = false;
    } boxes(render);

    CChannelManagerDlg &manager = CChannelManagerDlg::GetInstance();
    manager.Show(*doc);
    ChooseMode(manager, ChannelManagerModel::kReorderRemove);
    manager.Button(1003).click();
    manager.Button(1005).click();
    manager.Button(1001).click();

    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0].rfind(u"Can't apply change: Number of channels should be between", 0), 0u);
    EXPECT_TRUE(boxes.renderedWhileOpen);
    EXPECT_EQ(song->GetNumChannels(), 6);
    EXPECT_FALSE(doc->GetPatternUndo().CanUndo());
}

class GeneralPageWhilePlaying : public zik::test::GeneralPageTest
{
};

TEST_F(GeneralPageWhilePlaying, ChannelSettings)
{
    auto &document = MakeDocument(MOD_TYPE_NATIVE, 4);
    CSoundFile &song = document.doc.GetSoundFile();
    Loop(song, 4);
    std::strcpy(song.m_MixPlugins[1].info.name, "Echo");
    Open();
    CViewGlobals &view = *View();
    const CViewGlobals::Block &b = view.GetBlock(1);

    RenderThread render(song);
    render.WaitForBlocks(kRowBlocks);
    // Each change refreshes the page, which holds its controls until the posted unlock has been delivered.
    for (QAbstractButton *box : {static_cast<QAbstractButton *>(b.mute), static_cast<QAbstractButton *>(b.mute),
                                 static_cast<QAbstractButton *>(b.surround)})
    {
        box->click();
        Pump();
        render.WaitForBlocks(kRowBlocks);
    }
    b.panSlider->setValue(10);
    Pump();
    render.WaitForBlocks(kRowBlocks);
    b.volume->setText(QStringLiteral("20"));
    Pump();
    render.WaitForBlocks(kRowBlocks);
    // The list holds "No plugin" and the named slot 2.
    QTest::keyClick(b.effect, Qt::Key_Down);
    Pump();
    render.WaitForBlocks(kRowBlocks);
    render.Stop();

    EXPECT_FALSE(document.doc.IsChannelMuted(1));
    EXPECT_EQ(song.m_ChannelSettings[1].panning, 40);
    EXPECT_EQ(song.m_ChannelSettings[1].volume, 20);
    EXPECT_EQ(song.m_ChannelSettings[1].mixPlugin, 2);
}

class PatternCommandsWhilePlaying : public PatternViewTest
{
protected:
    // Enough blocks for the player to pass a pattern's end, where it applies the transition marks.
    static constexpr std::size_t kPatternBlocks = 400;
};

TEST_F(PatternCommandsWhilePlaying, PlaybackLockTransitionMutesAndChannelPlugin)
{
    SongBuilder built(MOD_TYPE_NATIVE, 4);
    built.Pattern(0, 16).Orders({0});
    Loop(built.Song(), 4);
    Start(built.Song());
    CSoundFile &song = built.Song();

    RenderThread render(song);
    render.WaitForBlocks(kRowBlocks);
    m_View->SetSelectionRect(PatternCursor(4, 0, 0), PatternCursor(7, 1, 0));
    m_View->OnMenuCommand(44645); // Lock Playback to Selection
    render.WaitForBlocks(kPatternBlocks);
    m_View->SetMenuCursor(PatternCursor(0, 2, 0));
    m_View->OnMenuCommand(36020); // On Transition: Mute
    render.WaitForBlocks(kPatternBlocks);
    m_View->OnMenuCommand(36021); // On Transition: Solo
    render.WaitForBlocks(kPatternBlocks);
    m_View->OnMenuCommand(36022); // On Transition: Unmute All
    m_View->OnMenuCommand(35000 + 3);
    render.WaitForBlocks(kPatternBlocks);
    m_View->SetSelectionRect(PatternCursor(3, 0, 0), PatternCursor(3, 0, 0));
    m_View->OnMenuCommand(44645); // Reset Playback Lock
    render.WaitForBlocks(kRowBlocks);
    render.Stop();

    EXPECT_EQ(song.m_LockRowStart, std::uint32_t(-1));
    EXPECT_EQ(song.m_ChannelSettings[2].mixPlugin, 3);
}

// The header's transition marks and the channel menu, while the player applies the marks at every pattern's end and
// clears them: the marks are chosen from the menu a right click on the header opens, and the header that shows them is painted.
TEST_F(PatternCommandsWhilePlaying, TransitionMarksChosenFromTheMenuAndShownInTheHeader)
{
    SongBuilder built(MOD_TYPE_NATIVE, 4);
    built.Pattern(0, 16).Orders({0});
    Loop(built.Song(), 4);
    Start(built.Song());
    CSoundFile &song = built.Song();
    const auto choose = [&](std::uint32_t channel, std::uint32_t command)
    {
        bool chosen = false;
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint)
        {
            for (QAction *action : menu.findChildren<QAction *>())
            {
                if (!action->menu() && action->data().toUInt() == command && action->isEnabled())
                {
                    action->trigger();
                    chosen = true;
                    return;
                }
            }
        };
        const PatternGeometry &g = m_View->Geometry();
        const QPoint at(g.headerWidth + int(channel) * g.channelWidth + g.channelWidth / 2, 4);
        QMouseEvent click(QEvent::MouseButtonPress, QPointF(at), QPointF(m_View->viewport()->mapToGlobal(at)),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(m_View->viewport(), &click);
        m_View->m_RunPopupMenu = nullptr;
        return chosen;
    };

    RenderThread render(song);
    render.WaitForBlocks(kRowBlocks);
    QImage image(800, 400, QImage::Format_RGB32);
    for (int round = 0; round < 6; round++)
    {
        ASSERT_TRUE(choose(round % 4, round % 2 ? 36021 : 36020)); // On Transition: Solo / Mute
        // The header is painted while the player reaches the pattern's end, where it applies and clears the marks.
        for (int paint = 0; paint < 8; paint++)
        {
            m_View->render(&image);
            render.WaitForBlocksUnordered(kPatternBlocks / 8);
        }
    }
    render.Stop();
    EXPECT_TRUE(std::none_of(song.m_MuteOnTransition.begin(), song.m_MuteOnTransition.end(),
                             [](bool marked) { return marked; }))
        << "the player took every mark at a pattern's end";
}

// Undoing the channel settings that the quick channel properties changed, as the pattern view's Undo and Redo keys
// do, brings back the settings the player reads at every tick.
TEST(PatternUndoWhilePlaying, TheQuickChannelSettingsUndoneAndRedone)
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    Loop(song, 4);
    const ChannelSettings before = song.m_ChannelSettings[0];
    auto seam = MakeModDocPatternDocument(doc);
    CViewPattern view;
    view.resize(800, 400);
    view.SetPatternDocument(seam.get());
    view.OnModViewMsg(11, 1); // recording on, as the pane's button does: Undo edits the song only then

    RenderThread render(song);
    render.WaitForBlocks(kRowBlocks);
    ASSERT_EQ(view.HandleKeyCommand(kcQuickChannelSettings, 0), int(kcQuickChannelSettings));
    QuickChannelProperties *popup = view.GetQuickChannelProperties();
    ASSERT_NE(popup, nullptr);
    popup->m_VolumeEdit->setText(QStringLiteral("20"));
    popup->m_PanSlider->setValue(10);
    render.WaitForBlocks(kRowBlocks);
    popup->hide();
    for (int round = 0; round < 3; round++)
    {
        view.HandleKeyCommand(kcUndo, 0);
        render.WaitForBlocksUnordered(kRowBlocks);
        view.HandleKeyCommand(kcRedo, 0);
        render.WaitForBlocksUnordered(kRowBlocks);
    }
    view.HandleKeyCommand(kcUndo, 0);
    render.WaitForBlocks(kRowBlocks);
    render.Stop();
    view.SetPatternDocument(nullptr);

    EXPECT_EQ(song.m_ChannelSettings[0].volume, before.volume);
    EXPECT_EQ(song.m_ChannelSettings[0].panning, before.panning);
    EXPECT_TRUE(doc.GetPatternUndo().CanRedo());
}

// A change of the channel count undone and redone while the song plays: every pattern is rebuilt aside and swapped
// under the lock, the settings come back under it, and the song ends as it was.
TEST(PatternUndoWhilePlaying, AChangeOfTheChannelCountUndoneAndRedone)
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    // Four channels in every pattern's cells too, before the song loops on them.
    ASSERT_EQ(doc.RearrangeChannels({0, 1, 2, 3}, false), 4);
    Loop(song, 4);
    ASSERT_TRUE(song.m_Patterns.CreateAt(1, 32));
    zik::test::MarkEveryChannel(song);
    const auto before = zik::test::ChannelLayoutSnapshot::Of(song);

    RenderThread render(song);
    render.WaitForBlocks(kRowBlocks);
    ASSERT_EQ(doc.RearrangeChannels({2, kChannelIndexNew, 3, 0}, true), 4);
    ASSERT_EQ(doc.RearrangeChannels({0, 1, 2}, true), 3);
    render.WaitForBlocksUnordered(kRowBlocks);
    for (int round = 0; round < 3; round++)
    {
        for (int step = 0; step < 2; step++)
        {
            ASSERT_NE(doc.GetPatternUndo().Undo(), kPatternIndexInvalid);
            render.WaitForBlocksUnordered(kRowBlocks);
        }
        for (int step = 0; step < 2; step++)
        {
            ASSERT_NE(doc.GetPatternUndo().Redo(), kPatternIndexInvalid);
            render.WaitForBlocksUnordered(kRowBlocks);
        }
    }
    ASSERT_NE(doc.GetPatternUndo().Undo(), kPatternIndexInvalid);
    ASSERT_NE(doc.GetPatternUndo().Undo(), kPatternIndexInvalid);
    render.WaitForBlocks(kRowBlocks);
    render.Stop();
    EXPECT_EQ(zik::test::ChannelLayoutSnapshot::Difference(before, zik::test::ChannelLayoutSnapshot::Of(song)), "");
}

} // namespace

namespace
{

// Each Undo and Redo over a change of the channel layout, with a pattern duplicated after it, while the song plays
// through the view's keys: the patterns, the channels' settings and the orders are made beside the song and swapped
// in under one hold of the lock, so the player never hears the cells of one layout with the settings of another.
TEST(PatternUndoWhilePlaying, AMovedChannelAndADuplicatedPatternComeBackInOneHoldEach)
{
    FakeDocumentHost host;
    RecordingBoxes boxes;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    ASSERT_EQ(doc.RearrangeChannels({0, 1, 2, 3}, false), 4);
    Loop(song, 4);
    ASSERT_TRUE(song.m_Patterns.CreateAt(1, 32));
    ASSERT_TRUE(song.m_Patterns.CreateAt(3, 1)); // the slots of the copies, empty
    song.m_Patterns.Remove(3);
    song.m_Sequences().assign({0, 1});
    zik::test::MarkEveryChannel(song);
    const auto before = zik::test::ChannelLayoutSnapshot::Of(song);
    auto seam = MakeModDocPatternDocument(doc);
    CViewPattern view;
    view.resize(800, 400);
    view.SetPatternDocument(seam.get());
    view.OnModViewMsg(11, 1); // recording on, as the pane's button does: Undo edits the song only then

    RenderThread render(song);
    render.WaitForBlocks(kRowBlocks);
    ASSERT_EQ(doc.RearrangeChannels({3, 0, 1, 2}, true), 4);
    ASSERT_EQ(doc.DuplicatePatterns(0, 1), 2);
    render.WaitForBlocksUnordered(kRowBlocks);
    AudioLockTiming::Enable(true);
    // The first round counts the holds of the restores themselves (the view's marking the song modified takes
    // one of its own); the others go through the view's keys.
    PatternUndo &undo = doc.GetPatternUndo();
    for (int step = 0; step < 4; step++)
    {
        AudioLockTiming::Reset();
        ASSERT_NE(step < 2 ? undo.Undo() : undo.Redo(), kPatternIndexInvalid);
        EXPECT_EQ(AudioLockTiming::Holds(), 1) << step;
        render.WaitForBlocksUnordered(kRowBlocks);
    }
    for (int round = 1; round < 3; round++)
    {
        for (const std::uint32_t key : {kcUndo, kcUndo, kcRedo, kcRedo})
        {
            ASSERT_EQ(view.HandleKeyCommand(key, 0), int(key));
            render.WaitForBlocksUnordered(kRowBlocks);
        }
    }
    AudioLockTiming::Enable(false);
    view.HandleKeyCommand(kcUndo, 0);
    view.HandleKeyCommand(kcUndo, 0);
    render.WaitForBlocks(kRowBlocks);
    render.Stop();
    view.SetPatternDocument(nullptr);
    EXPECT_EQ(song.m_Sequences().size(), 2u);
    EXPECT_EQ(zik::test::ChannelLayoutSnapshot::Difference(before, zik::test::ChannelLayoutSnapshot::Of(song)), "");
}

} // namespace
