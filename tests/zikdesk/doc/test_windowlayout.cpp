/*
 * Checks the saved window layout of a song at two levels. The blob tests run the plain functions:
 * positions scaled to a client size, records encoded to bytes and hex, and damaged input read
 * back. The fixture tests drive a CModDoc with frames in a real QMdiArea, while LayoutHost hands
 * it the main window and a settings store kept in memory. Typically they arrange frames, save the
 * layout, close the frames, restore and look at what came back. The client size is set before
 * frames are placed, since positions are stored relative to it.
 */
#include "soundlib/plugins/PluginSlot.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/views/ViewsFixture.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/WindowLayout.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace
{

using namespace WindowLayout;

TEST(WindowLayoutBlob, ScalesBetweenClientSizes)
{
    // Stored positions are fractions of the client size on a scale of 2^30: 960 of 1920 is one
    // half, stored as 2^29, and half of 1280 is 640.
    EXPECT_EQ(FromStored(ToStored(960, 1920), 1280), 640);
    EXPECT_EQ(FromStored(ToStored(540, 1080), 720), 360);
    EXPECT_EQ(ToStored(960, 1920), 1 << 29);
    EXPECT_EQ(ToStored(5, 0), 0); // an empty size stores nothing rather than dividing by it
    // This would be 10000 times 2^30, beyond 32 bits, so the result stops at the limit instead of
    // wrapping; the next two lines check the same for reading and for the negative end.
    EXPECT_EQ(ToStored(100000, 10), INT32_MAX);
    EXPECT_EQ(FromStored(INT32_MAX, INT32_MAX), INT32_MAX);
    EXPECT_EQ(ToStored(INT32_MIN, 1), INT32_MIN);
}

TEST(WindowLayoutBlob, RoundTripsThroughHex)
{
    // The three frames cover the optional fields: page and last value both set, page alone, and
    // neither. Decode has to give back a missing one as nullopt, not as zero.
    Layout layout;
    layout.frames.push_back({1, 10, 20, 30, 40, PagePatterns, 7});
    layout.frames.push_back({0, -5, 0, 1 << 29, 1 << 29, PageComments, std::nullopt});
    layout.frames.push_back({2, 0, 0, 0, 0, std::nullopt, std::nullopt});
    layout.plugins.push_back({249, 100, -100});
    const std::string hex = ToHex(Encode(layout));
    EXPECT_EQ(hex.substr(0, 4), "0001");
    EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(Decode(FromHex(hex)), layout);
}

TEST(WindowLayoutBlob, ReaderTrustsNothing)
{
    Layout two;
    two.frames.push_back({0, 1, 2, 3, 4, PageSamples, 3});
    two.frames.push_back({0, 5, 6, 7, 8, PageGeneral, std::nullopt});
    // The first record takes 22 bytes: 18 before the pane, one for the pane's length and three for
    // the pane itself. Hence the cuts below start at 22, and other cases keep the first 18 bytes
    // and append a pane of their own.
    const std::vector<std::uint8_t> bytes = Encode(two);

    // Cut anywhere inside the second record: the first one stays.
    for (std::size_t cut = 22; cut < bytes.size(); cut++)
        EXPECT_EQ(Decode(std::span(bytes).first(cut)).frames.size(), 1u) << cut;

    // A varint longer than 32 bits, or a pane length beyond the data, ends the reading.
    std::vector<std::uint8_t> overlong(bytes.begin(), bytes.begin() + 18);
    overlong.insert(overlong.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    EXPECT_TRUE(Decode(overlong).frames.empty());
    std::vector<std::uint8_t> longPane(bytes.begin(), bytes.begin() + 18);
    // 0x40 has no continuation bit, so it is a complete length of 64, with no pane bytes behind
    // it.
    longPane.push_back(0x40);
    EXPECT_TRUE(Decode(longPane).frames.empty());

    // Unknown tags are stepped over byte by byte; unset and out-of-range editor places are dropped.
    Layout plugins;
    plugins.plugins = {{3, kUnsetPosition, 5}, {250, 1, 1}, {4, 9, 9}};
    std::vector<std::uint8_t> withJunk = {7, 1, 9};
    const auto encoded = Encode(plugins);
    withJunk.insert(withJunk.end(), encoded.begin(), encoded.end());
    const Layout read = Decode(withJunk);
    ASSERT_EQ(read.plugins.size(), 1u);
    EXPECT_EQ(read.plugins[0], (PluginRecord{4, 9, 9}));

    // However many window records it holds, at most 32 frames are opened.
    Layout many;
    many.frames.assign(100, FrameRecord{});
    EXPECT_EQ(Decode(Encode(many)).frames.size(), kMaxFrames);

    // A pane that does not start with 0 gives no page.
    std::vector<std::uint8_t> foreignPane(bytes.begin(), bytes.begin() + 18);
    foreignPane.insert(foreignPane.end(), {2, 1, 1});
    ASSERT_EQ(Decode(foreignPane).frames.size(), 1u);
    EXPECT_FALSE(Decode(foreignPane).frames[0].page);
}

TEST(WindowLayoutBlob, HexStopsAtTheFirstForeignPair)
{
    // Reading stops for good at zz, so the valid 01 after it is not picked up; in the next line
    // the lone C has no partner and is dropped.
    EXPECT_EQ(FromHex("0aFFzz01"), (std::vector<std::uint8_t>{0x0A, 0xFF}));
    EXPECT_EQ(FromHex("ABC"), (std::vector<std::uint8_t>{0xAB}));
}

// A host whose main window has a document area of a chosen size and whose song settings live in memory.
class LayoutHost : public FakeDocumentHost
{
public:
    QWidget *MainWindow() const override { return window; }
    // Returned by value, so a test can change portable or programFolder between a save and a
    // restore and the next call sees it.
    SongSettingsStore LayoutStore() const override { return store; }
    QMainWindow *window = nullptr;
    SongSettingsStore store;
};

class SongWindowLayout : public zik::test::ViewsTest
{
protected:
    void SetUp() override
    {
        ViewsTest::SetUp();
        m_SongSettings = std::make_unique<SettingsContainer>(&m_SongBackend);
        m_Host.store.settings = m_SongSettings.get();
        m_Window = std::make_unique<QMainWindow>();
        auto *area = new QMdiArea;
        // A frame border would make the viewport smaller than the window, and SetClientSize could
        // not reach its exact size.
        area->setFrameShape(QFrame::NoFrame);
        // From here the main window owns the area; m_DocArea is a plain pointer and is invalid
        // once the window is reset.
        m_Window->setCentralWidget(area);
        m_DocArea = area;
        m_Host.window = m_Window.get();
        m_Window->show();
    }
    // Order matters: frames go before their documents, both before the window whose area holds the
    // frames, and the settings last because the host's store keeps a raw pointer to them.
    void TearDown() override
    {
        for (auto &doc : m_Docs)
            CloseFrames(*doc);
        m_Docs.clear();
        m_Window.reset();
        Pump();
        m_SongSettings.reset();
        ViewsTest::TearDown();
    }

    void SetClientSize(int width, int height)
    {
        m_Window->resize(width, height);
        Pump();
        ASSERT_EQ(m_DocArea->viewport()->size(), QSize(width, height));
    }

    CModDoc &NewSong(const std::string &name)
    {
        m_Docs.push_back(std::make_unique<CModDoc>(m_Host));
        CModDoc &doc = *m_Docs.back();
        EXPECT_TRUE(doc.OnNewDocument());
        doc.SetPathName(m_Folder.File(name));
        return doc;
    }

    CChildFrame *FirstFrame(CModDoc &doc)
    {
        CChildFrame *frame = CChildFrame::Create(*m_DocArea, doc.ViewDocument());
        frame->ActivateFrame(Qt::WindowNoState);
        Pump();
        return frame;
    }

    void CloseFrames(CModDoc &doc)
    {
        for (CChildFrame *frame : CChildFrame::FramesOf(doc.ViewDocument()))
            delete frame;
        Pump();
    }

    zik::test::MemoryBackend m_SongBackend;
    std::unique_ptr<SettingsContainer> m_SongSettings;
    LayoutHost m_Host;
    RecordingBoxes m_Boxes;
    ScratchFolder m_Folder;
    std::unique_ptr<QMainWindow> m_Window;
    QMdiArea *m_DocArea = nullptr;
    std::vector<std::unique_ptr<CModDoc>> m_Docs;
};

TEST_F(SongWindowLayout, PositionsFollowTheClientSize)
{
    SetClientSize(1920, 1080);
    CModDoc &doc = NewSong("song.it");
    CChildFrame *frame = FirstFrame(doc);
    frame->setGeometry(480, 270, 1440, 810);
    doc.SaveWindowLayout();
    CloseFrames(doc);

    SetClientSize(1280, 720);
    CChildFrame *reopened = FirstFrame(doc);
    doc.RestoreWindowLayout();
    Pump();
    // The frame was saved at a quarter and three quarters of the client size: 480 of 1920 becomes
    // 320 of 1280, and 810 of 1080 becomes 540 of 720.
    EXPECT_EQ(reopened->geometry(), QRect(320, 180, 960, 540));
    // The restore has to reuse the open frame instead of adding one for the saved record.
    EXPECT_EQ(CChildFrame::FramesOf(doc.ViewDocument()).size(), 1u);
}

TEST_F(SongWindowLayout, AMaximisedFirstFrameMaximisesEveryRestoredFrame)
{
    SetClientSize(1000, 800);
    CModDoc &doc = NewSong("song.it");
    CChildFrame *first = FirstFrame(doc);
    CChildFrame *second = CChildFrame::Create(*m_DocArea, doc.ViewDocument());
    second->ActivateFrame(Qt::WindowNoState);
    second->setGeometry(10, 10, 300, 200);
    first->showMaximized();
    Pump();
    doc.SaveWindowLayout();
    CloseFrames(doc);

    // The layout waits for the document's first frame.
    doc.RestoreWindowLayout();
    EXPECT_TRUE(CChildFrame::FramesOf(doc.ViewDocument()).empty());
    FirstFrame(doc);
    // FirstFrame opens one window; the second of the two counted below can only come from the
    // pending layout.
    doc.ApplyPendingWindowLayout();
    Pump();
    const auto frames = CChildFrame::FramesOf(doc.ViewDocument());
    ASSERT_EQ(frames.size(), 2u);
    // The document area keeps one frame maximised at a time: whichever is brought forward shows maximised.
    for (CChildFrame *frame : frames)
    {
        m_DocArea->setActiveSubWindow(frame);
        Pump();
        EXPECT_TRUE(frame->isMaximized());
    }
}

TEST_F(SongWindowLayout, PortableSongsFindTheirLayoutByFileName)
{
    SetClientSize(1000, 800);
    m_Host.store.portable = true;
    m_Host.store.programFolder = m_Folder.File("program/");
    CModDoc &doc = NewSong("program/songs/tune.it");
    FirstFrame(doc)->setGeometry(100, 100, 860, 600);
    doc.SaveWindowLayout();
    // The key is the bare file name, and the path beside it is kept relative to the program
    // folder.
    EXPECT_EQ(m_SongSettings->Read<zik::ustring>(u"WindowSettings", u"tune.it", {}), u"./songs/tune.it");
    CloseFrames(doc);

    // The program and its songs moved elsewhere.
    doc.SetPathName(zik::FilePath(u"/elsewhere/program/songs/tune.it"));
    // The song no longer lies under the program folder, so the relative path cannot match and only
    // the file name is left to find the layout by.
    m_Host.store.programFolder = zik::FilePath(u"/somewhere/else/");
    CChildFrame *frame = FirstFrame(doc);
    doc.RestoreWindowLayout();
    // On the 2^30 scale 100 of 1000 is 107374182.4, which no integer holds; truncating both ways
    // would give 99 here.
    EXPECT_EQ(frame->geometry(), QRect(100, 100, 860, 600));
}

TEST_F(SongWindowLayout, ASongOfTheSameNameElsewhereKeepsItsOwnWindow)
{
    SetClientSize(1000, 800);
    CModDoc &doc = NewSong("one/tune.it");
    FirstFrame(doc)->setGeometry(100, 100, 860, 600);
    doc.SaveWindowLayout();
    CloseFrames(doc);

    CModDoc &other = NewSong("two/tune.it");
    CChildFrame *frame = FirstFrame(other);
    frame->setGeometry(20, 30, 400, 300);
    other.RestoreWindowLayout();
    EXPECT_EQ(frame->geometry(), QRect(20, 30, 400, 300));
}

TEST_F(SongWindowLayout, UnsetEditorPlacesAreNeitherSavedNorRestored)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QSize virtualScreen = screen->virtualSize();
    CModDoc &doc = NewSong("plugins.it");
    CSoundFile &song = doc.GetSoundFile();
    song.m_MixPlugins[0].info.pluginId1 = 1;
    song.m_MixPlugins[0].editorX = virtualScreen.width() / 2;
    song.m_MixPlugins[0].editorY = virtualScreen.height() / 4;
    song.m_MixPlugins[1].info.pluginId2 = 1;
    song.m_MixPlugins[1].editorX = int32_t(0x80000000);
    song.m_MixPlugins[1].editorY = 10;
    doc.SaveWindowLayout();
    const zik::ustring text = m_SongSettings->Read<zik::ustring>(u"WindowSettings", doc.GetPathName().ToWide(), {});
    const Layout saved = Decode(FromHex(std::string(text.begin(), text.end())));
    // Slot 1 has an id and a valid Y, yet its unset X alone keeps it out.
    ASSERT_EQ(saved.plugins.size(), 1u);
    EXPECT_EQ(saved.plugins[0].slot, 0u);

    // Slot 0 is cleared so that its old place can only come back through the restore; slot 1 has
    // to stay unset.
    song.m_MixPlugins[0].editorX = song.m_MixPlugins[0].editorY = 0;
    song.m_MixPlugins[1].editorX = int32_t(0x80000000);
    FirstFrame(doc);
    doc.RestoreWindowLayout();
    EXPECT_EQ(song.m_MixPlugins[0].editorX, virtualScreen.width() / 2);
    EXPECT_EQ(song.m_MixPlugins[0].editorY, virtualScreen.height() / 4);
    EXPECT_EQ(song.m_MixPlugins[1].editorX, int32_t(0x80000000));
}

} // namespace
