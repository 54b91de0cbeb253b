// The program's plug-in host: what plug-ins report from other threads is queued to the GUI thread and reaches
// the windows that are there when it arrives; MIDI out of a plug-in and its automation land in the pattern that
// the pattern view records into.
#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/views/ViewsFixture.h"

#include "plugins/builtin/MidiInOut.h"
#include "plugins/builtin/MidiPorts.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/doc/DocumentDialogs.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/pattern/ModDocPatternDocument.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "tests/settings/MemoryBackend.h"
#include "zikdesk/plugins/AppPluginHost.h"
#include "zikdesk/export/HostAudioState.h"
#include "zikdesk/plugins/MidiInOutEditor.h"
#include "zikdesk/plugins/PluginEditorDialog.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/views/ViewMessages.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QSpinBox>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace
{

struct Received
{
    std::uint32_t msg;
    MsgParam wParam, lParam;
    bool operator==(const Received &) const = default;
};

// A window that keeps the private messages it gets.
struct Receiver : QWidget, IPrivateMessageReceiver, IDocumentView
{
    std::vector<Received> messages;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override
    {
        messages.push_back({msg, wParam, lParam});
        return 0;
    }
    void OnDocumentUpdate(UpdateHint, const void *) override {}
};

template <typename Task>
void OnAnotherThread(Task task)
{
    std::thread(task).join();
}

class PluginHostServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        AppPluginHost::Hooks hooks;
        hooks.midiReceiver = [this]() -> QWidget * { return midiTarget; };
        hooks.findDocument = [this](std::uint32_t serial) -> CModDoc * {
            return doc && doc->GetSerial() == serial ? doc.get() : nullptr;
        };
        hooks.activeDocument = [this] { return doc.get(); };
        services = std::make_unique<AppPluginHost>(*QCoreApplication::instance(), std::move(hooks));
    }
    void TearDown() override { QCoreApplication::processEvents(); }

    FakeDocumentHost host;
    std::unique_ptr<CModDoc> doc;
    std::unique_ptr<AppPluginHost> services;
    QWidget *midiTarget = nullptr;
};

} // namespace

TEST_F(PluginHostServicesTest, ReportsFromOtherThreadsWaitForTheGuiThreadAndFindOnlyWhatIsThereThen)
{
    Receiver follow, view, midi;
    doc->SetFollowWnd(&follow);
    doc->AddView(&view);
    midiTarget = &midi;
    CSoundFile &song = doc->GetSoundFile();
    TestPluginBase source;
    IMixPlugin *plugin = &source;
    const auto sender = reinterpret_cast<MsgParam>(plugin);

    OnAnotherThread([&] {
        services->PostToFollowWindow(song, 2, 7);
        services->PostToViews(song, 2, 7);
        services->PostMidiToReceiver(0x643C90, *plugin);
        services->SetDocumentModified(song);
    });
    EXPECT_TRUE(follow.messages.empty() && view.messages.empty() && midi.messages.empty());
    EXPECT_FALSE(doc->IsModified());
    QCoreApplication::processEvents();
    EXPECT_EQ(follow.messages, (std::vector<Received>{{3011, 2, 7}}));
    EXPECT_EQ(view.messages, (std::vector<Received>{{3012, 2, 7}}));
    EXPECT_EQ(midi.messages, (std::vector<Received>{{3005, 0x643C90, sender}})) << "the plug-in names the sender";
    EXPECT_TRUE(doc->IsModified());

    // On the GUI thread the document's windows hear at once; plug-in MIDI still waits its turn.
    services->PostToFollowWindow(song, 3, 1);
    services->PostMidiToReceiver(0x90, *plugin);
    EXPECT_EQ(follow.messages.size(), 2u);
    EXPECT_EQ(midi.messages.size(), 1u);
    QCoreApplication::processEvents();
    EXPECT_EQ(midi.messages.size(), 2u);

    // Receivers that went before the reports arrived get nothing: no MIDI target, a follow window that is no
    // live window any more, a view taken off the document.
    OnAnotherThread([&] {
        services->PostMidiToReceiver(0x90, *plugin);
        services->PostToFollowWindow(song, 2, 7);
        services->PostToViews(song, 2, 7);
    });
    midiTarget = nullptr;
    {
        Receiver gone;
        doc->SetFollowWnd(&gone);
    }
    doc->RemoveView(&view);
    QCoreApplication::processEvents();
    EXPECT_EQ(midi.messages.size(), 2u);
    EXPECT_EQ(follow.messages.size(), 2u);
    EXPECT_EQ(view.messages.size(), 1u);

    // A document closed meanwhile, and services gone meanwhile, find nothing either.
    doc->SetFollowWnd(&follow);
    OnAnotherThread([&] { services->PostToFollowWindow(song, 2, 7); });
    auto closed = std::move(doc);
    QCoreApplication::processEvents();
    EXPECT_EQ(follow.messages.size(), 2u);
    doc = std::move(closed);
    OnAnotherThread([&] { services->PostToFollowWindow(song, 2, 7); });
    services.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(follow.messages.size(), 2u);

    doc->SetFollowWnd(nullptr);
}

