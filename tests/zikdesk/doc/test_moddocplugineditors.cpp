/*
 * Tests how a document toggles plug-in editors and clones plug-ins, using fakes that write down
 * what happens to them. A PlacedEditor stores its coordinates in the slot only when it closes, and
 * this is how a place can pass from one editor to the next. The count of openings lives in the
 * EditorPlugin, so it outlasts the editor window. One test uses the built-in MIDI plug-in instead,
 * over a backend without ports, and cloning gets a small manager that fills whichever slot it is
 * given.
 */
#include "tests/soundlib/TestPlugin.h"
#include "tests/zikdesk/doc/DocTestSupport.h"

#include "plugins/PluginHost.h"
#include "plugins/PluginLibraryInfo.h"
#include "plugins/builtin/MidiInOut.h"
#include "plugins/builtin/MidiPorts.h"
#include "soundlib/load/PluginCreation.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/plugins/MidiInOutEditor.h"

#include <QDialog>

#include <gtest/gtest.h>

#include <cstring>

#include <memory>

// The document opens and closes the editors of its plug-in slots; with Shift the others close and hand their
// place on to the new one.

namespace
{

// The most negative 32-bit value marks a coordinate as unknown; a slot holding it has no place to
// hand on.
constexpr int32_t kUnset = int32_t(0x80000000);

// Holds the overrides that the input and output interfaces share, so that each port class below
// adds just the one function peculiar to its direction.
template <typename Base>
struct NoPorts : Base
{
    uint32_t PortCount() override { return 0; }
    std::optional<std::string> PortName(uint32_t) override { return std::nullopt; }
    bool Open(uint32_t, const std::string &, std::string &) override { return false; }
    void Close() override {}
    bool IsOpen() const override { return false; }
};
struct NoInput final : NoPorts<IMidiInputPort>
{
    void SetCallback(Callback, void *) override {}
};
struct NoOutput final : NoPorts<IMidiOutputPort>
{
    bool Send(const uint8_t *, std::size_t) override { return false; }
};
// The return types are spelled out so that the factories return the interface pointer and not a
// pointer to the fake class. The object has static lifetime because the fixture hands out its
// address.
const MidiBackend kNoPorts{
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiInputPort> { return std::make_unique<NoInput>(); },
    [](const std::string &, std::string &) -> std::unique_ptr<IMidiOutputPort> { return std::make_unique<NoOutput>(); },
    [] { return 0.0; },
};

// An editor window that stands at a given place while open, and stores it in the slot when it closes.
class PlacedEditor final : public CAbstractVstEditor
{
public:
    // Slot and counter are held by reference, so both have to outlive the editor.
    PlacedEditor(MixPluginSlot &slot, int32_t x, int32_t y, int &opened)
        : m_Slot(slot), m_X(x), m_Y(y), m_Opened(opened)
    {
    }
    void OpenEditor() override
    {
        m_Open = true;
        m_Opened++;
    }
    bool HasWindow() const override { return m_Open; }
    // The slot is written here and not on opening; until an editor closes, its slot keeps whatever
    // place it had before.
    void DoClose() override
    {
        m_Open = false;
        m_Slot.editorX = m_X;
        m_Slot.editorY = m_Y;
    }

private:
    MixPluginSlot &m_Slot;
    int32_t m_X, m_Y;
    int &m_Opened;
    bool m_Open = false;
};

struct EditorPlugin final : TestPluginBase
{
    EditorPlugin(MixPluginSlot &slot, int32_t x, int32_t y, bool hasEditor)
        : m_SlotRecord(slot), m_X(x), m_Y(y), m_HasEditor(hasEditor)
    {
    }
    bool HasEditor() const override { return m_HasEditor; }
    // Makes a new editor on each call and leaves its ownership to the caller; null tells that the
    // plug-in has none.
    IPluginEditor *OpenEditor() override
    {
        return m_HasEditor ? new PlacedEditor(m_SlotRecord, m_X, m_Y, opened) : nullptr;
    }
    MixPluginSlot &m_SlotRecord;
    int32_t m_X, m_Y;
    bool m_HasEditor;
    int opened = 0;
};

struct PluginEditorTest : ::testing::Test
{
    void SetUp() override
    {
        // The backend is in place before a test can create a MIDI plug-in, so no real device is
        // asked for.
        SetMidiBackend(&kNoPorts);
        MidiInOutEditor::Install();
        doc = std::make_unique<CModDoc>(host);
    }
    void TearDown() override
    {
        // The document goes first, so that its plug-ins are destroyed while the backend without
        // ports is still installed.
        doc.reset();
        SetMidiBackend(nullptr);
    }
    // Puts a plug-in straight into the slot, bypassing any manager. The coordinates go to its
    // future editor, not into the slot record, which changes only when that editor closes.
    EditorPlugin &Put(uint16_t slot, int32_t x, int32_t y, bool hasEditor = true)
    {
        MixPluginSlot &record = Song().m_MixPlugins[slot];
        auto *plugin = new EditorPlugin(record, x, y, hasEditor);
        record.instance = plugin;
        return *plugin;
    }
    CSoundFile &Song() { return doc->GetSoundFile(); }

    FakeDocumentHost host;
    PluginLibraryInfo library{&MidiInOut::CreateInstance, true, {}, u"MIDI Input Output"};
    std::unique_ptr<CModDoc> doc;
};

} // namespace

