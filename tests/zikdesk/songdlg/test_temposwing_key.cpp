// "View Global Tempo Swing Settings" has no key of its own by default: a user binds one in the keyboard setup and
// presses it in the pattern view.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/keys/KeyCommandSet.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/songdlg/TempoSwingDlg.h"

#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class TempoSwingKeyTest : public zik::test::MainWindowTest
{
};

TEST_F(TempoSwingKeyTest, ABoundKeyOpensTheSongsSwingAndOkStoresIt)
{
    CViewPattern *view = Open(WriteSong("swingkey.xm"));
    ASSERT_NE(view, nullptr);
    CModDoc *doc = ActiveDocument();
    ASSERT_NE(doc, nullptr);
    CSoundFile &song = doc->GetSoundFile();
    song.m_TempoMode = TempoMode::Modern;
    song.m_DefaultRowsPerBeat = 2;
    song.m_DefaultRowsPerMeasure = 8;
    doc->SetModified(false);

    InputHandler *handler = InputHandler::Instance();
    ASSERT_NE(handler, nullptr);
    KeyCommandSet keys = handler->GetKeyCommands();
    keys.AddKeyCombination(KeyCombo(kCtxGlobal, ModCtrl | ModAlt | ModShift, 'K', kKeyEventDown),
                           kcViewGlobalTempoSwingSettings, true, -1, true);
    handler->SetNewCommandSet(keys);

    std::size_t rows = 0;
    OnNextModal<CTempoSwingDlg>(
        [&](CTempoSwingDlg &dialog)
        {
            rows = dialog.m_table.size();
            dialog.Slider(0)->setValue(500);
            dialog.accept();
        });
    view->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    ASSERT_TRUE(QTest::qWaitFor([this] { return Answered(); }));
    EXPECT_EQ(rows, 2u) << "one factor per row of the beat";
    ASSERT_EQ(song.m_TempoSwing.size(), 2u);
    EXPECT_EQ(song.m_TempoSwing[0], 22369621u);
    EXPECT_TRUE(doc->IsModified());
}

} // namespace