namespace
{

// The MIDI mapping dialog, which runs the events of the GUI thread while it is open, as a modal dialog does.
struct MappingDialogs final : IDocumentDialogs
{
    std::optional<SongPropertiesChoice> SongProperties(CModDoc &, QWidget *) override { return std::nullopt; }
    bool ZxxMacros(CModDoc &, MacroConfiguration &, QWidget *) override { return false; }
    void MidiMapping(CModDoc &, std::uint8_t slot, std::uint32_t parameter, QWidget *) override
    {
        shown.emplace_back(slot, parameter);
        QEventLoop loop;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
    }
    void EditHistory(CModDoc &, QWidget *) override {}
    bool TempoSwingSettings(CModDoc &, TempoSwing &, QWidget *) override { return false; }
    bool ChannelManagerVisible() const override { return false; }
    void ShowChannelManager(CModDoc &) override {}
    void HideChannelManager() override {}
    std::vector<std::pair<std::uint8_t, std::uint32_t>> shown;
};

} // namespace

TEST_F(PluginHostServicesTest, MappingRequestsOpenOneDialogAndMacroLearningWaitsForTheGuiThread)
{
    MappingDialogs dialogs;
    IDocumentDialogs::Install(&dialogs);
    RecordingBoxes boxes;
    // A second request while the dialog is open is dropped; an impossible slot asks for nothing.
    OnAnotherThread([&] {
        services->PostMidiMappingRequest(4, 9);
        services->PostMidiMappingRequest(5, 1);
        services->PostMidiMappingRequest(kMaxMixPlugins, 1);
    });
    EXPECT_TRUE(dialogs.shown.empty());
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown, (std::vector<std::pair<std::uint8_t, std::uint32_t>>{{4, 9}}));
    services->PostMidiMappingRequest(5, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(dialogs.shown.size(), 2u);
    IDocumentDialogs::Install(nullptr);

    CSoundFile &song = doc->GetSoundFile();
    bool learnt = false;
    OnAnotherThread([&] { learnt = services->LearnMacro(song, 2, 0, 5); });
    EXPECT_TRUE(learnt);
    EXPECT_TRUE(boxes.boxes.empty()) << "its answer is shown on the GUI thread";
    QCoreApplication::processEvents();
    EXPECT_EQ(song.m_MidiCfg.ClassifySFxMacro(2), ParameteredMacroType::PluginParameter);
    EXPECT_EQ(song.m_MidiCfg.MacroToPluginParameter(2), 5);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    CSoundFile loose;
    EXPECT_FALSE(services->LearnMacro(loose, 2, 0, 5));
}

namespace
{

// MIDI ports without devices: the plug-in's input arrives where the test calls it from.
struct NoPort final : IMidiInputPort
{
    uint32_t PortCount() override { return 0; }
    std::optional<std::string> PortName(uint32_t) override { return std::nullopt; }
    bool Open(uint32_t, const std::string &, std::string &) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    void SetCallback(Callback, void *) override {}
};
struct NoOutput final : IMidiOutputPort
{
    uint32_t PortCount() override { return 0; }
    std::optional<std::string> PortName(uint32_t) override { return std::nullopt; }
    bool Open(uint32_t, const std::string &, std::string &) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    bool Send(const uint8_t *, std::size_t) override { return true; }
};
const MidiBackend kNoPorts{
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiInputPort> { return std::make_unique<NoPort>(); },
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiOutputPort> { return std::make_unique<NoOutput>(); },
    [] { return 0.0; },
};

} // namespace

