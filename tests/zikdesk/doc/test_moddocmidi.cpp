// MIDI input to a document: previews of the current instrument at the note's velocity, the sustain pedal,
// controllers bound to key commands, and what reaches the editor's plug-in.
#include "tests/zikdesk/doc/DocTestSupport.h"

#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/keys/KeyTestSupport.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandIds.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{

std::uint32_t Short(std::uint32_t status, std::uint32_t data1, std::uint32_t data2 = 0)
{
    return status | (data1 << 8) | (data2 << 16);
}

struct MidiPlugin final : TestPluginBase
{
    bool SendMidiMessage(uint32_t message) override
    {
        messages.push_back(message);
        return true;
    }
    uint32_t GetNumParameters() const override { return 16; }
    void SetParameter(uint32_t index, float value) override { set.emplace_back(index, value); }
    std::vector<uint32_t> messages;
    std::vector<std::pair<uint32_t, float>> set;
};

// A main frame that plays the song it is given.
struct PlayingHost : FakeDocumentHost
{
    const CSoundFile *PlayingSong() const override { return playing; }
    bool PlayMod(CModDoc &doc) override
    {
        playing = &doc.GetSoundFile();
        return true;
    }
    const CSoundFile *playing = nullptr;
};

struct CommandReceiver final : IKeyCommandReceiver
{
    int OnKeyCommand(CommandID cmd, KeyCombo) override
    {
        commands.push_back(cmd);
        return 0;
    }
    std::vector<CommandID> commands;
};

class DocumentMidiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.settings.defaultDocType = MOD_TYPE_IT;
        doc = std::make_unique<CModDoc>(host);
        ASSERT_TRUE(doc->OnNewDocument());
        CSoundFile &song = doc->GetSoundFile();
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
        plugin = new MidiPlugin;
        song.m_MixPlugins[0].instance = plugin;
        MidiInputOptions::Override(&options);
    }
    void TearDown() override
    {
        MidiInputOptions::Override(nullptr);
        SetLastMidiVolume(0);
    }
    void Send(std::uint32_t message, std::uint16_t instrument = 1, std::uint8_t context = kCtxViewInstruments)
    {
        doc->ProcessMidiEvent({message, instrument, plugin, context});
    }
    bool Sounds(std::uint32_t note) const { return doc->IsPreviewNoteActive(note, 0, 1); }
    std::int32_t VolumeOf(std::uint32_t note)
    {
        return doc->GetSoundFile().m_PlayState.channels[doc->PreviewChannels()[note - 1]].volume;
    }

    PlayingHost host;
    RecordingBoxes boxes;
    MidiInputOptions options;
    std::unique_ptr<CModDoc> doc;
    MidiPlugin *plugin = nullptr;
};

TEST_F(DocumentMidiTest, NotesOfTheInstrumentArePreviewedAtTheirVelocity)
{
    Send(Short(0x90, 59, 127));
    EXPECT_TRUE(Sounds(60));
    EXPECT_EQ(VolumeOf(60), 256);
    Send(Short(0x90, 59, 0));
    EXPECT_FALSE(Sounds(60)) << "velocity 0 releases the note";

    // The highest key is previewed and released as the highest note.
    Send(Short(0x90, 127, 64));
    EXPECT_TRUE(Sounds(120));
    EXPECT_EQ(VolumeOf(120), 66);
    Send(Short(0x80, 127, 64));
    EXPECT_FALSE(Sounds(120));

    // The last channel volume of any channel scales the velocity when asked to.
    options.midiSetup = MidiInputOptions::RecordVelocity | MidiInputOptions::CombineChannelVolume;
    Send(Short(0xB5, 7, 64));
    EXPECT_EQ(LastMidiVolume(), 64);
    Send(Short(0x90, 40, 127));
    EXPECT_EQ(VolumeOf(41), 64 * 256 / 127);
    EXPECT_TRUE(plugin->messages.empty()) << "notes of an instrument are not the plug-in's";
}

