/*
 * Right-clicks a pattern view with a synthetic mouse press and checks the context menu it builds
 * for the clicked place and the selection. The fixture takes over the view's popup hook and copies
 * the QMenu into a flat list, so tests can look entries up by text. Many tests then send a command
 * number to OnMenuCommand and read the result from the song or the document's undo record. Song
 * and pane are fixture members; Open must run before the view is used and may run again to start
 * over with other setup bits.
 */
#include "tests/zikdesk/pattern/PatternViewFixture.h"

#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <array>
#include <cstring>

namespace
{

// Holds copies of an action's state, so a list stays readable after the popup callback has
// returned, whatever becomes of the menu.
struct Item
{
    QString text;
    // Comes from the action's data through toInt, so an entry that carries no number, such as a
    // plain submenu title, reads as 0.
    int command = 0;
    bool enabled = true;
    bool checked = false;
    bool submenu = false;
};

// A pane whose current instrument is 3.
class InstrumentPane : public RecordingPane
{
public:
    // The base class still gets the message first. The answer 3 is what the "Current Instrument"
    // entry and command 32858 later write into cells; other messages are answered with 0.
    std::intptr_t SendPaneMessage(std::uint32_t code, std::intptr_t param) override
    {
        RecordingPane::SendPaneMessage(code, param);
        return code == CViewPattern::paneCurrentInstrument ? 3 : 0;
    }
};

class PatternContextMenuTest : public PatternViewTest
{
protected:
    PatternContextMenuTest() : m_Song(MOD_TYPE_IT, 4)
    {
        m_Song.Pattern(0, 32);
        m_Song.Orders({0});
    }
    // Start comes first because the pane and the recording state are set on the view afterwards,
    // and they have to be set again on each Open.
    void Open(std::uint32_t patternSetup = 0)
    {
        Start(m_Song.Song(), patternSetup);
        m_View->SetPane(&m_InstrumentPane);
        m_View->SetStatus(CViewPattern::psRecordingEnabled, true);
    }
    // Right-clicks a point and lists the menu, submenus flattened after their own entry.
    std::vector<Item> RightClick(QPoint at)
    {
        std::vector<Item> items;
        // The callback writes into this call's own list, so each right-click installs a fresh one
        // before it sends the event.
        m_View->m_RunPopupMenu = [&](QMenu &menu, QPoint) { Collect(menu, items); };
        QMouseEvent event(QEvent::MouseButtonPress, QPointF(at), QPointF(m_View->viewport()->mapToGlobal(at)),
                          Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        // sendEvent delivers the press before it returns, so the list is already filled here. It
        // stays empty if the press opened no menu.
        QCoreApplication::sendEvent(m_View->viewport(), &event);
        return items;
    }
    // Selects first and then clicks two pixels right of and below the start point, so the click
    // lands inside the selected area and not on its border.
    std::vector<Item> GridMenu(PatternCursor begin, PatternCursor end)
    {
        m_View->SetSelectionRect(begin, end);
        return RightClick(m_View->CursorToPoint(begin) + QPoint(2, 2));
    }
    // Aims at the middle of the channel, four pixels below the top edge. For channel 2 that is the
    // row header plus two and a half channel widths, which holds as long as the view isn't
    // scrolled sideways.
    std::vector<Item> HeaderMenu(std::uint32_t channel)
    {
        const PatternGeometry &g = m_View->Geometry();
        return RightClick(QPoint(g.headerWidth + static_cast<int>(channel) * g.channelWidth + g.channelWidth / 2, 4));
    }
    // Walks the menu depth first: a submenu's entry is followed by its contents, then by its next
    // sibling. Contents of a grayed submenu are collected too, so finding an inner entry doesn't
    // prove it can be reached.
    static void Collect(const QMenu &menu, std::vector<Item> &items)
    {
        for (const QAction *action : menu.actions())
        {
            if (action->isSeparator())
                continue;
            // Qt shows what follows a tab as the shortcut. Cutting there turns "Cut\tCtrl+X" into
            // "Cut", so the expected texts don't depend on key assignments.
            const QString text = action->text().section(QLatin1Char('\t'), 0, 0);
            items.push_back({text, action->data().toInt(), action->isEnabled(), action->isChecked(),
                             action->menu() != nullptr});
            if (action->menu())
                Collect(*action->menu(), items);
        }
    }
    // Compares the whole text including the & mnemonic and returns the first match, or null if
    // there is none. The pointer refers into the given list and is void once that list is
    // reassigned.
    static const Item *Find(const std::vector<Item> &items, const QString &text)
    {
        for (const Item &item : items)
            if (item.text == text)
                return &item;
        return nullptr;
    }
    static std::vector<QString> Texts(const std::vector<Item> &items)
    {
        std::vector<QString> texts;
        for (const Item &item : items)
            texts.push_back(item.text);
        return texts;
    }
    // Sets the flag straight in the song without telling the view, so a menu has to be opened
    // afterwards to show it.
    void Mute(std::uint32_t channel) { m_Song->m_ChannelSettings[channel].flags |= ChannelSettings::FlagMute; }

    SongBuilder m_Song;
    InstrumentPane m_InstrumentPane;
};

} // namespace

TEST_F(PatternContextMenuTest, UnavailableSubmenusAreGrayedOrLeftOutInTheOldStyle)
{
    // Volume to effect of one channel: no note column, no instrument column.
    const PatternCursor begin(0, 1, PatternCursor::VolumeColumn), end(3, 1, PatternCursor::EffectColumn);
    Open();
    auto items = GridMenu(begin, end);
    for (const char *name : {"&Transpose...", "I&nterpolate...", "Change Instrument"})
    {
        const Item *item = Find(items, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->submenu);
        EXPECT_FALSE(item->enabled) << name;
    }
    // The same selection is tried with one setup bit set. Submenus that don't apply are now
    // missing altogether, while those that fit volume and effect columns remain.
    Open(0x800000);
    items = GridMenu(begin, end);
    EXPECT_EQ(Find(items, "&Transpose..."), nullptr);
    EXPECT_EQ(Find(items, "I&nterpolate..."), nullptr);
    EXPECT_EQ(Find(items, "Change Instrument"), nullptr);
    EXPECT_NE(Find(items, "&Visualize Effect"), nullptr);
    EXPECT_NE(Find(items, "&Amplify"), nullptr);

    // The note column covered: the transpose items are there, and interpolation needs two different rows.
    m_Song.Note(0, 0, 1, 49).Note(0, 3, 1, 61);
    // Rows 0 and 3 now hold the notes 49 and 61, which gives the note column two ends to
    // interpolate between.
    Open();
    items = GridMenu(PatternCursor(0, 1, 0), PatternCursor(3, 1, PatternCursor::LastColumn));
    EXPECT_TRUE(Find(items, "&Transpose...")->enabled);
    EXPECT_EQ(Find(items, "Transpose +&1")->command, 32840);
    EXPECT_TRUE(Find(items, "&Note Column")->enabled);
    EXPECT_FALSE(Find(items, "&Instrument Column")->enabled) << "no instrument in either row";
}

TEST_F(PatternContextMenuTest, ChannelMenuOffersWhatTheMuteStateAllows)
{
    Open();
    auto items = HeaderMenu(0);
    std::vector<QString> texts = Texts(items);
    // Compares the first five entries only. A shorter menu would be padded with empty texts here
    // and so still fail the comparison.
    texts.resize(5);
    EXPECT_EQ(texts, (std::vector<QString>{"&Mute Channel", "&Solo Channel", "On Transition: Mute",
                                           "On Transition: Solo", "&Reset Channel"}));
    EXPECT_EQ(Find(items, "&Unmute All"), nullptr);
    EXPECT_EQ(Find(items, "On Transition: Unmute All"), nullptr);
    EXPECT_FALSE(Find(items, "&Mute Channel")->checked);

    Mute(2);
    // The transition flag flips the present state instead of naming the new one. On a channel that
    // is already muted it therefore reads as "Unmute", and that entry is the checked one.
    m_Song->m_MuteOnTransition[2] = true;
    items = HeaderMenu(2);
    EXPECT_TRUE(Find(items, "&Mute Channel")->checked);
    EXPECT_NE(Find(items, "&Unmute All"), nullptr);
    EXPECT_NE(Find(items, "On Transition: Unmute All"), nullptr);
    ASSERT_NE(Find(items, "On Transition: Unmute"), nullptr);
    EXPECT_TRUE(Find(items, "On Transition: Unmute")->checked);
    EXPECT_EQ(Find(items, "&Add Channel")->enabled, true);
    EXPECT_NE(Find(items, "&Choose channels to remove..."), nullptr);
}

TEST_F(PatternContextMenuTest, RowItemsFollowTheSelection)
{
    Open();
    // One row across three channels: row 5 has rows before it, so the pattern can be split there.
    auto items = GridMenu(PatternCursor(5, 0, 0), PatternCursor(5, 2, PatternCursor::LastColumn));
    ASSERT_NE(Find(items, "Split Pattern at Ro&w 5"), nullptr);
    EXPECT_TRUE(Find(items, "Split Pattern at Ro&w 5")->enabled);
    EXPECT_NE(Find(items, "&Insert Row"), nullptr);
    EXPECT_NE(Find(items, "Delete Row (All &Channels, Global)"), nullptr);
    EXPECT_NE(Find(items, "&Lock Playback to Selection"), nullptr) << "more than one cell";

    // A split at row 0 would leave nothing in the first half, so the entry is shown but grayed.
    items = GridMenu(PatternCursor(0, 1, 0), PatternCursor(0, 1, 0));
    ASSERT_NE(Find(items, "Split Pattern at Ro&w 0"), nullptr);
    EXPECT_FALSE(Find(items, "Split Pattern at Ro&w 0")->enabled);
    EXPECT_EQ(Find(items, "&Lock Playback to Selection"), nullptr);
    EXPECT_EQ(Find(items, "Reset Playback &Lock"), nullptr) << "nothing locked";

    // Rows 2 to 9 are 9 - 2 + 1 = 8 rows, which the insert texts count. The split entry names a
    // single row and is gone for such a selection.
    items = GridMenu(PatternCursor(2, 0, 0), PatternCursor(9, 0, 0));
    EXPECT_EQ(Find(items, "Split Pattern at Ro&w 2"), nullptr);
    EXPECT_NE(Find(items, "&Insert 8 Rows"), nullptr);
    EXPECT_NE(Find(items, "Insert 8 Rows (Selection, &Global)"), nullptr);
}

TEST_F(PatternContextMenuTest, PlaybackLockTakesTheSelectedRowsAndOneCellLifts)
{
    Open();
    m_View->SetSelectionRect(PatternCursor(4, 0, 0), PatternCursor(7, 1, 0));
    // One command number serves for locking and for lifting; the selection at the time decides.
    // Both lock rows are inclusive, so rows 4 to 7 are stored as 4 and 7.
    m_View->OnMenuCommand(44645);
    EXPECT_EQ(m_Song->m_LockRowStart, 4u);
    EXPECT_EQ(m_Song->m_LockRowEnd, 7u);
    auto items = GridMenu(PatternCursor(1, 0, 0), PatternCursor(1, 0, PatternCursor::InstrColumn));
    const Item *lock = Find(items, "&Lock Playback to Selection (Current: 4-7)");
    ASSERT_NE(lock, nullptr);
    EXPECT_TRUE(lock->checked);
    m_View->OnMenuCommand(44645);
    EXPECT_EQ(m_Song->m_LockRowStart, 1u) << "a one-row selection of two cells locks that row";
    EXPECT_EQ(m_Song->m_LockRowEnd, 1u);

    items = GridMenu(PatternCursor(3, 0, 0), PatternCursor(3, 0, 0));
    ASSERT_NE(Find(items, "Reset Playback &Lock"), nullptr);
    // With just one cell selected the command clears the lock, and both ends take the value -1,
    // which stands for no lock.
    m_View->OnMenuCommand(44645);
    EXPECT_EQ(m_Song->m_LockRowStart, std::uint32_t(-1));
    EXPECT_EQ(m_Song->m_LockRowEnd, std::uint32_t(-1));
}

TEST_F(PatternContextMenuTest, InstrumentChoicesWriteTheSelection)
{
    m_Song.AddSample(1);
    for (INSTRUMENTINDEX i = 1; i <= 3; ++i)
        m_Song.AddInstrument(i, 1);
    std::strcpy(m_Song->m_Instruments[1]->m_Name, "Bass");
    std::strcpy(m_Song->m_Instruments[3]->m_Name, "Lead");
    // Gives each row of channel 0 a different kind of cell: a note with instrument 2, a note
    // without one, a lone volume command (set on the next line) and an instrument without a note.
    m_Song.Note(0, 0, 0, 49, 2).Note(0, 1, 0, 50).Note(0, 3, 0, 0, 1);
    m_Song.Cell(0, 2, 0).volcmd = VolumeCommand::Volume;
    Open();
    const PatternCursor begin(0, 0, 0), end(3, 0, PatternCursor::LastColumn);
    const auto items = GridMenu(begin, end);
    // The commands count up from 37020, which removes the instrument: 37020 + 1 picks instrument
    // 1. The current instrument gets 37023 because the pane answers 3.
    EXPECT_EQ(Find(items, "01: Bass")->command, 37021);
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const Item &item) { return item.command == 37022; }))
        << "unnamed instruments are not listed";
    EXPECT_EQ(Find(items, "&Current Instrument")->command, 37023);
    EXPECT_EQ(Find(items, "&Remove Instrument")->command, 37020);

    struct
    {
        std::uint32_t command;
        std::array<std::uint8_t, 4> instruments; // rows 0..3 of channel 0 afterwards
    } cases[] = {
        {37020, {0, 0, 0, 0}},  // removed from the note cells and the instrument-only cell
        {32858, {3, 0, 0, 3}},  // only where there was an instrument: the note without one stays bare
        {37021, {1, 1, 0, 1}},  // every note cell and instrument cell, not the volume-only cell
    };
    for (const auto &c : cases)
    {
        // Puts the cells back to 2, 0 and 1, as the case before has overwritten them. Row 2 needs
        // no reset, since no case may write to it.
        m_Song.Cell(0, 0, 0).instr = 2;
        m_Song.Cell(0, 1, 0).instr = 0;
        m_Song.Cell(0, 3, 0).instr = 1;
        m_View->SetSelectionRect(begin, end);
        m_View->OnMenuCommand(c.command);
        for (std::uint32_t row = 0; row < 4; ++row)
            EXPECT_EQ(m_Song.Cell(0, row, 0).instr, c.instruments[row]) << c.command << " row " << row;
    }
    EXPECT_EQ(m_Document->m_UndoDescriptions.back(), "Set Instrument");
}