// The program's services installed, a native song with the MIDI input/output plug-in in slot 1, and its pattern
// view recording as the document's follow window and the MIDI input target.
TEST(PluginRecordingRoad, AutomationAndMidiOutOfAPluginLandInThePatternThatIsRecorded)
{
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_NATIVE;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    ASSERT_TRUE(song.m_Patterns.IsValidPat(0));

    SetMidiBackend(&kNoPorts);
    PluginLibraryInfo library(&MidiInOut::CreateInstance, true, {}, u"MIDI Input Output");
    auto *plugin = static_cast<MidiInOut *>(MidiInOut::CreateInstance(library, song, song.m_MixPlugins[0]));
    ASSERT_NE(plugin, nullptr);

    zik::test::FakeViewsMainFrame main;
    ViewsHost::SetMainFrame(&main);
    AppPluginHost::Hooks hooks = AppPluginHost::ProgramHooks();
    hooks.findDocument = [&doc](std::uint32_t serial) { return doc.GetSerial() == serial ? &doc : nullptr; };
    AppPluginHost services(*QCoreApplication::instance(), std::move(hooks));
    SetPluginHost(&services);
    MidiInputOptions options;
    options.midiSetup = MidiInputOptions::RecordVelocity;
    MidiInputOptions::Override(&options);

    auto patternDocument = MakeModDocPatternDocument(doc);
    {
        CViewPattern view;
        view.SetPatternDocument(patternDocument.get());
        view.OnModViewMsg(11, 1);
        view.SetCurrentColumn(1, PatternCursor::NoteColumn);
        view.SetCurrentRow(3);
        doc.SetFollowWnd(&view);
        ViewsHost::SetMidiRecordWnd(&view);

        // The plug-in automates its parameter 1 from the rendering thread while its changes are recorded.
        plugin->m_RecordParameterChanges = true;
        OnAnotherThread([plugin] { PluginEditing::ReportParameterChange(*plugin, 1); });
        const PatternCell &automated = song.m_Patterns[0].GetCell(3, 1);
        EXPECT_TRUE(automated.IsEmpty()) << "written on the GUI thread only";
        QCoreApplication::processEvents();
        EXPECT_EQ(automated.note, Notes::PC);
        EXPECT_EQ(automated.instr, 1);
        EXPECT_EQ(automated.GetValueVolCol(), 1);
        EXPECT_EQ(automated.GetValueEffectCol(), static_cast<std::uint16_t>(plugin->GetParameter(1) * 999.0f));
        EXPECT_TRUE(doc.IsModified());

        // A note from its input port, on the port's own thread, recorded as the plug-in's MIDI out.
        plugin->m_RecordMidiOut = true;
        view.SetCurrentRow(5);
        const std::uint8_t note[3] = {0x90, 59, 127};
        OnAnotherThread([plugin, &note] { plugin->OnMidiInput(note, 3); });
        QCoreApplication::processEvents();
        const PatternCell &played = song.m_Patterns[0].GetCell(5, 1);
        EXPECT_EQ(played.note, 60);
        EXPECT_EQ(played.vol, 64);

        // Not recording any more: nothing is written.
        plugin->m_RecordParameterChanges = plugin->m_RecordMidiOut = false;
        view.SetCurrentRow(7);
        OnAnotherThread([plugin, &note] {
            PluginEditing::ReportParameterChange(*plugin, 1);
            plugin->OnMidiInput(note, 3);
        });
        QCoreApplication::processEvents();
        EXPECT_TRUE(song.m_Patterns[0].GetCell(7, 1).IsEmpty());

        ViewsHost::SetMidiRecordWnd(nullptr);
        doc.SetFollowWnd(nullptr);
        view.SetPatternDocument(nullptr);
    }
    MidiInputOptions::Override(nullptr);
    SetPluginHost(nullptr);
    ViewsHost::SetMainFrame(nullptr);
    song.m_MixPlugins[0].ReleaseInstance();
    SetMidiBackend(nullptr);
}