TEST_F(DocumentMidiTest, ThePedalHoldsNoteOffsUntilItIsReleased)
{
    // With an instrument the held release stops the preview only when the pedal goes up.
    Send(Short(0x92, 60, 100));
    Send(Short(0xB2, 64, 127));
    Send(Short(0x82, 60, 0));
    EXPECT_TRUE(Sounds(61));
    Send(Short(0xB2, 64, 0));
    EXPECT_FALSE(Sounds(61));

    // Without one the plug-in gets the notes, the held note-offs in the order they came. (The previews started
    // the song; stopped, the pedal itself does not go to the plug-in.)
    host.playing = nullptr;
    plugin->messages.clear();
    Send(Short(0xB2, 64, 100), 0);
    for (std::uint32_t key : {60, 62, 64})
        Send(Short(0x92, key, 90), 0);
    for (std::uint32_t key : {64, 60, 62})
        Send(Short(0x82, key, 0), 0);
    EXPECT_EQ(plugin->messages.size(), 3u);
    Send(Short(0xB2, 64, 63), 0);
    EXPECT_EQ(plugin->messages, (std::vector<std::uint32_t>{Short(0x92, 60, 90), Short(0x92, 62, 90),
                                                            Short(0x92, 64, 90), Short(0x82, 64, 0),
                                                            Short(0x82, 60, 0), Short(0x82, 62, 0)}));
}

TEST_F(DocumentMidiTest, AControllerBoundToAKeyReachesNeitherTheMappingNorThePlugin)
{
    ScopedKeyEnvironment keys;
    const auto folder = std::filesystem::temp_directory_path() / ("zik_docmidi_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    InputHandlerSettings settings;
    settings.configFolder = zik::FilePath::FromStdPath(folder / "");
    CommandReceiver receiver;
    auto handler = std::make_unique<InputHandler>(&receiver, settings);
    KeyCommandSet set = handler->GetKeyCommands();
    set.AddKeyCombination(KeyCombo(kCtxViewInstruments, ModMidi, 21, kKeyEventDown), kcPanic, true, -1, true);
    set.AddKeyCombination(KeyCombo(kCtxGlobal, ModMidi, 22, kKeyEventDown), kcPlaySongPauseSong, true, -1, true);
    handler->SetNewCommandSet(set);

    MidiMappingDirective directive;
    directive.controller = 21;
    directive.pluginSlot = 1;
    directive.parameter = 3;
    doc->GetSoundFile().m_MidiMapping.m_Directives.push_back(directive);
    host.playing = &doc->GetSoundFile();
    doc->SetModified(false);

    Send(Short(0xB0, 21, 100));
    Send(Short(0xB0, 22, 100));
    EXPECT_EQ(receiver.commands, (std::vector<CommandID>{kcPanic, kcPlaySongPauseSong}))
        << "the editor's context first, then the global one";
    EXPECT_TRUE(plugin->set.empty());
    EXPECT_TRUE(plugin->messages.empty());
    EXPECT_FALSE(doc->IsModified());

    // At 0 the controller is a release and no key: the mapping and the playing plug-in take it.
    Send(Short(0xB0, 21, 0));
    EXPECT_EQ(receiver.commands.size(), 2u);
    ASSERT_EQ(plugin->set.size(), 1u);
    EXPECT_EQ(plugin->set[0].first, 3u);
    EXPECT_EQ(plugin->messages, (std::vector<std::uint32_t>{Short(0xB0, 21, 0)}));
    EXPECT_TRUE(doc->IsModified());

    // Bends, pressure and active sensing pass through without changing the song.
    doc->SetModified(false);
    Send(Short(0xE0, 0, 64));
    Send(0xFE);
    EXPECT_EQ(plugin->messages.size(), 3u);
    EXPECT_FALSE(doc->IsModified());

    handler.reset();
    std::filesystem::remove_all(folder);
}

} // namespace
