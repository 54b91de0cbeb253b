// The own editors of third-party VST 2 plug-ins (amsynth's GTK window, an LSP plug-in's X11 window) embedded in
// the program on a real X server: what the screen shows of them and a knob turned in them with the server's mouse
// wheel (xdotool sends the wheel through the XTEST extension). They need the xcb platform, so ctest runs them on
// an Xvfb server of their own (tests/zikdesk/run-on-xvfb) and the offscreen run of the suite skips them, as it
// does where the plug-ins are not installed.

#include "tests/zikdesk/MainWindowFixture.h"

#include "plugins/PluginHost.h"
#include "common/ComponentManager.h"
#include "plugins/PluginManager.h"
#include "plugins/bridge/BridgeWrapper.h"
#include "plugins/vst/VstPlugin.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/GeneralRules.h"
#include "zikdesk/general/ViewGlobals.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/plugins/OwnerVstEditor.h"
#include "zikdesk/plugins/PluginEditorDialog.h"
#include "zikdesk/views/ChildFrm.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

namespace
{

class PluginEditorsOnXServer : public zik::test::MainWindowTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs a real X server; ctest runs it on Xvfb as zikdesk_plugin_editors_on_x";
        MainWindowTest::SetUp();
        m_Started = true;
    }
    void TearDown() override
    {
        if (m_Started)
            MainWindowTest::TearDown();
    }
    static void Settle()
    {
        for (int i = 0; i < 10; i++)
            QCoreApplication::processEvents();
    }
    // The library in slot 0 of the active song, with an instance (in a bridge process when asked).
    IMixPlugin *LoadIntoFirstSlot(const char *path, bool bridged = false)
    {
        CModDoc *doc = ActiveDocument();
        PluginManager *manager = Parts().GetPluginManager();
        if (doc == nullptr || manager == nullptr)
            return nullptr;
        PluginLibraryInfo *library = manager->RegisterLibrary(zik::FilePath::FromNative(path), {}, true);
        if (library == nullptr)
            return nullptr;
        library->useBridge = bridged;
        MixPluginSlot &slot = doc->GetSoundFile().m_MixPlugins[0];
        slot.info.pluginId1 = library->pluginId1;
        slot.info.pluginId2 = library->pluginId2;
        if (!manager->CreatePluginInstance(slot, doc->GetSoundFile()))
            return nullptr;
        return slot.instance;
    }
    // The own editor of the plug-in, once it shows.
    static COwnerVstEditor *ShownEditor(IMixPlugin &plugin)
    {
        auto *editor = dynamic_cast<COwnerVstEditor *>(plugin.m_EditorWindow);
        if (editor == nullptr || !QTest::qWaitForWindowExposed(editor->Window()))
            return nullptr;
        return editor;
    }
    // The library in slot 0 of the active song, with its own editor open and shown.
    COwnerVstEditor *OpenEditorOf(const char *path)
    {
        IMixPlugin *plugin = LoadIntoFirstSlot(path);
        if (plugin == nullptr)
            return nullptr;
        PluginEditing::OpenOrCloseEditor(*plugin);
        return ShownEditor(*plugin);
    }
    // With no window manager nothing moves a window out of another's way: the main window shrinks into the
    // screen's top-left corner and the editor of slot 0 opens beside it, where no window of ours covers it. Only
    // there does the screen show the plug-in's own pixels and does the pointer reach the plug-in.
    void MakeRoomForEditor()
    {
        Frame().setGeometry(0, 0, 400, 300);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Frame().frameGeometry().bottomRight().x() < 420; }));
        MixPluginSlot &slot = ActiveDocument()->GetSoundFile().m_MixPlugins[0];
        slot.editorX = 440;
        slot.editorY = 340;
    }
    // What the screen shows where the plug-in draws; empty unless the editor lies beside the main window, whole
    // on the screen.
    QImage EditorPixels(COwnerVstEditor &editor)
    {
        QWindow *host = editor.HostWindow();
        if (host == nullptr || editor.Window()->frameGeometry().intersects(Frame().frameGeometry()) ||
            !host->screen()->geometry().contains(editor.Window()->frameGeometry()))
            return {};
        editor.Window()->raise();
        // The host window's own native window: a native window of the widget that holds it would be a second
        // one, laid over the plug-in's.
        return host->screen()->grabWindow(host->winId()).toImage();
    }
    static std::size_t Colours(const QImage &image)
    {
        std::set<QRgb> seen;
        for (int y = 0; y < image.height(); y += 4)
        {
            for (int x = 0; x < image.width() && seen.size() < 64; x += 4)
                seen.insert(image.pixel(x, y));
        }
        return seen.size();
    }
    static void Xdotool(const QStringList &arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        ASSERT_TRUE(tool.waitForFinished(60000)) << "xdotool did not finish";
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    // One notch of the mouse wheel (button 4 up, 5 down) at every point of a grid over the editor's window: where
    // the plug-in puts its controls is its own business, and a grid this fine meets each of its knobs.
    static QStringList WheelOverEditor(COwnerVstEditor &editor, int button)
    {
        QStringList arguments;
        const QSize size = editor.HostWindow()->size();
        for (int y = 8; y < size.height(); y += 16)
        {
            for (int x = 8; x < size.width(); x += 16)
            {
                const QPoint at = editor.HostWindow()->mapToGlobal(QPoint(x, y));
                // A press and a release rather than xdotool's "click", which waits a tenth of a second after it.
                arguments << QStringLiteral("mousemove") << QString::number(at.x()) << QString::number(at.y())
                          << QStringLiteral("mousedown") << QString::number(button) << QStringLiteral("mouseup")
                          << QString::number(button);
            }
        }
        return arguments;
    }
    static std::vector<float> Parameters(IMixPlugin &plugin)
    {
        std::vector<float> values;
        for (uint32_t i = 0; i < plugin.GetNumParameters(); i++)
            values.push_back(plugin.GetParameter(i));
        return values;
    }
    // A knob of LSP's slap delay turned with the mouse wheel in its own editor, and turned back, shows on the
    // General page: native, or run in the bridge.
    void KnobShowsOnTheGeneralPage(bool bridged);
    bool m_Started = false;
};

