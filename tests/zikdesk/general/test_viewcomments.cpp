// The comments view of a document window: the list it opens on and the one the frame keeps, the texts of the
// sample and instrument rows, renaming in place and the copied names.

#include "tests/zikdesk/general/GeneralPageFixture.h"

#include "common/Charset.h"
#include "soundlib/model/Instrument.h"
#include "zikdesk/general/ViewComments.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>

using zik::test::GeneralPageTest;

namespace
{

// Drives the comments view through a document window and compares the rows it shows with what the
// song holds. The tests share the fixture's document and frame: a test makes the document, fills
// its song directly, opens the window and only then clicks through to the view. Direct writes to
// an open song need an update hint before the list is read again. Renames take the opposite path,
// typed into the list's edit field and read back from the song.
class CommentsViewTest : public GeneralPageTest
{
protected:
    // Null while the frame shows another view; ShowComments polls on that.
    CViewComments *Comments() const { return dynamic_cast<CViewComments *>(m_Frame->GetEditorView()); }
    // Looks the view up anew on each call, so call it again after a change of tab or frame instead
    // of reusing an older reference.
    CViewComments &ShowComments()
    {
        ClickTab(QStringLiteral("Comments"));
        EXPECT_TRUE(QTest::qWaitFor([this] { return Comments() != nullptr; }));
        return *Comments();
    }
    CSoundFile &Song() { return m_Document->doc.GetSoundFile(); }
    // With one instrument held, a count of 0 still visits slot 1 and empties it, while a count of
    // 2 replaces slot 1 and fills slot 2.
    void AddInstruments(INSTRUMENTINDEX count)
    {
        // A new XM song already holds instrument 1: it is replaced, or dropped when the song is to have none.
        for (INSTRUMENTINDEX i = 1; i <= std::max<INSTRUMENTINDEX>(count, Song().m_NumInstruments); i++)
        {
            // Deleting null does nothing, so a slot without an instrument needs no check.
            delete Song().m_Instruments[i];
            Song().m_Instruments[i] = i <= count ? new Instrument(0) : nullptr;
        }
        // Set after the loop, whose bound still reads the old count.
        Song().m_NumInstruments = count;
    }
    // Gives the texts of one row by column, or an empty list when there is no such row. Rows count
    // from 0, so sample or instrument n is in row n - 1.
    static QStringList Row(const CViewComments &view, int row)
    {
        QStringList cells;
        const QTreeWidgetItem *item = view.List().topLevelItem(row);
        for (int c = 0; item && c < item->columnCount(); c++)
            cells << item->text(c);
        return cells;
    }
};

} // namespace

TEST_F(CommentsViewTest, OpensOnTheSongsListAndTheFrameKeepsTheLastOne)
{
    struct Case
    {
        MODTYPE type;
        INSTRUMENTINDEX instruments;
        std::uint32_t mode;
    };
    const Case cases[] = {{MOD_TYPE_XM, 2, CViewComments::kShowInstruments},
                          {MOD_TYPE_IT, 2, CViewComments::kShowSamples},
                          {MOD_TYPE_XM, 0, CViewComments::kShowSamples}};
    for (const Case &c : cases)
    {
        MakeDocument(c.type);
        AddInstruments(c.instruments);
        Open();
        CViewComments &view = ShowComments();
        EXPECT_EQ(view.ListMode(), c.mode) << c.type;
        EXPECT_EQ(view.InstrumentsButton().isEnabled(), c.instruments > 0);
        EXPECT_EQ(view.List().headerItem()->text(0), c.mode == CViewComments::kShowSamples
                                                         ? QStringLiteral("Sample Name")
                                                         : QStringLiteral("Instrument Name"));
        // Each case gets a new frame, so the mode it finds is the one chosen for the song and not
        // one kept from the case before.
        delete m_Frame;
        m_Frame = nullptr;
        Pump();
    }

    // Without instruments neither the button nor a switch reaches the instruments list.
    CViewComments *view = nullptr;
    MakeDocument(MOD_TYPE_XM);
    AddInstruments(0);
    Open();
    view = &ShowComments();
    view->InstrumentsButton().trigger();
    EXPECT_EQ(view->ListMode(), CViewComments::kShowSamples);

    // The frame starts its next comments view with the list the last one showed.
    delete m_Frame;
    Pump();
    MakeDocument(MOD_TYPE_XM);
    AddInstruments(1);
    Open();
    view = &ShowComments();
    // The switch has to go against the song's own choice: this song opens on instruments, so
    // finding samples after the return shows that the frame kept the mode.
    ASSERT_EQ(view->ListMode(), CViewComments::kShowInstruments);
    view->SamplesButton().trigger();
    EXPECT_EQ(view->ListMode(), CViewComments::kShowSamples);
    EXPECT_TRUE(view->SamplesButton().isChecked());
    ClickTab(QStringLiteral("General"));
    // Wait until the comments view is really gone. Otherwise ShowComments could find the old view
    // at once and the check below would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([this] { return dynamic_cast<CViewGlobals *>(m_Frame->GetEditorView()) != nullptr; }));
    EXPECT_EQ(ShowComments().ListMode(), CViewComments::kShowSamples);
}

