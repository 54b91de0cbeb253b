/*
 * Checks what the pattern editor offers and does for plug-ins, through its context menu and
 * through a key command. The fixture fills a one-pattern song with a parameter control event and
 * puts a fake plug-in in slot index 1, which cells, instruments and channels refer to as plug-in
 * 2. Tests add their own cells or instruments, call Start, read the menu as a flat list through
 * MenuAt and Find, then send command numbers to the view. The fake plug-in's counter tells whether
 * an editor was asked for.
 */
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include "soundlib/plugins/PluginSlot.h"
#include "tests/soundlib/TestPlugin.h"
#include "zikdesk/keys/KeyCommandIds.h"

#include <QMenu>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// A plug-in with named parameters that counts how often its editor was asked for.
class ParameterPlugin final : public TestPluginBase
{
public:
    void Release() override {} // held by the test, not by its slot
    explicit ParameterPlugin(uint32_t count) : m_Count(count) {}
    uint32_t GetNumParameters() const override { return m_Count; }
    // Index 1 alone has a name of its own, so a menu entry built from a neighbouring index would
    // show the wrong label.
    zik::ustring GetParamName(uint32_t index) override { return index == 1 ? u"Cutoff" : u"Other"; }
    bool HasEditor() const override { return true; }
    IPluginEditor *OpenEditor() override
    {
        ++editorRequests;
        // No window exists after the call; the counter is the only trace it leaves.
        return nullptr;
    }

    int editorRequests = 0;

private:
    uint32_t m_Count;
};

struct Item
{
    QString text;
    // Holds -1 for a submenu title, which has no command of its own.
    int command;
    bool checked;
};

class PatternPluginMenuTest : public PatternViewTest
{
protected:
    PatternPluginMenuTest() : m_Song(MOD_TYPE_NATIVE, 4)
    {
        m_Song.Pattern(0, 16);
        m_Song.Orders({0});
        MixPluginSlot &slot = m_Song->m_MixPlugins[1];
        slot.info.pluginId1 = 1;
        std::strcpy(slot.info.name, "Reverb");
        // The slot borrows a member of this test, so the destructor has to take the pointer out
        // again.
        slot.instance = &m_Plugin;
        PatternCell &pc = m_Song.Cell(0, 0, 0);
        pc.note = Notes::PC;
        // For a parameter control event this field holds the one-based plug-in number: 2 means
        // m_MixPlugins[1]. The value set through the volume column is the zero-based parameter,
        // here 1.
        pc.instr = 2;
        pc.SetValueVolCol(1);
    }
    ~PatternPluginMenuTest() override
    {
        // The view goes first, while the song and plug-in it works on are still alive. Members
        // declared in this class are destroyed before those of the base fixture, and m_Plugin
        // before m_Song, so the slot must be emptied before the song is torn down.
        m_View.reset();
        m_Song->m_MixPlugins[1].instance = nullptr;
    }

    // The edit menu at a cell, submenus flattened; the selection is the cell.
    std::vector<Item> MenuAt(std::uint32_t row, std::uint32_t channel)
    {
        m_View->SetCurrentRow(row);
        m_View->SetCurrentColumn(channel, PatternCursor::NoteColumn);
        std::vector<Item> items;
        // The hook receives the finished menu in place of a popup on screen. Entries are copied
        // out, so the list stays usable after the menu is gone.
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint) { Collect(menu, items); };
        // The two extra pixels move the click from the cell's corner to its inside.
        m_View->OnContextMenu(Qt::NoModifier, m_View->CursorToPoint(PatternCursor(row, channel, 0)) + QPoint(2, 2));
        return items;
    }
    static void Collect(const QMenu &menu, std::vector<Item> &items)
    {
        for (const QAction *action : menu.actions())
        {
            if (action->menu())
            {
                // The title is stored just before its entries, so the flat list keeps the menu's
                // order.
                items.push_back({action->text(), -1, false});
                Collect(*action->menu(), items);
            }
            else if (!action->isSeparator())
            {
                items.push_back({action->text(), action->data().toInt(), action->isChecked()});
            }
        }
    }
    // Matches the start of the label and returns the first hit, or null. The pointer leads into
    // the given list and is valid only while that list is unchanged.
    static const Item *Find(const std::vector<Item> &items, const QString &text)
    {
        for (const Item &item : items)
            if (item.text.startsWith(text))
                return &item;
        return nullptr;
    }

    SongBuilder m_Song;
    ParameterPlugin m_Plugin{3};
};

} // namespace