constexpr const char *kAmsynth = "/usr/lib/vst/amsynth_vst.so";

// Runs its action once from a main-loop iteration nested in another (a plug-in's own iteration inside an event
// the program's loop dispatches); the program's loop itself only passes it by.
struct NestedClose
{
    explicit NestedClose(std::function<void()> what) : action(std::move(what))
    {
        source = g_idle_add_full(G_PRIORITY_DEFAULT, &NestedClose::Run, this, nullptr);
    }
    ~NestedClose()
    {
        if (!done)
            g_source_remove(source);
    }
    std::function<void()> action;
    guint source = 0;
    bool done = false;
    static gboolean Run(gpointer data)
    {
        auto &self = *static_cast<NestedClose *>(data);
        if (g_main_depth() < 2)
            return G_SOURCE_CONTINUE;
        self.done = true;
        self.action();
        return G_SOURCE_REMOVE;
    }
};
constexpr const char *kLspDelay = "/usr/lib/vst/lsp-plugins/slap-delay-stereo.so";
constexpr const char *kMVerb = "/usr/lib/vst/MVerb-vst.so";

// The program's own plug-in bridge, beside the program, while the object lives.
struct ProgramBridge
{
    ProgramBridge()
    {
        const std::string folder = std::filesystem::path(ZIK_QUAVIRO_EXE).parent_path().string() + "/";
        PluginBridge::ComponentPluginBridge::SetFolders(folder, folder);
        zik::ReloadComponent<PluginBridge::ComponentPluginBridge_amd64>();
    }
    // The component found stays while the plug-ins that use it live; the next test's program looks again.
    ~ProgramBridge() { PluginBridge::ComponentPluginBridge::SetFolders({}, {}); }
};

} // namespace

TEST_F(PluginEditorsOnXServer, SongsWithAnOpenGtkEditorCloseWithoutACrash)
{
    if (!std::filesystem::exists(kAmsynth))
        GTEST_SKIP() << "amsynth is not installed";
    const auto path = WriteSong("song.it", {MOD_TYPE_IT, 8, true});
    for (int round = 0; round < 20; round++)
    {
        SCOPED_TRACE(round);
        ASSERT_NE(Open(path), nullptr);
        CModDoc *doc = ActiveDocument();
        ASSERT_NE(doc, nullptr);
        COwnerVstEditor *editor = OpenEditorOf(kAmsynth);
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->HostWindow(), nullptr) << "amsynth draws into a window of its own";
        Settle();
        doc->SetModified(false);
        // The close comes as the user's did: from an event that amsynth's editor dispatches when its idle call
        // iterates GLib's main loop, inside the program's walk over the plug-ins' idle calls.
        NestedClose close([this] { Choose(MenuCommand::FileClose); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return close.done; }, 10000)) << "amsynth's idle call runs our events";
        ASSERT_TRUE(QTest::qWaitFor([] { return CChildFrame::GetFrameCount() == 0; }));
        // What the editor's toolkit left in the event loop runs now, if anything does.
        Settle();
    }
}

TEST_F(PluginEditorsOnXServer, AnLspEditorPaintsSoonAfterItOpens)
{
    if (!std::filesystem::exists(kLspDelay))
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    IMixPlugin *plugin = LoadIntoFirstSlot(kLspDelay);
    ASSERT_NE(plugin, nullptr);
    MakeRoomForEditor();
    PluginEditing::OpenOrCloseEditor(*plugin);
    COwnerVstEditor *editor = ShownEditor(*plugin);
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(EditorPixels(*editor).isNull()) << "the editor lies beside the main window";
    // The plug-in draws only from its idle calls: a window of many colours is a painted one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Colours(EditorPixels(*editor)) >= 16; }, 1000))
        << "the editor paints within a second";
    ActiveDocument()->SetModified(false);
}