// The MIDI input/output plug-in's editor, once active, is where MIDI input goes; its document previews the notes
// through the instrument that plays the plug-in.
TEST(PluginEditorMidi, TheActiveEditorTakesMidiInputForItsDocument)
{
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());
    CSoundFile &song = doc.GetSoundFile();
    Sample &sample = song.m_Samples[1];
    sample.m_Length = 1000;
    ASSERT_NE(sample.AllocateData(), 0u);
    song.m_NumSamples = 1;
    Instrument &instrument = *song.CreateInstrumentSlot(1, 1);
    for (std::size_t n = 0; n < Instrument::NoteCount; n++)
    {
        instrument.m_NoteMap[n] = static_cast<std::uint8_t>(n + 1);
        instrument.m_SampleMap[n] = 1;
    }
    song.m_NumInstruments = 1;

    SetMidiBackend(&kNoPorts);
    MidiInOutEditor::Install();
    PluginLibraryInfo library(&MidiInOut::CreateInstance, true, {}, u"MIDI Input Output");
    auto *plugin = static_cast<MidiInOut *>(MidiInOut::CreateInstance(library, song, song.m_MixPlugins[0]));
    ASSERT_NE(plugin, nullptr);
    zik::test::FakeViewsMainFrame main;
    ViewsHost::SetMainFrame(&main);

    PluginEditing::OpenOrCloseEditor(*plugin);
    auto *editor = dynamic_cast<MidiInOutEditor *>(plugin->m_EditorWindow);
    ASSERT_NE(editor, nullptr);
    auto *window = dynamic_cast<PluginEditorDialog *>(editor->Window());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->Instrument(), 0xFFFF) << "no instrument plays the plug-in yet";
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(window, &activate);
    ASSERT_EQ(main.midiTarget, window);

    // The instrument is looked for again once one plays the plug-in.
    instrument.m_MixPlugin = 1;
    EXPECT_EQ(SendPrivateMessage(window, ViewMsg::MidiMsg, 0x643B90, 0), 1);
    EXPECT_TRUE(doc.IsPreviewNoteActive(60, 0, 1));
    EXPECT_EQ(window->Instrument(), 1);
    // What the plug-in produced itself is not fed back.
    EXPECT_EQ(SendPrivateMessage(window, ViewMsg::MidiMsg, 0x643D90, reinterpret_cast<MsgParam>(plugin)), 0);
    EXPECT_FALSE(doc.IsPreviewNoteActive(62, 0, 1));
    SendPrivateMessage(window, ViewMsg::MidiMsg, 0x003B90, 0);
    EXPECT_FALSE(doc.IsPreviewNoteActive(60, 0, 1));

    // Closed, it no longer takes MIDI input.
    PluginEditing::OpenOrCloseEditor(*plugin);
    EXPECT_EQ(plugin->m_EditorWindow, nullptr);
    EXPECT_EQ(main.midiTarget, nullptr);
    ViewsHost::SetMainFrame(nullptr);
    song.m_MixPlugins[0].ReleaseInstance();
    MidiInOut::SetEditorFactory(nullptr);
    SetMidiBackend(nullptr);
}

#include "common/Charset.h"
#include "plugins/PluginPresetFile.h"
#include "soundlib/engine/AudioReadTarget.h"
#include "tests/plugins/VstTestSupport.h"
#include "zikdesk/dialogs/ScriptedUserInteraction.h"

namespace
{

struct CountingTarget final : IAudioReadTarget
{
    std::uint64_t frames = 0;
    void DataCallback(float *, std::uint32_t, std::uint32_t count) override { frames += count; }
    void DataCallbackFixed(std::int32_t *, std::uint32_t, std::uint32_t count) override { frames += count; }
};

// The program's services as the plug-in host, the boxes and dialogs scripted.
class PluginHostBoxesTest : public PluginHostServicesTest
{
protected:
    void SetUp() override
    {
        PluginHostServicesTest::SetUp();
        SetPluginHost(services.get());
    }
    void TearDown() override
    {
        SetPluginHost(nullptr);
        PluginHostServicesTest::TearDown();
    }
    // The test VST plug-in in slot 0 of the document's song, set up as asked.
    CVstPlugin *LoadTestVst(const TestVst::Setup &setup)
    {
        vsttest::Configure(setup);
        CSoundFile &song = doc->GetSoundFile();
        song.m_MixPlugins[0].info.routingFlags = MixPluginInfo::MasterEffect;
        return static_cast<CVstPlugin *>(loader.CreateInstance(library, song, song.m_MixPlugins[0], false, facts));
    }

    ScriptedUserInteraction ui;
    PluginLibraryInfo library{nullptr, false, vsttest::Path(ZIK_TEST_VST), u"Crashing Test Synth"};
    VstLibraryLoader loader;
    VstLibraryFacts facts;
};

} // namespace

