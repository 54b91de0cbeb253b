/*
 * Drives PluginEditing on one plug-in in slot 4 and compares the exact sequence of calls that
 * reach the application. The host services and the editor write into the same list of strings, so
 * the order between opening, reporting, closing and deleting can be checked as one sequence.
 * HostFixture installs the services and the editor factory globally and takes them away again at
 * the end, so tests stay independent.
 */
#include "tests/plugins/PluginTestSupport.h"

#include "soundlib/Sndfile.h"

#include <gtest/gtest.h>

#include <memory>

// What the plug-in host hands to the application: parameter-change reports and editor toggling, recorded by a
// host of the test's own.

namespace
{

struct RecordingServices final : IPluginHostServices
{
    // Each entry is a message number or word followed by its arguments; the tests clear the list
    // between steps.
    std::vector<std::string> calls;
    bool midiMapping = true;
    void PostToFollowWindow(CSoundFile &, uint32_t slot, uint32_t parameter) override
    {
        calls.push_back("3011 " + std::to_string(slot) + " " + std::to_string(parameter));
    }
    void PostToViews(CSoundFile &, uint32_t slot, uint32_t parameter) override
    {
        calls.push_back("3012 " + std::to_string(slot) + " " + std::to_string(parameter));
    }
    void PostMidiMappingRequest(uint32_t slot, uint32_t parameter) override
    {
        calls.push_back("3013 " + std::to_string(slot) + " " + std::to_string(parameter));
    }
    void SetDocumentModified(CSoundFile &) override { calls.push_back("modified"); }
    // Returning true reports the macro as learned, after which the editor's m_LearnMacro goes back
    // to -1.
    bool LearnMacro(CSoundFile &, uint32_t macro, uint32_t, uint32_t parameter) override
    {
        calls.push_back("learn " + std::to_string(macro) + " " + std::to_string(parameter));
        return true;
    }
    bool MidiMappingInEditor() override { return midiMapping; }
};

struct Document final : ISongDocument
{
    void AddToLog(int, const zik::ustring &) override {}
    bool PrepareSampleUndo(uint16_t, int, const char *, uint32_t, uint32_t) override { return true; }
    void ClearSampleRedo(uint16_t) override {}
    void RemoveFromRecordGroups(uint16_t) override {}
};

// Stands in for a window: only the open flag changes, and the destructor logs too, so closing and
// deleting can be told apart.
struct Editor final : CAbstractVstEditor
{
    explicit Editor(std::vector<std::string> &log_) : log(log_) {}
    ~Editor() override { log.push_back("editor deleted"); }
    bool HasWindow() const override { return open; }
    void DoClose() override
    {
        log.push_back("closed");
        open = false;
    }
    void OpenEditor() override
    {
        log.push_back("opened");
        open = true;
    }
    // Refers to the list in RecordingServices, which therefore has to outlive the editor.
    std::vector<std::string> &log;
    bool open = false;
};

// The factory is a plain function pointer and can't carry the list itself, so it finds it here;
// this has to be set before an editor is made.
std::vector<std::string> *g_EditorLog = nullptr;
IPluginEditor *MakeEditor(IMixPlugin &)
{
    return new Editor(*g_EditorLog);
}

struct HostFixture
{
    PluginLibraryInfo library{&FactoryEffect::Create, true, {}, u"Test"};
    std::unique_ptr<CSoundFile> song = std::make_unique<CSoundFile>();
    Document document;
    RecordingServices services;
    FactoryEffect *plugin = nullptr;
    HostFixture()
    {
        song->InitializeForType(MOD_TYPE_IT);
        song->m_Document = &document;
        plugin = static_cast<FactoryEffect *>(FactoryEffect::Create(library, *song, song->m_MixPlugins[4]));
        SetPluginHost(&services);
        g_EditorLog = &services.calls;
        IMixPlugin::SetDefaultEditorFactory(&MakeEditor);
    }
    ~HostFixture()
    {
        // The song must end first: its plug-in may still have an editor open, whose closing and
        // deletion write into services.calls. Members are destroyed in reverse order, so without
        // this line services would be gone before the song.
        song.reset();
        IMixPlugin::SetDefaultEditorFactory(nullptr);
        SetPluginHost(nullptr);
        SetShiftKeyState(false);
    }
};

} // namespace

TEST(PluginHost, ParameterChangeReports)
{
    HostFixture f;
    // Without an editor only the views hear of it; recording adds the follow window.
    f.plugin->m_RecordParameterChanges = true;
    PluginEditing::ReportParameterChange(*f.plugin, 7);
    // The first number is the slot, the second the parameter; the follow window is told before the
    // views.
    EXPECT_EQ(f.services.calls, (std::vector<std::string>{"3011 4 7", "3012 4 7"}));

    // With an editor open: modified, a MIDI mapping offer while Shift is held, and macro learning ends.
    f.services.calls.clear();
    // With recording off, the follow window's 3011 must be missing from the list below.
    f.plugin->m_RecordParameterChanges = false;
    PluginEditing::OpenOrCloseEditor(*f.plugin);
    auto *editor = static_cast<Editor *>(f.plugin->m_EditorWindow);
    ASSERT_NE(editor, nullptr);
    editor->m_LearnMacro = 3;
    SetShiftKeyState(true);
    PluginEditing::ReportParameterChange(*f.plugin, 1);
    EXPECT_EQ(f.services.calls,
              (std::vector<std::string>{"opened", "3012 4 1", "modified", "3013 4 1", "learn 3 1"}));
    EXPECT_EQ(editor->m_LearnMacro, -1);

    // A song without a document reports nothing.
    f.services.calls.clear();
    // The editor is still open and Shift is still held, so only the missing document can keep the
    // list empty.
    f.song->m_Document = nullptr;
    PluginEditing::ReportParameterChange(*f.plugin, 1);
    EXPECT_TRUE(f.services.calls.empty());
}

TEST(PluginHost, EditorToggles)
{
    HostFixture f;
    PluginEditing::OpenOrCloseEditor(*f.plugin);
    // The second call finds the editor's window open, so it closes and deletes it instead of
    // making another.
    PluginEditing::OpenOrCloseEditor(*f.plugin);
    EXPECT_EQ(f.services.calls, (std::vector<std::string>{"opened", "closed", "editor deleted"}));
    EXPECT_EQ(f.plugin->m_EditorWindow, nullptr);
    // An editor still open when the plug-in ends is closed and deleted with it.
    PluginEditing::OpenOrCloseEditor(*f.plugin);
    f.services.calls.clear();
    f.song->m_MixPlugins[4].ReleaseInstance();
    EXPECT_EQ(f.services.calls, (std::vector<std::string>{"closed", "editor deleted"}));
}