TEST_F(PatternPluginMenuTest, AParameterControlEventOffersItsPluginsAndParameters)
{
    Start(m_Song.Song());
    const std::vector<Item> items = MenuAt(0, 0);
    EXPECT_EQ(Find(items, "Change Instrument"), nullptr) << "an event has a plug-in, not an instrument";
    ASSERT_NE(Find(items, "Change Plugin"), nullptr);
    const Item *plugin = Find(items, "2: Reverb");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->command, 37022);
    EXPECT_TRUE(plugin->checked);
    ASSERT_NE(Find(items, "Change Plugin Parameter"), nullptr);
    // Parameters are numbered from zero, plug-ins from one: this is index 1, while "2: Reverb" is
    // slot index 1.
    const Item *cutoff = Find(items, "01: Cutoff");
    ASSERT_NE(cutoff, nullptr);
    // Parameter commands run from 43242 upwards by index, so index 1 gives 43243.
    EXPECT_EQ(cutoff->command, 43243);
    EXPECT_TRUE(cutoff->checked);
    EXPECT_NE(Find(items, "02: Other"), nullptr);
    EXPECT_EQ(Find(items, "03: "), nullptr) << "three parameters";
    const Item *editor = Find(items, "Toggle Plugin &Editor");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->command, 44448);
    m_View->OnMenuCommand(44448);
    EXPECT_EQ(m_Plugin.editorRequests, 1);
}

TEST_F(PatternPluginMenuTest, ChoosingAParameterSetsItInEverySelectedEvent)
{
    PatternCell &second = m_Song.Cell(0, 2, 0);
    // Copies the event from row 0, so rows 0 and 2 hold events and the plain note in row 1 lies
    // between them inside the selection.
    second = m_Song.Cell(0, 0, 0);
    m_Song.Note(0, 1, 0, 49, 1, EffectCommand::SetSpeed, 3);
    Start(m_Song.Song());
    m_View->SetSelectionRect(PatternCursor(0, 0, 0), PatternCursor(3, 0, PatternCursor::LastColumn));
    m_View->OnMenuCommand(43242 + 2);
    EXPECT_EQ(m_Song.Cell(0, 0, 0).GetValueVolCol(), 2);
    EXPECT_EQ(m_Song.Cell(0, 2, 0).GetValueVolCol(), 2);
    EXPECT_EQ(m_Song.Cell(0, 1, 0).volcmd, VolumeCommand::None) << "not an event";
    EXPECT_EQ(m_Document->m_UndoSteps.size(), 1u);
    // The same low bits appear with a pattern number above bit 10 in other hints; for pattern 0
    // that part is zero.
    EXPECT_EQ(m_Document->m_Hints.back(), 0x90u);
    m_View->OnMenuCommand(43242 + 2);
    EXPECT_EQ(m_Document->m_UndoSteps.size(), 1u) << "nothing changed, no step";
}

TEST_F(PatternPluginMenuTest, ANoteOffersTheEditorOfItsInstrumentsPlugin)
{
    m_Song.AddSample(1);
    // The instrument's plug-in number is one-based too, so 2 leads to the slot that holds
    // m_Plugin.
    m_Song.AddInstrument(1, 1).m_MixPlugin = 2;
    m_Song.AddInstrument(2, 1);
    m_Song.Note(0, 4, 1, 49, 1);
    m_Song.Note(0, 5, 1, 49, 2);
    Start(m_Song.Song());
    std::vector<Item> items = MenuAt(4, 1);
    EXPECT_NE(Find(items, "Change Instrument"), nullptr);
    // The prefix search rules out the parameter submenu as well, since its title begins with the
    // same words.
    EXPECT_EQ(Find(items, "Change Plugin"), nullptr);
    EXPECT_NE(Find(items, "Toggle Plugin &Editor"), nullptr);
    m_View->OnMenuCommand(44448);
    EXPECT_EQ(m_Plugin.editorRequests, 1);
    // An instrument without a plug-in, or a slot without a running plug-in, offers no editor.
    items = MenuAt(5, 1);
    EXPECT_EQ(Find(items, "Toggle Plugin &Editor"), nullptr);
    m_Song->m_MixPlugins[1].instance = nullptr;
    items = MenuAt(4, 1);
    EXPECT_EQ(Find(items, "Toggle Plugin &Editor"), nullptr);
    // The command may still arrive when the menu does not offer it; it must then leave the counter
    // alone.
    m_View->OnMenuCommand(44448);
    EXPECT_EQ(m_Plugin.editorRequests, 1);
}

TEST_F(PatternPluginMenuTest, TheChannelKeyTogglesTheEditorOfTheChannelsPlugin)
{
    Start(m_Song.Song());
    m_View->HandleKeyCommand(kcToggleChannelsPluginEditor, 0);
    EXPECT_EQ(m_Plugin.editorRequests, 0) << "channel 0 has no plug-in";
    m_Song->m_ChannelSettings[0].mixPlugin = 2;
    m_View->HandleKeyCommand(kcToggleChannelsPluginEditor, 0);
    EXPECT_EQ(m_Plugin.editorRequests, 1);
    // A slot without a running plug-in, or beyond the slots, opens nothing.
    m_Song->m_ChannelSettings[0].mixPlugin = 251;
    m_View->HandleKeyCommand(kcToggleChannelsPluginEditor, 0);
    m_Song->m_ChannelSettings[0].mixPlugin = 2;
    m_Song->m_MixPlugins[1].instance = nullptr;
    m_View->HandleKeyCommand(kcToggleChannelsPluginEditor, 0);
    EXPECT_EQ(m_Plugin.editorRequests, 1);
}