TEST_F(PluginEditorsOnXServer, ABridgedEditorThatPaintsOnIdlePaints)
{
    if (!std::filesystem::exists(kMVerb))
        GTEST_SKIP() << "dpf-plugins-vst is not installed";
    ProgramBridge bridge;
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    IMixPlugin *plugin = LoadIntoFirstSlot(kMVerb, true);
    ASSERT_NE(plugin, nullptr);
    ASSERT_TRUE(static_cast<CVstPlugin *>(plugin)->IsBridged());
    MakeRoomForEditor();
    PluginEditing::OpenOrCloseEditor(*plugin);
    COwnerVstEditor *editor = ShownEditor(*plugin);
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(EditorPixels(*editor).isNull()) << "the editor lies beside the main window";
    // MVerb draws only from its idle calls, which the bridge gives it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Colours(EditorPixels(*editor)) >= 16; }, 5000))
        << "the bridged editor paints";
    ActiveDocument()->SetModified(false);
}

namespace
{

void PluginEditorsOnXServer::KnobShowsOnTheGeneralPage(bool bridged)
{
    if (!std::filesystem::exists(kLspDelay))
        GTEST_SKIP() << "lsp-plugins-vst is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        GTEST_SKIP() << "needs xdotool to turn the knobs";
    ASSERT_NE(Open(WriteSong("song.it", {MOD_TYPE_IT, 8, true})), nullptr);
    IMixPlugin *plugin = LoadIntoFirstSlot(kLspDelay, bridged);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(static_cast<CVstPlugin *>(plugin)->IsBridged(), bridged);
    MakeRoomForEditor();
    CViewGlobals *view = ShowGeneralPage();
    ASSERT_NE(view, nullptr);
    const CViewGlobals::PluginControls &c = view->Plugins();
    ASSERT_EQ(view->CurrentPlugin(), 0);
    ASSERT_TRUE(c.editor->isEnabled());
    c.editor->click();
    COwnerVstEditor *editor = ShownEditor(*plugin);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Colours(EditorPixels(*editor)) >= 16; }, 5000)) << "the editor paints";

    // The wheel turns the knobs up; any parameter they move will do.
    const std::vector<float> before = Parameters(*plugin);
    Xdotool(WheelOverEditor(*editor, 4));
    int turned = -1;
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            const std::vector<float> now = Parameters(*plugin);
            for (std::size_t i = 0; i < now.size() && turned < 0; i++)
            {
                if (now[i] != before[i])
                    turned = static_cast<int>(i);
            }
            return turned >= 0;
        },
        10000))
        << "the wheel over the editor moves a parameter";
    // The list of parameters fills when it takes the focus, as when the user clicks into it.
    Frame().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Frame()));
    c.parameter->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.parameter->count() > 1; }));
    const int entry = c.parameter->findData(turned);
    ASSERT_GE(entry, 0);
    c.parameter->setCurrentIndex(entry);
    emit c.parameter->activated(entry);
    Settle();
    const float up = plugin->GetParameter(static_cast<uint32_t>(turned));
    const QString upText = QString::fromStdU16String(plugin->GetParameterValueText(static_cast<uint32_t>(turned)));
    ASSERT_EQ(c.value->text(), upText);

    // Turned back down, the page follows the plug-in's report of the change.
    Xdotool(WheelOverEditor(*editor, 5));
    EXPECT_TRUE(QTest::qWaitFor(
        [&]
        {
            const float now = plugin->GetParameter(static_cast<uint32_t>(turned));
            // A new text, not the one a cache kept from before the turn.
            return now != up && c.value->text() != upText &&
                   c.value->text() ==
                       QString::fromStdU16String(plugin->GetParameterValueText(static_cast<uint32_t>(turned))) &&
                   c.parameterSlider->value() == general::ParameterSliderPosition(now);
        },
        10000))
        << "parameter " << turned << ": " << plugin->GetParameter(static_cast<uint32_t>(turned)) << " (was " << up
        << "), the page shows " << c.value->text().toStdString();
    ActiveDocument()->SetModified(false);
}

} // namespace

TEST_F(PluginEditorsOnXServer, AKnobTurnedInAnLspEditorShowsOnTheGeneralPage)
{
    KnobShowsOnTheGeneralPage(false);
}

TEST_F(PluginEditorsOnXServer, AKnobTurnedInABridgedLspEditorShowsOnTheGeneralPage)
{
    ProgramBridge bridge;
    KnobShowsOnTheGeneralPage(true);
}
