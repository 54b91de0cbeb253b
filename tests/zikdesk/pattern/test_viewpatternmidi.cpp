// MIDI recording in the pattern view: notes, velocity and the sustain pedal, controllers and pitch bend as
// macros, mapped and automated plug-in parameters, key bindings of controllers, transport and MIDI thru.
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "tests/zikdesk/PlaybackFixture.h"

#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "tests/zikdesk/keys/KeyTestSupport.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"
#include "platform/MidiIn.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/views/ViewsHost.h"

#include <filesystem>
#include <string>

namespace
{

std::uint32_t Short(std::uint32_t status, std::uint32_t data1, std::uint32_t data2 = 0)
{
    return status | (data1 << 8) | (data2 << 16);
}

// A plug-in that keeps the MIDI messages and parameter changes it was sent.
struct MidiPlugin final : TestPluginBase
{
    bool SendMidiMessage(uint32_t message) override
    {
        messages.push_back(message);
        return true;
    }
    uint32_t GetNumParameters() const override { return 16; }
    void SetParameter(uint32_t index, float value) override { set.emplace_back(index, value); }
    float GetParameter(uint32_t) override { return parameter; }
    std::vector<uint32_t> messages;
    std::vector<std::pair<uint32_t, float>> set;
    float parameter = 0.5f;
};

class TransportDocument : public FakePatternDocument
{
public:
    using FakePatternDocument::FakePatternDocument;
    void PlaySongFromCursor() override { transport.push_back("from cursor"); }
    void PlayFromStart() override { transport.push_back("from start"); }
    void Play() override { transport.push_back("play"); }
    void Stop() override { transport.push_back("stop"); }
    std::vector<std::string> transport;
};

// A pane whose current instrument is 1.
class InstrumentPane : public IPatternPane
{
public:
    std::intptr_t SendPaneMessage(std::uint32_t code, std::intptr_t) override { return code == 18 ? 1 : 0; }
};

class MidiRecordTest : public PatternViewTest
{
protected:
    void Begin(MODTYPE type, bool recording = true)
    {
        m_Song = std::make_unique<SongBuilder>(type, 4);
        m_Song->Pattern(0, 16).Orders({0});
        Start(m_Song->Song());
        m_Transport = std::make_unique<TransportDocument>(m_Song->Song());
        m_View->SetPatternDocument(m_Transport.get());
        m_View->SetPane(&m_InstrumentPane);
        if (recording)
            m_View->OnModViewMsg(11, 1);
        MidiInputOptions::Override(&m_Options);
    }
    void TearDown() override
    {
        MidiInputOptions::Override(nullptr);
        SetLastMidiVolume(0);
        m_View.reset();
        PatternViewTest::TearDown();
    }
    MsgParam Midi(std::uint32_t status, std::uint32_t data1, std::uint32_t data2 = 0)
    {
        return SendPrivateMessage(m_View.get(), ViewMsg::MidiMsg, Short(status, data1, data2), 0);
    }
    PatternCell &Cell(std::uint32_t row, std::uint32_t channel) { return m_Song->Cell(0, row, channel); }
    // Instrument 1 plays through plug-in slot 1, which `m_Plugin` fills.
    void GivePlugin()
    {
        m_Plugin = new MidiPlugin;
        m_Song->Song().m_MixPlugins[0].instance = m_Plugin;
        m_Song->AddSample(1);
        m_Song->AddInstrument(1, 1).m_MixPlugin = 1;
    }