TEST_F(CommentsViewTest, SampleAndInstrumentRowsSayWhatTheSlotsHold)
{
    MakeDocument(MOD_TYPE_XM);
    CSoundFile &song = Song();
    song.m_NumSamples = 4;
    // A 16-bit stereo frame takes 4 bytes: 1000 frames are 4000 bytes, 3.9 KB and shown as "3 KB";
    // 200 frames are shown as "800 B".
    const std::pair<SAMPLEINDEX, std::uint32_t> stereo16[] = {{1, 1000}, {2, 200}};
    for (const auto &[n, frames] : stereo16)
    {
        Sample &sample = song.m_Samples[n];
        // Flags and length come before AllocateData, which is given no size of its own.
        sample.m_Flags = SampleFlag::SixteenBit | SampleFlag::Stereo;
        sample.m_Length = frames;
        ASSERT_NE(sample.AllocateData(), 0u);
    }
    song.m_Samples[3].SetOPLPatch(true);
    song.SetSampleName(1, "Kick");
    std::memcpy(song.m_Samples[1].m_FileName, "kick.wav", 8);
    // Instruments 2 and 5 play sample 1; instrument 3 has sample 4 only past the 120 notes that play.
    AddInstruments(5);
    song.m_Instruments[2]->m_SampleMap[10] = 1;
    song.m_Instruments[5]->m_SampleMap[60] = 1;
    song.m_Instruments[5]->m_SampleMap[61] = 2;
    song.m_Instruments[3]->m_SampleMap[124] = 4;
    Instrument &five = *song.m_Instruments[5];
    std::memcpy(five.m_Name, "Drums", 5);
    five.m_VolumeEnvelope.m_Flags = EnvelopeFlag::On;
    // With the filter flag the pitch envelope is listed as "Filter".
    five.m_PitchEnvelope.m_Flags = EnvelopeFlag::On | EnvelopeFlag::Filter;
    // The instrument counts plug-ins from 1 and the song's array from 0, so 3 means
    // m_MixPlugins[2], shown as FX03.
    five.m_MixPlugin = 3;
    song.m_MixPlugins[2].info.pluginId2 = 1;
    std::memcpy(song.m_MixPlugins[2].info.libraryName, "Echo", 4);
    // The instrument count stays 5, so the emptied slot 4 still gets a row.
    delete song.m_Instruments[4];
    song.m_Instruments[4] = nullptr;
    Open();
    CViewComments &view = ShowComments();
    view.SamplesButton().trigger();
    ASSERT_EQ(view.List().topLevelItemCount(), 4);
    EXPECT_EQ(Row(view, 0), (QStringList{"Kick", "01", "3 KB", "16 Bit", "8363 Hz", "2,5", "kick.wav", ""}));
    EXPECT_EQ(Row(view, 1)[2], QStringLiteral("800 B"));
    EXPECT_EQ(Row(view, 2)[2], QString());
    EXPECT_EQ(Row(view, 2)[3], QStringLiteral("OPL"));
    EXPECT_EQ(Row(view, 3)[5], QString()) << "a map entry past the notes plays nothing";

    view.InstrumentsButton().trigger();
    ASSERT_EQ(view.List().topLevelItemCount(), 5);
    EXPECT_EQ(Row(view, 4), (QStringList{"Drums", "05", "1,2", "Vol, Filter", "", "FX03: Echo"}));
    // Instrument 3's own row does name sample 4, from map entry 124, although sample 4's row does
    // not name the instrument.
    EXPECT_EQ(Row(view, 2)[2], QStringLiteral("4"));
    EXPECT_EQ(Row(view, 3), (QStringList{"", "04", "", "", "", ""})) << "an empty slot shows its number only";

    // Fewer samples than rows: the next sample update leaves one row per sample.
    view.SamplesButton().trigger();
    song.m_NumSamples = 2;
    // Writing m_NumSamples tells the view nothing; this hint makes it rebuild its rows.
    CChildFrame::UpdateAllViews(*m_Document, nullptr, UpdateHint::ForSample(0).With(UpdateHint::SampleInfo), nullptr);
    EXPECT_EQ(view.List().topLevelItemCount(), 2);
}

