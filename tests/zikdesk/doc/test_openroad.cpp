/*
 * Starts the whole application object with a module on its command line and follows it to the
 * child frame, or to the error box when the file is missing. The fixture keeps configuration and
 * state inside the test's own folder and passes the paths to InitInstance. A bare main window with
 * a document area replaces the real one. Both tests end with ExitInstance, which also shuts the
 * document system down.
 */
#include "tests/common/FileTestFolder.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "zikdesk/app/TrackApp.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <QMainWindow>
#include <QMdiArea>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace
{

// The main window as the main frame builds it: a document area in the middle.
struct MdiParts : AppParts
{
    std::unique_ptr<QMainWindow> CreateMainFrame() override
    {
        auto window = std::make_unique<QMainWindow>();
        // The window owns the area, so this pointer is good only as long as the main window lives.
        area = new QMdiArea(window.get());
        window->setCentralWidget(area);
        return window;
    }
    QMdiArea *area = nullptr;
};

class OpenRoadTest : public zik::test::FileTestFolder
{
protected:
    void SetUp() override
    {
        // Has to run first, because the paths below are built from Folder().
        FileTestFolder::SetUp();
        // The autosave folder lives under the state folder: keep it inside the test's own.
        const char *state = std::getenv("XDG_STATE_HOME");
        // Copied into a string before setenv, which may invalidate the pointer from getenv. An
        // empty optional means the variable was not set, and TearDown then removes it instead of
        // leaving it empty.
        m_OldState = state ? std::optional<std::string>(state) : std::nullopt;
        ::setenv("XDG_STATE_HOME", (Folder() / "state").c_str(), 1);
        std::filesystem::create_directories(Folder() / "app");
        m_Env = {zik::FilePath::FromStdPath(Folder() / "app/"),
                 zik::FilePath::FromStdPath(Folder() / "config").ToWide(), std::nullopt};
    }
    void TearDown() override
    {
        if (m_OldState)
            ::setenv("XDG_STATE_HOME", m_OldState->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
        FileTestFolder::TearDown();
    }
    ConfigPaths::Environment m_Env;
    std::optional<std::string> m_OldState;
};

TEST_F(OpenRoadTest, AModuleOnTheCommandLineOpensInAChildFrameShowingThePatterns)
{
    RecordingBoxes boxes;
    const std::string song = (Folder() / "song.it").string();
    {
        // The inner block ends the life of this document and its host before the application
        // starts, so the one document counted later is the application's own.
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        ASSERT_TRUE(doc.OnNewDocument());
        ASSERT_TRUE(doc.SaveModule(zik::FilePath::FromNative(song), false));
    }
    auto parts = std::make_unique<MdiParts>();
    // Taken before the move, since the application owns the parts afterwards and the test still
    // needs the area.
    MdiParts *mdi = parts.get();
    CTrackApp app(std::move(parts));
    // The first entry is the program's name, so a count of 2 means one file.
    const char *args[] = {"quaviro", song.c_str()};
    ASSERT_TRUE(app.InitInstance(2, args, m_Env));
    ASSERT_TRUE(DocumentSystem::IsStarted());
    EXPECT_EQ(DocumentSystem::Template().DocumentCount(), 1u);
    ASSERT_EQ(mdi->area->subWindowList().size(), 1);
    auto *frame = dynamic_cast<CChildFrame *>(mdi->area->subWindowList().front());
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(frame->GetPaneHost(), nullptr);
    EXPECT_EQ(frame->GetPaneHost()->GetActivePage(), kCtrlPatterns);
    EXPECT_EQ(frame->GetDocument().GetTitle(), u"song.it");
    EXPECT_TRUE(boxes.boxes.empty());

    app.ExitInstance();
    EXPECT_FALSE(DocumentSystem::IsStarted());
}

TEST_F(OpenRoadTest, AMissingFileIsReportedAndEndsTheStartUp)
{
    RecordingBoxes boxes;
    CTrackApp app(std::make_unique<MdiParts>());
    const std::string missing = (Folder() / "missing.it").string();
    const char *args[] = {"quaviro", missing.c_str()};
    // Start-up fails as a whole when the named file cannot be opened, instead of going on with an
    // empty window.
    EXPECT_FALSE(app.InitInstance(2, args, m_Env));
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_NE(boxes.boxes[0].text.find(u"file does not exist"), zik::ustring::npos);
    app.ExitInstance();
}

} // namespace