TEST_F(PatternContextMenuTest, ChannelPluginChoiceMarksModifiedOnlyWhereFormatsStorePlugins)
{
    for (const MODTYPE type : {MOD_TYPE_MOD, MOD_TYPE_NATIVE})
    {
        SongBuilder song(type, 4);
        song.Pattern(0, 16);
        song.Orders({0});
        song->m_ChannelSettings[1].mixPlugin = 3;
        Start(song.Song());
        // Names the channel the command works on, as a right-click would, without opening a menu.
        m_View->SetMenuCursor(PatternCursor(0, 1, 0));
        m_View->OnMenuCommand(35000);
        EXPECT_EQ(song->m_ChannelSettings[1].mixPlugin, 0);
        EXPECT_EQ(m_Document->m_ModifiedCalls, type == MOD_TYPE_NATIVE ? 1 : 0);
    }
}

TEST_F(PatternContextMenuTest, TransitionSoloOnAMutedChannel)
{
    Open();
    Mute(1);
    Mute(3);
    m_Song->m_MuteOnTransition[3] = true;
    const auto items = HeaderMenu(1);
    ASSERT_NE(Find(items, "On Transition: Solo"), nullptr);
    // Solo sets each flag to what leaves channel 1 alone audible. Channels 0 and 2 play and must
    // flip to muted, channel 1 is muted and must flip to playing, and the muted channel 3 loses
    // its flag so that it stays silent.
    m_View->OnMenuCommand(36021);
    EXPECT_EQ((std::vector<bool>(m_Song->m_MuteOnTransition.begin(), m_Song->m_MuteOnTransition.begin() + 4)),
              (std::vector<bool>{true, true, true, false}));
    EXPECT_EQ(m_View->GetCursor().GetChannel(), 0u) << "the cursor stays";

    // Unmutes all at the transition: just the muted channels 1 and 3 have to flip.
    m_View->OnMenuCommand(36022);
    EXPECT_EQ((std::vector<bool>(m_Song->m_MuteOnTransition.begin(), m_Song->m_MuteOnTransition.begin() + 4)),
              (std::vector<bool>{false, true, false, true}));
}