    MidiInputOptions m_Options;
    std::unique_ptr<SongBuilder> m_Song;
    std::unique_ptr<TransportDocument> m_Transport;
    InstrumentPane m_InstrumentPane;
    MidiPlugin *m_Plugin = nullptr;
};

TEST_F(MidiRecordTest, NotesLandAtTheCursorWithTheirVelocityAndVelocityZeroReleasesThem)
{
    m_Options.midiSetup = MidiInputOptions::RecordVelocity | MidiInputOptions::RecordNoteOff;
    Begin(MOD_TYPE_IT);
    m_View->SetEditStep(1);
    m_View->SetCurrentColumn(2, PatternCursor::NoteColumn);

    EXPECT_EQ(Midi(0x90, 59, 64), 1);
    EXPECT_EQ(Cell(0, 2).note, 60);
    EXPECT_EQ(Cell(0, 2).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(Cell(0, 2).vol, 17) << "velocity 64 is volume 66 of 256";
    EXPECT_EQ(m_Transport->m_UndoDescriptions.back(), "Note Entry");
    // A note-on at velocity 0 is a note-off: it is recorded on the row the cursor stepped to.
    Midi(0x90, 59, 0);
    EXPECT_EQ(Cell(1, 2).note, Notes::NoteCut);
    EXPECT_EQ(m_Transport->m_NoteOffs, (std::vector<std::uint8_t>{60}));

    // Without velocity recording the note carries no volume; note 128 is clamped to the highest note.
    m_Options.midiSetup = 0;
    m_View->SetCurrentRow(4);
    Midi(0x90, 127, 100);
    EXPECT_EQ(Cell(4, 2).note, Notes::Max);
    EXPECT_EQ(Cell(4, 2).volcmd, VolumeCommand::None);
    EXPECT_TRUE(m_Transport->transport.empty());

    // Notes that arrive while the song stands start it from the cursor, when asked to.
    m_Options.midiSetup = MidiInputOptions::PlayOnNotes;
    Midi(0x90, 40, 100);
    EXPECT_EQ(m_Transport->transport, (std::vector<std::string>{"from cursor"}));
}

TEST_F(MidiRecordTest, ThePedalHoldsNoteOffsOfItsChannelAndReleasesThemInOrder)
{
    Begin(MOD_TYPE_IT);
    for (std::uint32_t key : {60, 62, 64})
        Midi(0x91, key, 100);
    Midi(0xB1, 64, 127);
    for (std::uint32_t key : {64, 60, 62})
        Midi(0x81, key, 0);
    // A key released twice is given back once.
    Midi(0x91, 60, 0);
    // Another channel's pedal is up.
    Midi(0x90, 50, 100);
    Midi(0x80, 50, 0);
    EXPECT_EQ(m_Transport->m_NoteOffs, (std::vector<std::uint8_t>{51}));
    Midi(0xB1, 64, 10);
    EXPECT_EQ(m_Transport->m_NoteOffs, (std::vector<std::uint8_t>{51, 65, 61, 63}));
    // Released once: the pedal is up now.
    Midi(0x81, 60, 0);
    EXPECT_EQ(m_Transport->m_NoteOffs.size(), 5u);
}

TEST_F(MidiRecordTest, ControllersAndPitchBendBecomeMacrosUnlessIgnored)
{
    m_Options.midiSetup = MidiInputOptions::RecordControllers | MidiInputOptions::RecordPitchBend |
                          MidiInputOptions::PassToPlugin;
    m_Options.ignoredCCs.set(11);
    Begin(MOD_TYPE_IT);
    GivePlugin();
    m_Transport->m_Playing = true;

    m_View->SetCurrentColumn(0, PatternCursor::NoteColumn);
    Midi(0xB0, 10, 100);
    EXPECT_EQ(Cell(0, 0).command, EffectCommand::SmoothMidiMacro);
    EXPECT_EQ(Cell(0, 0).param, 100);
    EXPECT_EQ(m_Transport->m_UndoDescriptions.back(), "MIDI Record Entry");
    EXPECT_EQ(m_Transport->m_Hints.back(), 0x90u);

    // An ignored controller is not recorded, but still passes through to the instrument's plug-in.
    m_View->SetCurrentColumn(1, PatternCursor::NoteColumn);
    Midi(0xB0, 11, 90);
    EXPECT_EQ(Cell(0, 1).command, EffectCommand::None);
    EXPECT_EQ(m_Plugin->messages, (std::vector<std::uint32_t>{Short(0xB0, 10, 100), Short(0xB0, 11, 90)}));

    // Another effect is left alone; a parameter-control event takes the value scaled to 999.
    Cell(0, 1).command = EffectCommand::SetVolume;
    Midi(0xB0, 10, 50);
    EXPECT_EQ(Cell(0, 1).command, EffectCommand::SetVolume);
    m_View->SetCurrentColumn(2, PatternCursor::NoteColumn);
    Cell(0, 2).note = Notes::PC;
    Cell(0, 2).instr = 1;
    Midi(0xE0, 0, 127);
    EXPECT_EQ(Cell(0, 2).GetValueEffectCol(), 999);
    Midi(0xE0, 0, 64);
    EXPECT_EQ(Cell(0, 2).GetValueEffectCol(), (64 * 999 + 63) / 127);

    // Not recording: nothing is written, thru still works.
    m_View->OnModViewMsg(11, 0);
    m_View->SetCurrentColumn(3, PatternCursor::NoteColumn);
    Midi(0xB0, 10, 20);
    EXPECT_EQ(Cell(0, 3).command, EffectCommand::None);
    EXPECT_EQ(m_Plugin->messages.size(), 6u);
}

TEST_F(MidiRecordTest, AMappedControllerRecordsAParameterControlEventInTheNativeFormat)
{
    m_Options.midiSetup = MidiInputOptions::RecordControllers;
    Begin(MOD_TYPE_NATIVE);
    GivePlugin();
    MidiMappingDirective directive;
    directive.controller = 20;
    directive.pluginSlot = 1;
    directive.parameter = 5;
    directive.flags = MidiMappingDirective::Active | MidiMappingDirective::Record;
    m_Song->Song().m_MidiMapping.m_Directives.push_back(directive);

    Midi(0xB0, 20, 127);
    const PatternCell &cell = Cell(0, 0);
    EXPECT_EQ(cell.note, Notes::PC);
    EXPECT_EQ(cell.instr, 1);
    EXPECT_EQ(cell.GetValueVolCol(), 5);
    EXPECT_EQ(cell.GetValueEffectCol(), 16256 * 999 / 16383) << "not overwritten by controller recording";
    EXPECT_EQ(m_Transport->m_UndoDescriptions, (std::vector<std::string>{"MIDI Mapping Record"}));
    ASSERT_EQ(m_Plugin->set.size(), 1u);
    EXPECT_EQ(m_Plugin->set[0].first, 5u);
}

TEST_F(MidiRecordTest, AControllerBoundToAKeyRunsOnlyThatCommand)
{
    ScopedKeyEnvironment keys;
    RecordingBoxes boxes;
    const auto folder = std::filesystem::temp_directory_path() / ("zik_midikeys_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    InputHandlerSettings settings;
    settings.configFolder = zik::FilePath::FromStdPath(folder / "");
    auto handler = std::make_unique<InputHandler>(nullptr, settings);
    KeyCommandSet set = handler->GetKeyCommands();
    set.AddKeyCombination(KeyCombo(kCtxViewPatternsNote, ModMidi, 21, kKeyEventDown), kcNavigateDownBy1Row, true, -1,
                          true);
    handler->SetNewCommandSet(set);

    m_Options.midiSetup = MidiInputOptions::RecordControllers | MidiInputOptions::PassToPlugin;
    Begin(MOD_TYPE_NATIVE);
    GivePlugin();
    m_Transport->m_Playing = true;
    MidiMappingDirective directive;
    directive.controller = 21;
    directive.pluginSlot = 1;
    directive.flags = MidiMappingDirective::Active | MidiMappingDirective::Record;
    m_Song->Song().m_MidiMapping.m_Directives.push_back(directive);

    Midi(0xB0, 21, 100);
    EXPECT_EQ(m_View->GetCurrentRow(), 1u);
    EXPECT_TRUE(m_Plugin->set.empty());
    EXPECT_TRUE(m_Plugin->messages.empty());
    EXPECT_TRUE(Cell(0, 0).IsEmpty());
    EXPECT_TRUE(Cell(1, 0).IsEmpty());

    // At 0 the controller is a release: no key command, the mapping takes it.
    Midi(0xB0, 21, 0);
    EXPECT_EQ(m_View->GetCurrentRow(), 1u);
    EXPECT_EQ(m_Plugin->set.size(), 1u);
    EXPECT_EQ(Cell(1, 0).note, Notes::PC);

    handler.reset();
    std::filesystem::remove_all(folder);
}

TEST_F(MidiRecordTest, PluginParameterChangesBecomeEventsOrMacrosByFormat)
{
    // The native format keeps the value as a parameter-control event.
    Begin(MOD_TYPE_NATIVE);
    GivePlugin();
    m_Plugin->parameter = 0.25f;
    SendPrivateMessage(m_View.get(), WindowMessage::RecordPluginParameter, 0, 7);
    EXPECT_EQ(Cell(0, 0).note, Notes::PC);
    EXPECT_EQ(Cell(0, 0).instr, 1);
    EXPECT_EQ(Cell(0, 0).GetValueVolCol(), 7);
    EXPECT_EQ(Cell(0, 0).GetValueEffectCol(), 249);
    EXPECT_EQ(m_Transport->m_UndoDescriptions.back(), "Automation Entry");
    // An empty slot records nothing.
    SendPrivateMessage(m_View.get(), WindowMessage::RecordPluginParameter, 3, 7);
    EXPECT_EQ(m_Transport->m_UndoDescriptions.size(), 1u);

    // IT has no such events: the channel's macro is pointed at the parameter first, then smooth macros carry
    // the value; a cell with a volume command keeps it.
    Begin(MOD_TYPE_IT);
    GivePlugin();
    m_Song->Song().m_MidiCfg.CreateSFxMacro(3, ParameteredMacroType::PluginParameter, 7);
    Cell(0, 0).volcmd = VolumeCommand::Volume;
    Cell(0, 0).vol = 40;
    SendPrivateMessage(m_View.get(), WindowMessage::RecordPluginParameter, 0, 7);
    EXPECT_EQ(Cell(0, 0).command, EffectCommand::S3MExtended);
    EXPECT_EQ(Cell(0, 0).param, 0xF3);
    EXPECT_EQ(Cell(0, 0).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(m_Song->Song().m_PlayState.channels[0].activeMacro, 3);
    m_View->SetCurrentRow(1);
    Cell(1, 0).command = EffectCommand::MidiMacro;
    SendPrivateMessage(m_View.get(), WindowMessage::RecordPluginParameter, 0, 7);
    EXPECT_EQ(Cell(1, 0).command, EffectCommand::SmoothMidiMacro);
    EXPECT_EQ(Cell(1, 0).param, 63);
    // A cell with another effect stays as it is.
    m_View->SetCurrentRow(2);
    Cell(2, 0).command = EffectCommand::SetVolume;
    SendPrivateMessage(m_View.get(), WindowMessage::RecordPluginParameter, 0, 7);
    EXPECT_EQ(Cell(2, 0).command, EffectCommand::SetVolume);
}

TEST_F(MidiRecordTest, OneChannelVolumeServesTheEditorsDocumentsAndThePatternView)
{
    m_Options.midiSetup = MidiInputOptions::RecordVelocity | MidiInputOptions::CombineChannelVolume;
    Begin(MOD_TYPE_IT);
    m_View->SetCurrentColumn(0, PatternCursor::NoteColumn);
    FakeDocumentHost host;
    host.settings.defaultDocType = MOD_TYPE_IT;
    CModDoc doc(host);
    ASSERT_TRUE(doc.OnNewDocument());

    // Controller 7 passed to a document by an editor scales the notes the pattern view records...
    doc.ProcessMidiEvent({Short(0xB2, 7, 64), 0, nullptr, kCtxViewInstruments});
    Midi(0x90, 59, 127);
    EXPECT_EQ(Cell(0, 0).vol, (static_cast<int>(64 / 127.0 * 256) + 3) / 4);
    // ... and the view's own controller 7, on another MIDI channel, is the one the documents use next.
    Midi(0xB5, 7, 100);
    EXPECT_EQ(LastMidiVolume(), 100);
}

TEST_F(MidiRecordTest, TransportMessagesAndAftertouch)
{
    m_Options.midiSetup = 0;
    m_Options.aftertouchBehaviour = 1;
    Begin(MOD_TYPE_IT);
    Midi(0xFA, 0);
    EXPECT_TRUE(m_Transport->transport.empty()) << "transport messages are off";
    m_Options.midiSetup = MidiInputOptions::TransportMessages;
    Midi(0xFA, 0);
    Midi(0xFB, 0);
    Midi(0xFC, 0);
    EXPECT_EQ(m_Transport->transport, (std::vector<std::string>{"from start", "play", "stop"}));

    // Channel pressure with no note held goes to the cursor channel; key pressure of a key never entered does
    // nothing.
    m_View->SetCurrentColumn(1, PatternCursor::NoteColumn);
    Midi(0xD0, 127);
    EXPECT_EQ(Cell(0, 1).volcmd, VolumeCommand::Volume);
    EXPECT_EQ(Cell(0, 1).vol, 64);
    Midi(0xD0, 0);
    EXPECT_EQ(Cell(0, 1).vol, 0);
    Midi(0xA0, 30, 100);
    EXPECT_EQ(m_Transport->m_UndoDescriptions, (std::vector<std::string>{"Aftertouch Entry", "Aftertouch Entry"}));
}

// From the MIDI input device to the pattern: the main window's device with a port of the fake back end, and a
// recording pattern view that claims MIDI input.
class MidiRecordRoad : public PlaybackTest::SettingsFolder
{
protected:
    void SetUp() override
    {
        SettingsFolder::SetUp();
        CMainFrame::Services services;
        services.settings = m_Settings.get();
        services.createMidiInput = [this] {
            auto fake = std::make_unique<zik::FakeMidiIn>();
            fake->SetPorts({"Keyboard"});
            m_Fake = fake.get();
            return fake;
        };
        m_Frame = std::make_unique<CMainFrame>(std::move(services));
    }
    void TearDown() override
    {
        ViewsHost::SetMidiRecordWnd(nullptr);
        m_Frame->Shutdown();
        m_Frame.reset();
        SettingsFolder::TearDown();
    }

    std::unique_ptr<CMainFrame> m_Frame;
    zik::FakeMidiIn *m_Fake = nullptr;
};

TEST_F(MidiRecordRoad, APlayedNoteLandsAtTheCursorAndAVanishedPortEndsRecording)
{
    m_Settings->m_MidiSetup = MidiInputOptions::RecordVelocity | MidiInputOptions::TransposeOctave;
    m_Settings->SetMidiInputDevice(0);
    ASSERT_TRUE(m_Frame->SetBaseOctave(5));
    SongBuilder song(MOD_TYPE_IT, 4);
    song.Pattern(0, 16).Orders({0});
    FakePatternDocument document(song.Song());
    CViewPattern view;
    view.SetPatternDocument(&document);
    view.OnModViewMsg(11, 1);
    view.SetCurrentRow(5);
    view.SetCurrentColumn(2, PatternCursor::NoteColumn);
    ViewsHost::SetMidiRecordWnd(&view);

    ASSERT_TRUE(m_Frame->GetRouter().Execute(MenuCommand::MidiRecord));
    ASSERT_TRUE(m_Frame->IsMidiInputOpen());
    ASSERT_TRUE(m_Fake->Send(Short(0x90, 48, 127)));
    QCoreApplication::processEvents();
    EXPECT_EQ(song.Cell(0, 5, 2).note, 61) << "key 48 an octave up, + 1";
    EXPECT_EQ(song.Cell(0, 5, 2).vol, 64);

    m_Fake->SetPorts({});
    m_Frame->OnTimer1();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_Frame->IsMidiInputOpen());
    EXPECT_FALSE(m_Fake->IsOpen());
    EXPECT_FALSE(m_Frame->GetRouter().Query(MenuCommand::MidiRecord).checked.value_or(false));
    ViewsHost::SetMidiRecordWnd(nullptr);
    view.SetPatternDocument(nullptr);
}

} // namespace
