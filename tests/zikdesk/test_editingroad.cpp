// The road a user takes, end to end in the real program: File > Open a module, F5 plays it while the pattern view
// and the order list follow, Escape stops it, an edit makes it modified, and closing the window asks about it.
// The sound device is the scripted one, rendered by the test, so every step is deterministic.
#include "zikdesk/app/TrackApp.h"

#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/PlaybackFixture.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/app/AppSettings.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"
#include "zikdesk/doc/CloseMainDialog.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/patternpane/CtrlPatterns.h"
#include "zikdesk/views/ChildFrm.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{

// The program's own parts, with the scripted sound device in place of the system's.
struct RoadParts : AppParts
{
    std::shared_ptr<PlaybackTest::DeviceScript> script = std::make_shared<PlaybackTest::DeviceScript>();
    PlaybackTest::FakeSoundDevice *device = nullptr;

    bool SystemCheck(bool, QWidget *) override { return true; }
    QImage LoadSplashImage() override { return {}; }
    void PostCommand(std::uint32_t) override {}
    std::unique_ptr<SoundDevice::IBase> CreateSoundDevice(const std::u16string &identifier) override
    {
        if (identifier != PlaybackTest::FakeInfo().GetIdentifier())
            return nullptr;
        auto made = std::make_unique<PlaybackTest::FakeSoundDevice>(PlaybackTest::FakeInfo(), script);
        device = made.get();
        return made;
    }
};

class EditingRoadTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        FileTestFolder::SetUp();
        m_OldState = Env("XDG_STATE_HOME");
        m_OldRuntime = Env("XDG_RUNTIME_DIR");
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "run");
        ::setenv("XDG_RUNTIME_DIR", (Folder() / "run").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Env = {zik::FilePath::FromStdPath(Folder() / "app/"),
                 zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
    }
    void TearDown() override
    {
        if (m_App)
            m_App->ExitInstance();
        m_App.reset();
        Restore("XDG_STATE_HOME", m_OldState);
        Restore("XDG_RUNTIME_DIR", m_OldRuntime);
        FileTestFolder::TearDown();
    }
    // An IT song of two 8-row patterns with a note on every row, played as orders 0, 1.
    std::filesystem::path WriteSong()
    {
        const auto path = Folder() / "road.it";
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        EXPECT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_Patterns.ClearAll();
        for (PATTERNINDEX p = 0; p < 2; p++)
        {
            EXPECT_TRUE(song.m_Patterns.CreateAt(p, 8));
            for (std::uint32_t row = 0; row < 8; row++)
                song.m_Patterns[p].GetCell(row, 0).note = static_cast<std::uint8_t>(49 + row);
        }
        song.m_Sequences().assign({0, 1});
        EXPECT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
        return path;
    }
    static std::string Contents(const std::filesystem::path &path)
    {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Renders one buffer on the test's thread, then delivers the due notification as the frame's timer does.
    void Render(CMainFrame &frame)
    {
        ASSERT_NE(m_Parts->device, nullptr);
        m_Parts->device->Pump(1024);
        frame.GetPlayback().OnTimerNotify();
        QCoreApplication::processEvents();
    }

    ConfigPaths::Environment m_Env;
    std::optional<std::string> m_OldState, m_OldRuntime;
    RoadParts *m_Parts = nullptr;
    std::unique_ptr<CTrackApp> m_App;
};

} // namespace

TEST_F(EditingRoadTest, OpenPlayFollowStopEditAndCloseWithoutSaving)
{
    const auto path = WriteSong();
    const std::string saved = Contents(path);
    ScriptedUserInteraction user;
    auto parts = std::make_unique<RoadParts>();
    m_Parts = parts.get();
    m_App = std::make_unique<CTrackApp>(std::move(parts));
    const char *argv[] = {"quaviro"};
    ASSERT_TRUE(m_App->InitInstance(1, argv, m_Env));
    auto *frame = dynamic_cast<CMainFrame *>(m_App->MainWindow());
    ASSERT_NE(frame, nullptr);
    m_App->GetSettings()->m_Device = PlaybackTest::FakeInfo().GetIdentifier();

    // File > Open, with the path given to the file dialog.
    FileDialogAnswer answer;
    answer.paths = {zik::FilePath::FromStdPath(path).ToWide()};
    user.fileAnswers.push_back(answer);
    ASSERT_TRUE(frame->GetRouter().Execute(MenuCommand::FileOpen));
    ASSERT_EQ(user.fileRequests.size(), 1u);
    // The document window lays itself out once the events of its creation have run.
    for (int i = 0; i < 3; i++)
        QCoreApplication::processEvents();
    CChildFrame *child = CChildFrame::GetActiveFrame();
    ASSERT_NE(child, nullptr);
    auto *view = dynamic_cast<CViewPattern *>(child->GetEditorView());
    ASSERT_NE(view, nullptr);
    auto *pane = dynamic_cast<CCtrlPatterns *>(child->GetPaneHost()->GetCurrentControlDlg());
    ASSERT_NE(pane, nullptr);
    CModDoc *doc = child->GetDocument().GetModDoc();
    ASSERT_NE(doc, nullptr);
    view->setFocus(Qt::OtherFocusReason);

    // F5 plays; the view's cursor and the order list follow the rendered positions into the second order.
    QTest::keyClick(view, Qt::Key_F5);
    ASSERT_TRUE(frame->GetPlayback().IsPlaying());
    ASSERT_NE(m_Parts->device, nullptr);
    std::uint32_t highestRow = 0;
    for (int i = 0; i < 200 && pane->GetOrderList().GetCurrentOrder() == 0; i++)
    {
        Render(*frame);
        if (view->GetCurrentPattern() == 0)
            highestRow = std::max(highestRow, view->GetCurrentRow());
    }
    EXPECT_GE(highestRow, 5u) << "the cursor row followed the playing row";
    EXPECT_EQ(pane->GetOrderList().GetCurrentOrder(), 1);
    EXPECT_EQ(view->GetCurrentPattern(), 1);
    EXPECT_EQ(view->GetPlayPattern(), 1);

    // Escape stops, and the play cursor goes.
    QTest::keyClick(view, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->GetPlayback().IsPlaying());
    EXPECT_EQ(view->GetPlayPattern(), CViewPattern::NoPattern);

    // An edit in record mode makes the document modified.
    view->OnModViewMsg(11, 1);
    view->SetCurrentRow(2);
    view->EnterNote(61);
    EXPECT_TRUE(doc->IsModified());

    // Closing asks about the modified song; "Save None" closes without writing it.
    int asked = 0;
    QTimer::singleShot(0, [&asked] {
        if (auto *dialog = dynamic_cast<CloseMainDialog *>(QApplication::activeModalWidget()))
        {
            asked++;
            dialog->OnSaveNone();
        }
    });
    EXPECT_TRUE(frame->close());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(Contents(path), saved) << "the file was not written";
}