// A plug-in that crashes while the song renders: the song renders on with the plug-in bypassed, and once the GUI
// thread has its turn a box names the plug-in.
TEST_F(PluginHostBoxesTest, APluginThatCrashesInProcessingIsNamedAndBypassed)
{
    TestVst::Setup setup;
    setup.fault = TestVst::Fault::NullWrite;
    CVstPlugin *plugin = LoadTestVst(setup);
    ASSERT_NE(plugin, nullptr);
    plugin->Resume();
    CSoundFile &song = doc->GetSoundFile();
    song.ResetPlayState();
    CountingTarget target;
    AudioSourceNone source;
    OnAnotherThread([&] {
        for (int block = 0; block < 8; block++)
            song.Read(1024, target, source);
    });
    EXPECT_EQ(target.frames, 8u * 1024u);
    EXPECT_TRUE(song.m_MixPlugins[0].info.routingFlags & MixPluginInfo::Bypass);
    EXPECT_TRUE(ui.boxes.empty()) << "no box from the rendering thread";
    // The program's plug-in idle puts the fault into words on the GUI thread.
    plugin->Idle();
    QCoreApplication::processEvents();
    ASSERT_EQ(ui.boxes.size(), 1u);
    const std::string text = zik::EncodeUTF8(ui.boxes[0].text);
    EXPECT_NE(text.find("The plugin threw an exception (C0000005) in processReplacing. It has automatically been set "
                        "to \"Bypass\". (Plugin: Crashing Test Synth)"),
              std::string::npos)
        << text;
    song.m_MixPlugins[0].ReleaseInstance();
}

// Preset errors, the native-load question, the plug-in's file selector and its chunk file path reach the user
// through the program's boxes and dialogs.
TEST_F(PluginHostBoxesTest, PresetErrorsQuestionsAndFileSelectorsUseTheProgramsDialogs)
{
    CVstPlugin *plugin = LoadTestVst({});
    ASSERT_NE(plugin, nullptr);
    vsttest::ScratchFolder scratch;
    EXPECT_FALSE(PluginPresetFile::SavePreset(zik::FilePath::FromNative((scratch.path / "no/such/folder/x.fxp").string()),
                                              *plugin, false));
    const std::filesystem::path garbage = scratch.path / "garbage.fxp";
    std::ofstream(garbage) << "not a preset at all";
    EXPECT_FALSE(PluginPresetFile::ImportPreset(zik::FilePath::FromNative(garbage.string()), *plugin));
    ASSERT_EQ(ui.boxes.size(), 2u);
    EXPECT_EQ(ui.boxes[0].text, u"Error saving preset.");
    EXPECT_EQ(ui.boxes[0].flags & 0xF0, MessageBoxFlags::IconError);
    EXPECT_EQ(ui.boxes[1].text, u"This does not appear to be a valid preset file.");

    ui.boxAnswers = {MessageBoxResult::Yes, MessageBoxResult::No};
    EXPECT_TRUE(services->AskYesNo(u"Quaviro Plugin Bridge", u"Load natively?"));
    EXPECT_FALSE(services->AskYesNo(u"Quaviro Plugin Bridge", u"Load natively?"));
    EXPECT_EQ(ui.boxes.back().caption, u"Quaviro Plugin Bridge");
    EXPECT_EQ(ui.boxes.back().flags & 0xF, MessageBoxFlags::YesNo);
    bool offGui = true;
    OnAnotherThread([&] { offGui = services->AskYesNo(u"c", u"t"); });
    EXPECT_FALSE(offGui);

    // The file selector: a dialog with the plug-in's types and its folder among the places.
    ui.fileAnswers = {FileDialogAnswer{{u"/tmp/a.wav", u"/tmp/b.wav"}, 1}};
    const zik::ustring pluginFolder = zik::DecodeUTF8(scratch.path.string());
    const auto chosen = services->BrowseForFiles(PluginFileDialog::OpenMultiple, u"Wave|*.wav||", u"/tmp", {},
                                                 pluginFolder, nullptr);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (std::vector<zik::ustring>{u"/tmp/a.wav", u"/tmp/b.wav"}));
    ASSERT_EQ(ui.fileRequests.size(), 1u);
    EXPECT_TRUE(ui.fileRequests[0].load && ui.fileRequests[0].multiSelect);
    const auto &places = ui.fileRequests[0].places;
    EXPECT_NE(std::find(places.begin(), places.end(), pluginFolder), places.end());
    EXPECT_FALSE(services->BrowseForFiles(PluginFileDialog::Save, u"Wave|*.wav||", {}, {}, {}, nullptr).has_value());
    EXPECT_FALSE(ui.fileRequests.back().load);

    // Opcode 48: the document's own path by default, the folder made as the setting says.
    const std::filesystem::path song = scratch.path / "tune.it";
    doc->SetPathName(zik::FilePath::FromNative(song.string()));
    char answer[1024] = {};
    EXPECT_EQ(CVstPlugin::HostCallback(&plugin->GetEffect(), Vst::audioMasterGetChunkFile, 0, 0, answer, 0.0f), 1);
    EXPECT_EQ(std::string(answer), song.string());
    doc->GetSoundFile().m_MixPlugins[0].ReleaseInstance();
}