TEST_F(CommentsViewTest, RenamingInPlaceStoresTheNameCutToTheFormat)
{
    MakeDocument(MOD_TYPE_XM);
    Song().m_NumSamples = 2;
    Open();
    CViewComments &view = ShowComments();
    view.SamplesButton().trigger();
    QTreeWidget &list = view.List();
    ASSERT_EQ(list.topLevelItemCount(), 2);
    // This makes the name column current, the one F2 can edit.
    list.setCurrentItem(list.topLevelItem(1));
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_F2);
    auto *edit = list.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->maxLength(), int(Song().GetModSpecifications().sampleNameLength));
    QTest::keyClicks(edit, QStringLiteral("Snare drum with a very long name"));
    QTest::keyClick(edit, Qt::Key_Return);
    Pump();
    EXPECT_EQ(Song().GetSampleName(2), "Snare drum with a very") << "the edit field holds the format's 22 characters";
    EXPECT_TRUE(m_Document->doc.IsModified());

    // Escape leaves the name as it was.
    m_Document->doc.SetModified(false);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_F2);
    edit = list.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QStringLiteral("x"));
    QTest::keyClick(edit, Qt::Key_Escape);
    Pump();
    EXPECT_EQ(Song().GetSampleName(2), "Snare drum with a very");
    EXPECT_FALSE(m_Document->doc.IsModified());

    // The 31 bytes of the field take whole characters only: in a multi-byte locale charset the cut never
    // leaves half of one.
    const QString accents(20, QChar(0xE9));
    const std::string whole = zik::EncodeLocale(accents.toStdU16String());
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_F2);
    edit = list.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(edit, nullptr);
    edit->setText(accents);
    QTest::keyClick(edit, Qt::Key_Return);
    Pump();
    const std::string stored = Song().GetSampleName(2);
    EXPECT_LE(stored.size(), 31u);
    EXPECT_EQ(whole.compare(0, stored.size(), stored), 0);
    // Half a character would not come back as the same bytes after decoding and encoding.
    EXPECT_EQ(zik::EncodeLocale(zik::DecodeLocale(stored)), stored) << "no character cut in half";
    // In UTF-8 the 20 accented letters take 40 bytes, of which 15 whole letters, 30 bytes, fit
    // into 31. In a one-byte charset all 20 bytes fit, and the smaller bound of 20 applies.
    EXPECT_GE(stored.size(), std::min<std::size_t>(whole.size(), 30u));

    // Only the name is renamed: the other columns say what the slot holds.
    QTreeWidgetItem *row = list.topLevelItem(1);
    // Same row, but column 1 is now current.
    list.setCurrentItem(row, 1);
    QTest::keyClick(&list, Qt::Key_F2);
    EXPECT_EQ(list.viewport()->findChild<QLineEdit *>(), nullptr);
}

TEST_F(CommentsViewTest, CopyNamesFromTheContextMenuGivesOneLinePerSample)
{
    MakeDocument(MOD_TYPE_IT);
    Song().m_NumSamples = 3;
    Song().SetSampleName(1, "one");
    Song().SetSampleName(3, "three");
    Open();
    CViewComments &view = ShowComments();
    // Emptied first, so the text found at the end comes from the menu.
    QApplication::clipboard()->clear();
    bool chosen = false;
    // The menu may run its own event loop inside sendEvent, which then returns only once the menu
    // closes. A timer still fires in that loop, so it can answer the menu from there; it has to be
    // started before the click is sent.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout,
                     [&]
                     {
                         auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                         // No menu yet, or one not filled yet: try again at the next tick.
                         if (!menu || menu->actions().isEmpty())
                             return;
                         EXPECT_EQ(menu->actions().size(), 1);
                         EXPECT_EQ(menu->actions().front()->text(), QStringLiteral("&Copy Names"));
                         chosen = true;
                         menu->actions().front()->trigger();
                         // Triggering an action from code does not close the menu, and an open
                         // menu would keep its loop running.
                         menu->close();
                     });
    poll.start(0);
    QWidget *area = view.List().viewport();
    // A right click, as the list's context menu request comes from it.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), area->mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(area, &click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen; }));
    poll.stop();
    // Unnamed sample 2 gives an empty line, so line n stays sample n.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("one\r\n\r\nthree\r\n"));
}
