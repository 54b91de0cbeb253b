/*
 * Fakes the MIDI system with ports that serve names from one global list and only remember which
 * index is open, so no hardware is touched. The test installs that back end before it creates the
 * plug-in, sets plug-in state, checks that the editor's widgets show it, then drives the widgets
 * and reads the plug-in back.
 */
#include "plugins/builtin/MidiInOut.h"
#include "soundlib/Sndfile.h"
#include "zikdesk/controls/NumberEdit.h"
#include "zikdesk/plugins/MidiInOutEditor.h"

#include <QCheckBox>
#include <QComboBox>
#include <gtest/gtest.h>

#include <memory>

// The MIDI input/output editor over ports of a scriptable back end: what it lists, and what choosing, typing and
// clicking change in the plug-in.

namespace
{

struct Names
{
    std::vector<std::string> inputs{"Keys", "Pads"};
    std::vector<std::string> outputs{"Synth"};
};
Names g_Names;

// The names are held by reference, so the list must outlive every port; the global one does. A
// port is open while its index is not negative, and a failed Open leaves it closed.
template <typename Base>
struct Port : Base
{
    explicit Port(const std::vector<std::string> &names) : names(names) {}
    const std::vector<std::string> &names;
    int32_t open = -1;
    uint32_t PortCount() override { return static_cast<uint32_t>(names.size()); }
    std::optional<std::string> PortName(uint32_t port) override
    {
        return port < names.size() ? std::optional<std::string>(names[port]) : std::nullopt;
    }
    bool Open(uint32_t port, const std::string &, std::string &) override
    {
        open = port < names.size() ? static_cast<int32_t>(port) : -1;
        return open >= 0;
    }
    void Close() override { open = -1; }
    bool IsOpen() const override { return open >= 0; }
};
struct Input final : Port<IMidiInputPort>
{
    Input() : Port(g_Names.inputs) {}
    void SetCallback(Callback, void *) override {}
};
struct Output final : Port<IMidiOutputPort>
{
    Output() : Port(g_Names.outputs) {}
    bool Send(const uint8_t *, std::size_t) override { return true; }
};
const MidiBackend kBackend{
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiInputPort> { return std::make_unique<Input>(); },
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiOutputPort> { return std::make_unique<Output>(); },
    [] { return 0.0; },
};

} // namespace

TEST(MidiInOutEditor, ListsPortsAndChangesThePlugin)
{
    SetMidiBackend(&kBackend);
    MidiInOutEditor::Install();
    PluginLibraryInfo library(&MidiInOut::CreateInstance, true, {}, u"MIDI Input Output");
    auto song = std::make_unique<CSoundFile>();
    auto *plugin = static_cast<MidiInOut *>(MidiInOut::CreateInstance(library, *song, song->m_MixPlugins[0]));
    ASSERT_NE(plugin, nullptr);
    // Value 0 stands for no device, so a port's value is its index plus one over 65536: "Pads" has
    // index 1 and gets 2.
    plugin->SetParameter(0, 2.0f / 65536.0f); // "Pads"
    plugin->SetLatency(0.0125);

    auto *editor = dynamic_cast<MidiInOutEditor *>(plugin->OpenEditor());
    ASSERT_NE(editor, nullptr);
    plugin->m_EditorWindow = editor;
    editor->OpenEditor();
    ASSERT_TRUE(editor->HasWindow());
    ASSERT_EQ(editor->InputCombo()->count(), 3);
    EXPECT_EQ(editor->InputCombo()->itemText(0), QStringLiteral("<none>"));
    EXPECT_EQ(editor->InputCombo()->currentText(), QStringLiteral("Pads"));
    EXPECT_EQ(editor->OutputCombo()->currentIndex(), 0);
    // The field shows milliseconds with its own decimal separator, so 0.0125 s reads 12.5 whatever
    // the locale.
    const QString separator = editor->LatencyEdit()->Decimal().separator;
    EXPECT_EQ(editor->LatencyEdit()->text(), QStringLiteral("12") + separator + QStringLiteral("5"));
    EXPECT_TRUE(editor->TimingCheck()->isChecked());

    editor->OutputCombo()->setCurrentIndex(1);
    emit editor->OutputCombo()->activated(1);
    EXPECT_EQ(plugin->OutputDevice().index, 0);
    EXPECT_EQ(plugin->GetParamDisplay(1), u"Synth");

    // Negative latency is accepted: -3.25 ms becomes -0.00325 s.
    editor->LatencyEdit()->setText(QStringLiteral("-3") + separator + QStringLiteral("25"));
    EXPECT_DOUBLE_EQ(plugin->Latency(), -0.00325);
    editor->TimingCheck()->click();
    EXPECT_FALSE(plugin->SendTiming());

    editor->DoClose();
    EXPECT_FALSE(editor->HasWindow());
    song.reset();
    SetMidiBackend(nullptr);
}