TEST_F(PluginEditorTest, TogglesTheProgramsOwnEditorAndLeavesOthersAlone)
{
    // The test does not assign the slot's instance itself: CreateInstance has to enter the plug-in
    // in slot 3 for the toggle to find it.
    auto *midi = static_cast<MidiInOut *>(MidiInOut::CreateInstance(library, Song(), Song().m_MixPlugins[3]));
    ASSERT_NE(midi, nullptr);
    Song().m_MixPlugins[3].editorX = 40;
    Song().m_MixPlugins[3].editorY = 60;

    doc->OpenOrClosePluginEditor(3, false);
    auto *editor = dynamic_cast<MidiInOutEditor *>(midi->m_EditorWindow);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->HasWindow());
    EXPECT_EQ(editor->Window()->pos(), QPoint(40, 60)) << "the editor opens where it was last closed";
    // Moves the window away from (40, 60), so that the stored place shows whether closing wrote
    // the new position.
    editor->Window()->move(70, 90);
    doc->OpenOrClosePluginEditor(3, false);
    EXPECT_EQ(midi->m_EditorWindow, nullptr);
    EXPECT_EQ(Song().m_MixPlugins[3].editorX, 70);
    EXPECT_EQ(Song().m_MixPlugins[3].editorY, 90);

    // A plug-in without an editor, an empty slot and a slot beyond the last change nothing.
    EditorPlugin &plain = Put(1, 0, 0, false);
    // Shift is passed as well, to show that it makes no editor where the plug-in offers none.
    doc->OpenOrClosePluginEditor(1, true);
    EXPECT_EQ(plain.m_EditorWindow, nullptr);
    doc->OpenOrClosePluginEditor(5, false);
    doc->OpenOrClosePluginEditor(kMaxMixPlugins, true);
    EXPECT_EQ(Song().m_MixPlugins[5].instance, nullptr);
}

TEST_F(PluginEditorTest, ClosingTheOthersHandsTheLastKnownPlaceOn)
{
    EditorPlugin &first = Put(0, 100, 200);
    EditorPlugin &unplaced = Put(4, kUnset, kUnset);
    EditorPlugin &target = Put(7, 5, 5);
    EditorPlugin &closed = Put(9, 300, 400);
    doc->OpenOrClosePluginEditor(0, false);
    // Opened without Shift; with it, slot 0's editor would close at this point.
    doc->OpenOrClosePluginEditor(4, false);
    ASSERT_NE(first.m_EditorWindow, nullptr);
    ASSERT_NE(unplaced.m_EditorWindow, nullptr);

    // Closing slot 0 stores (100, 200) and closing slot 4 stores the unknown mark, which must not
    // replace the known place. Slot 7 receives (100, 200) before its editor opens.
    doc->OpenOrClosePluginEditor(7, true);
    EXPECT_EQ(first.m_EditorWindow, nullptr);
    EXPECT_EQ(unplaced.m_EditorWindow, nullptr);
    EXPECT_EQ(closed.opened, 0) << "an editor that was not open stays closed";
    ASSERT_NE(target.m_EditorWindow, nullptr);
    EXPECT_TRUE(target.m_EditorWindow->HasWindow());
    // Slot 4 knew no place, so slot 0's place is the last one known.
    EXPECT_EQ(Song().m_MixPlugins[7].editorX, 100);
    // The editor's own (5, 5) would reach the slot only on closing, so these values can come only
    // from the hand-over.
    EXPECT_EQ(Song().m_MixPlugins[7].editorY, 200);

    // Without Shift the others stay open.
    doc->OpenOrClosePluginEditor(0, false);
    // Works as a check on the call before it: had that one closed slot 7's editor, this toggle
    // would open it again and the pointer would not be null.
    doc->OpenOrClosePluginEditor(7, false);
    EXPECT_EQ(target.m_EditorWindow, nullptr);
    EXPECT_NE(first.m_EditorWindow, nullptr);
}

namespace
{

// A plug-in of four parameters, made by the fake manager below for any slot.
struct KnobPlugin final : TestPluginBase
{
    float values[4] = {};
    uint32_t GetNumParameters() const override { return 4; }
    // There is no range check; the index has to stay below the 4 that GetNumParameters reports.
    void SetParameter(uint32_t index, float value) override { values[index] = value; }
    float GetParameter(uint32_t index) override { return values[index]; }
};

struct KnobManager final : IPluginManager
{
    // Copies nothing from the source, so a value or name found in the clone's slot was put there
    // by ClonePlugin.
    bool CreatePluginInstance(MixPluginSlot &slot, CSoundFile &) override
    {
        slot.instance = new KnobPlugin;
        return true;
    }
};

} // namespace

// Cloning makes the target an instance of its own in the source's state; without the program's plug-in
// manager it refuses and leaves the target as it was, instead of emptying it.
TEST(ClonePlugin, MakesAnInstanceInTheSourcesStateOrRefusesCleanly)
{
    FakeDocumentHost host;
    CModDoc doc(host);
    CSoundFile &song = doc.GetSoundFile();
    auto *source = new KnobPlugin;
    source->values[2] = 0.75f;
    song.m_MixPlugins[0].instance = source;
    std::strcpy(song.m_MixPlugins[0].info.name, "Knobs");
    auto *kept = new KnobPlugin;
    song.m_MixPlugins[1].instance = kept;

    // The target slot comes first and the source second. The host has no plug-in manager yet,
    // which is why the call refuses.
    EXPECT_FALSE(doc.ClonePlugin(1, 0));
    EXPECT_EQ(song.m_MixPlugins[1].instance, kept);

    KnobManager manager;
    host.plugins = &manager;
    ASSERT_TRUE(doc.ClonePlugin(1, 0));
    auto *clone = dynamic_cast<KnobPlugin *>(song.m_MixPlugins[1].instance);
    ASSERT_NE(clone, nullptr);
    EXPECT_NE(clone, source);
    // 0.75 is exact in binary floating point, so a plain comparison is enough.
    EXPECT_EQ(clone->values[2], 0.75f);
    EXPECT_STREQ(song.m_MixPlugins[1].info.name, "Knobs");
}
