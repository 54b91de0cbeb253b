/*
 * Tests editing an instrument's sample map from the instruments page, with a scripted double in
 * place of the dialog. Install registers a factory that builds the double; the page then opens it,
 * and the double clicks its keys, works on a private copy of the map and writes that back only on
 * OK. The tests read the map entries and the undo count afterwards. The factory is set through a
 * static call and would outlast a test, so it is cleared on teardown.
 */
#include "tests/zikdesk/instrument/InstrumentPaneFixture.h"

#include "zikdesk/instrument/SampleMapDialog.h"
#include "zikdesk/pattern/KeyboardControl.h"

#include <QDialog>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using zik::test::InstrumentPaneTest;
namespace Id = InstrumentPaneId;

namespace
{

// The sample map dialog's double: three octaves of the keyboard from C-4; a click on a key maps its note to the
// chosen sample, and OK keeps the map when anything changed. The test clicks the keys it was told to.
class SampleMapDouble final : public QDialog, public ISampleMapDialog
{
public:
    SampleMapDouble(QWidget *parent, CSoundFile &song, INSTRUMENTINDEX instrument, std::vector<int> clicks,
                    SAMPLEINDEX sample, bool ok)
        : QDialog(parent), m_Song(song), m_Instrument(instrument), m_Clicks(std::move(clicks)), m_Sample(sample),
          m_OK(ok)
    {
        auto *layout = new QVBoxLayout(this);
        m_Keyboard = new CKeyboardControl(this);
        m_Keyboard->Init(3);
        m_Keyboard->setFixedSize(300, 40);
        layout->addWidget(m_Keyboard);
        const Instrument &source = *song.m_Instruments[instrument];
        std::copy(source.m_SampleMap.begin(), source.m_SampleMap.end(), m_Map.begin());
        m_Keyboard->m_Notify = [this](int kind, int key)
        {
            // Key 0 is entry 48 of the map, so a click on key 2 writes entry 50. Other kinds of
            // notification and negative keys leave the copy alone.
            if (kind == 1 && key >= 0)
                m_Map[48 + key] = m_Sample;
        };
    }
    int DoModal() override
    {
        // Plain show() instead of exec(): the clicks are sent from here, and a nested event loop
        // would wait for someone to close the dialog.
        show();
        for (int key : m_Clicks)
            QTest::mouseClick(m_Keyboard, Qt::LeftButton, Qt::NoModifier, m_Keyboard->KeyCentre(key));
        hide();
        if (!m_OK)
            return QDialog::Rejected;
        Instrument &instrument = *m_Song.m_Instruments[m_Instrument];
        // Compared before the copy below, after which both maps would be equal and no change could
        // be reported.
        const bool changed = !std::equal(m_Map.begin(), m_Map.end(), instrument.m_SampleMap.begin());
        std::copy(m_Map.begin(), m_Map.end(), instrument.m_SampleMap.begin());
        return changed ? QDialog::Accepted : QDialog::Rejected;
    }

private:
    CSoundFile &m_Song;
    INSTRUMENTINDEX m_Instrument;
    std::vector<int> m_Clicks;
    SAMPLEINDEX m_Sample;
    bool m_OK;
    CKeyboardControl *m_Keyboard = nullptr;
    std::array<std::uint16_t, Instrument::NoteCount> m_Map{};
};

class SampleMapTest : public InstrumentPaneTest
{
protected:
    void TearDown() override
    {
        SampleMapDialog::SetFactory({});
        InstrumentPaneTest::TearDown();
    }
    void Install(std::vector<int> clicks, SAMPLEINDEX sample, bool ok)
    {
        // Everything is captured by value, since the factory runs after Install() has returned.
        SampleMapDialog::SetFactory(
            [clicks, sample, ok](QWidget *parent, CSoundFile &song, INSTRUMENTINDEX instrument)
            { return std::make_unique<SampleMapDouble>(parent, song, instrument, clicks, sample, ok); });
    }
};

} // namespace

TEST_F(SampleMapTest, ADoubleClickOnTheNoteMapEditsTheSampleMapWithOneUndoStep)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.Song().m_NumSamples = 2;
    Instrument &instrument = document.AddInstrument(1, 1);
    CCtrlInstruments &pane = OpenInstrumentsPage();
    Install({0, 2}, 2, true);
    QTest::mouseDClick(&pane.NoteMap(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    Pump();
    EXPECT_EQ(instrument.m_SampleMap[48], 2);
    EXPECT_EQ(instrument.m_SampleMap[50], 2);
    // Key 1 lies between the two clicked keys, so its entry must keep sample 1.
    EXPECT_EQ(instrument.m_SampleMap[49], 1);
    EXPECT_EQ(document.UndoSteps(1), 1u);
    EXPECT_TRUE(document.doc.IsModified());
}

TEST_F(SampleMapTest, ACancelledOrMissingDialogLeavesNoUndoStep)
{
    auto &document = MakeDocument(MOD_TYPE_IT);
    document.Song().m_NumSamples = 2;
    Instrument &instrument = document.AddInstrument(1, 1);
    CCtrlInstruments &pane = OpenInstrumentsPage();
    Install({0}, 2, false);
    EXPECT_EQ(pane.OnModCtrlMsg(45, 0), 1);
    // The click on key 0 changed only the double's copy; DoModal() returned before writing it
    // back.
    EXPECT_EQ(instrument.m_SampleMap[48], 1);
    EXPECT_EQ(document.UndoSteps(1), 0u);
    SampleMapDialog::SetFactory({});
    pane.OnCommand(Id::EditSampleMap);
    EXPECT_EQ(document.UndoSteps(1), 0u);
}