namespace
{
// Two output ports, the first of which the user named.
struct NamedOutputs final : IMidiOutputPort
{
    uint32_t PortCount() override { return 2; }
    std::optional<std::string> PortName(uint32_t port) override
    {
        return port < 2 ? std::optional<std::string>(port == 0 ? "Out A" : "Out B") : std::nullopt;
    }
    bool Open(uint32_t, const std::string &, std::string &) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
    bool Send(const uint8_t *, std::size_t) override { return true; }
};
} // namespace

// What plug-ins ask of the program: the user's port names (read on the GUI thread only), the device's latency,
// the mixer's rate and whether a file export renders.
TEST(PluginHostAnswers, PortNamesLatencyRateAndOfflineComeFromTheProgram)
{
    zik::test::MemoryBackend backend;
    SettingsContainer conf(&backend);
    conf.Write(SettingPath(u"MIDI Output Ports", u"Out A"), SettingValue(zik::ustring(u"Synth")));
    AppPluginHost::Hooks hooks;
    hooks.settings = [&conf] { return &conf; };
    AppPluginHost services(*QCoreApplication::instance(), std::move(hooks));
    SetPluginHost(&services);

    EXPECT_EQ(services.MidiPortDisplayName(u"Out A", false, false), u"Synth");
    EXPECT_EQ(services.MidiPortDisplayName(u"Out A", true, false), u"Out A") << "an input of that name has none";
    zik::ustring offGui;
    OnAnotherThread([&] { offGui = services.MidiPortDisplayName(u"Out A", false, false); });
    EXPECT_EQ(offGui, u"Out A");
    QComboBox ports;
    NamedOutputs outputs;
    MidiInOutEditor::FillPortList(ports, outputs, 0, false);
    ASSERT_EQ(ports.count(), 3);
    EXPECT_EQ(ports.itemText(1), QStringLiteral("Synth (Out A)"));
    EXPECT_EQ(ports.itemText(2), QStringLiteral("Out B"));

    HostAudioState::SetMixerRate(44100);
    EXPECT_EQ(services.MixerSettingsRate(), 44100u);
    HostAudioState::SetOutputLatency(0.25);
    EXPECT_EQ(services.OutputLatencySeconds(), 0.25);
    EXPECT_FALSE(services.IsRenderingToFile());
    {
        HostAudioState::FileRender render;
        EXPECT_TRUE(services.IsRenderingToFile());
    }
    EXPECT_FALSE(services.IsRenderingToFile());

    // The MIDI plug-in's editor lets the latency go down to minus the device's.
    SetMidiBackend(&kNoPorts);
    MidiInOutEditor::Install();
    zik::test::FakeViewsMainFrame main;
    ViewsHost::SetMainFrame(&main);
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    PluginLibraryInfo library(&MidiInOut::CreateInstance, true, {}, u"MIDI Input Output");
    auto *plugin = static_cast<MidiInOut *>(MidiInOut::CreateInstance(library, song, song.m_MixPlugins[0]));
    ASSERT_NE(plugin, nullptr);
    PluginEditing::OpenOrCloseEditor(*plugin);
    auto *editor = dynamic_cast<MidiInOutEditor *>(plugin->m_EditorWindow);
    ASSERT_NE(editor, nullptr);
    QSpinBox *steps = editor->Window()->findChild<QSpinBox *>();
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->minimum(), -250);
    PluginEditing::OpenOrCloseEditor(*plugin);

    song.m_MixPlugins[0].ReleaseInstance();
    ViewsHost::SetMainFrame(nullptr);
    MidiInOut::SetEditorFactory(nullptr);
    SetMidiBackend(nullptr);
    SetPluginHost(nullptr);
    HostAudioState::SetOutputLatency(0.0);
    HostAudioState::SetMixerRate(48000);
}