TEST_F(PatternContextMenuTest, ParameterControlEventsNameThePluginColumns)
{
    PatternCell &pc = m_Song.Cell(0, 0, 0);
    pc.note = Notes::PC;
    pc.instr = 1;
    // Both ends of the selection hold the same control event, so its columns are offered under
    // their plugin names.
    m_Song.Cell(0, 4, 0) = pc;
    Open();
    const auto items = GridMenu(PatternCursor(0, 0, 0), PatternCursor(4, 0, PatternCursor::LastColumn));
    EXPECT_NE(Find(items, "&Plugin Column"), nullptr);
    EXPECT_NE(Find(items, "&Parameter Column"), nullptr);
    EXPECT_NE(Find(items, "&Value Column"), nullptr);
    EXPECT_TRUE(Find(items, "&Value Column")->enabled) << "an event interpolates its value";
    EXPECT_NE(Find(items, "Change Plugin"), nullptr);
    EXPECT_EQ(Find(items, "Change Instrument"), nullptr);
}

TEST_F(PatternContextMenuTest, QuantizeItemShowsTheAmount)
{
    for (const auto &[rows, label] : {std::pair{0u, "&Quantize Settings..."}, std::pair{1u, "&Quantize (Currently: 1 Row)"},
                                      std::pair{8u, "&Quantize (Currently: 8 Rows)"}})
    {
        Open();
        // Changes one field in a copy of the options and hands the whole set back, so the other
        // options keep their values.
        PatternViewOptions options = m_View->Options();
        options.recordQuantize = rows;
        m_View->SetOptions(options);
        const auto items = GridMenu(PatternCursor(0, 0, 0), PatternCursor(0, 0, 0));
        const Item *item = Find(items, label);
        ASSERT_NE(item, nullptr) << label;
        EXPECT_EQ(item->checked, rows != 0);
        EXPECT_EQ(item->command, 44609);
    }
}
