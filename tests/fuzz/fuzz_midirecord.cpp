// MIDI input comes from whatever device is plugged in: any stream of short messages, under any MIDI options, fed
// to a document and to a recording pattern view over a small song, must never write outside a pattern, read a
// plug-in slot that does not exist or leave the cursor outside the pattern.
#include "soundlib/Sndfile.h"
#include "soundlib/model/Instrument.h"
#include "tests/soundlib/TestPlugin.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/doc/ModDocMidi.h"
#include "zikdesk/pattern/ModDocPatternDocument.h"
#include "zikdesk/pattern/ViewPattern.h"

#include <QApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{

// Builds MIDI options, a small song with one plug-in and one mapping, and then a stream of events
// from the input, which go to the document or the pattern view. Input hands out bytes strictly in
// order and the settings take theirs first, so moving or adding a read changes what each later
// byte means. After each event the cursor is checked against the current pattern. The options
// override and the last MIDI volume outlive a run, so both are reset at the end.
struct QuietPlugin final : TestPluginBase
{
    uint32_t GetNumParameters() const override { return 8; }
    // Parameters 0 to 7 give -0.5 to 1.25, so values below 0 and above 1 both occur.
    float GetParameter(uint32_t index) override { return static_cast<float>(index) / 4.0f - 0.5f; }
};

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size) : m_Data(data), m_Size(size) {}
    bool Empty() const { return m_Pos >= m_Size; }
    // Past the end this yields zeros, so a short input still fills the settings and the last
    // event.
    std::uint8_t Byte() { return m_Pos < m_Size ? m_Data[m_Pos++] : 0; }
    // Little-endian: 0x90, 0x3C, 0x40 become 0x403C90, with the first byte lowest.
    std::uint32_t Bytes(int count)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i)
            value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return value;
    }

private:
    const std::uint8_t *m_Data;
    std::size_t m_Size;
    std::size_t m_Pos = 0;
};

QApplication &Application()
{
    // Qt requires argc and argv to stay valid as long as the application object, which is made
    // once and kept, so they are static.
    static int argc = 1;
    static char name[] = "fuzz_midirecord";
    static char *argv[] = {name, nullptr};
    static QApplication *app = [] {
        // Must be set before the constructor, which chooses the platform plug-in; offscreen needs
        // no display.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

constexpr MODTYPE kTypes[] = {MOD_TYPE_IT, MOD_TYPE_NATIVE, MOD_TYPE_XM, MOD_TYPE_MOD, MOD_TYPE_S3M};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Application();
    Input in(data, size);

    MidiInputOptions options;
    options.midiSetup = in.Bytes(2);
    options.velocityAmp = in.Byte() * 2u;
    options.aftertouchBehaviour = in.Byte() % 3;
    // Takes 16 bytes, one for every eighth controller: 0, 8, up to 120.
    for (int i = 0; i < 128; i += 8)
    {
        if (in.Byte() & 1)
            options.ignoredCCs.set(static_cast<std::size_t>(i));
    }
    // This points at a local variable, so the override is cleared before the function returns.
    MidiInputOptions::Override(&options);

    auto doc = std::make_unique<CModDoc>();
    doc->OnNewDocument();
    CSoundFile &song = doc->GetSoundFile();
    // One byte makes three choices. 0xE3 (227) gives type 227 % 5 = 2, XM; its top bit is set, so
    // the view gets the extra message; and bits 5 and 6 give edit step 3.
    const std::uint8_t shape = in.Byte();
    song.InitializeForType(kTypes[shape % std::size(kTypes)]);
    song.m_NumChannels = 4;
    song.m_Patterns.CreateAt(0, 8);
    song.m_Patterns.CreateAt(1, 4);
    song.m_Sequences().assign({0, 1});
    song.m_Samples[1].m_Length = 64;
    song.m_Samples[1].AllocateData();
    song.m_NumSamples = 1;
    if (Instrument *instrument = song.CreateInstrumentSlot(1, 1))
    {
        instrument->m_MixPlugin = 1;
        song.m_NumInstruments = 1;
    }
    auto *plugin = new QuietPlugin;
    song.m_MixPlugins[0].instance = plugin;
    song.m_MidiCfg.CreateSFxMacro(2, ParameteredMacroType::PluginParameter, 3);
    MidiMappingDirective directive;
    directive.controller = in.Byte() & 0x7F;
    // Slots 0 to 2 are possible though only the first plug-in entry is filled here, so a mapping
    // may name one without an instance.
    directive.pluginSlot = in.Byte() % 3;
    directive.parameter = in.Byte();
    directive.flags = in.Byte() & 0x0F;
    directive.SetEvent(0xB, 0);
    song.m_MidiMapping.m_Directives.push_back(directive);

    auto adapter = MakeModDocPatternDocument(*doc);
    {
        // The inner scope destroys the view before the adapter and the document it works on, and
        // before the event loop is flushed below.
        CViewPattern view;
        view.resize(400, 200);
        view.SetPatternDocument(adapter.get());
        if (shape & 0x80)
            view.OnModViewMsg(11, 1);
        view.SetEditStep(shape >> 5 & 3);

        while (!in.Empty())
        {
            const std::uint8_t route = in.Byte();
            const std::uint32_t message = in.Bytes(3);
            // Values 1 and 2 both reach the default case, so half of the route values go to
            // OnMidiMsg.
            switch (route % 4)
            {
            case 0:
                doc->ProcessMidiEvent({message, static_cast<std::uint16_t>(route >> 6), plugin, 9});
                break;
            case 3:
                view.OnRecordPlugParamChange(message & 0xFF, (message >> 8) & 0x0F);
                break;
            default:
                view.OnMidiMsg(message);
                break;
            }
            // Looked up again after each event, so the check uses the pattern the view shows now.
            // Pattern 0 has 8 rows and pattern 1 only 4, so row 5 is valid in one and not in the
            // other.
            const Pattern &pattern = song.m_Patterns[view.GetCurrentPattern()];
            if (view.GetCurrentRow() >= pattern.GetNumRows() || view.GetCurrentChannel() >= song.GetNumChannels())
                std::abort();
        }
        view.SetPatternDocument(nullptr);
    }
    // What the view left for the event loop goes now, not after the whole run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    MidiInputOptions::Override(nullptr);
    SetLastMidiVolume(0);
    return 0;
}
