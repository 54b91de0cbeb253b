// "View Global Tempo Swing Settings" has no key of its own by default: a user binds one in the keyboard setup and
// presses it in the pattern view.

#include "soundlib/Sndfile.h"
#include "tests/zikdesk/MainWindowFixture.h"
#include "tests/zikdesk/doc/DocTestSupport.h"
#include "common/FilePath.h"
#include "soundlib/model/FormatSpecification.h"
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

// A file's song extension may say anything about the rows of a beat: the song opens with no more of them than a
// pattern of its type may have, and the swing window, opened by its key, has a slider for each of those.
TEST_F(TempoSwingKeyTest, AHostileRowsPerBeatOpensAWindowOfBoundedRows)
{
    const auto path = Folder() / "hostile.it";
    {
        FakeDocumentHost host;
        host.settings.defaultDocType = MOD_TYPE_IT;
        CModDoc doc(host);
        ASSERT_TRUE(doc.OnNewDocument());
        CSoundFile &song = doc.GetSoundFile();
        song.m_TempoMode = TempoMode::Modern;
        song.m_DefaultRowsPerBeat = 100000;
        song.m_DefaultRowsPerMeasure = 100000;
        ASSERT_TRUE(doc.SaveModule(zik::FilePath::FromStdPath(path), false));
    }
    CViewPattern *view = Open(path);
    ASSERT_NE(view, nullptr);
    CSoundFile &song = ActiveDocument()->GetSoundFile();
    const std::uint32_t rowsMax = ModSpecs::ForType(MOD_TYPE_IT).rowsMax;
    EXPECT_EQ(song.m_DefaultRowsPerBeat, rowsMax);
    EXPECT_EQ(song.m_DefaultRowsPerMeasure, rowsMax);
    ASSERT_EQ(song.m_TempoMode, TempoMode::Modern);

    InputHandler *handler = InputHandler::Instance();
    ASSERT_NE(handler, nullptr);
    KeyCommandSet keys = handler->GetKeyCommands();
    keys.AddKeyCombination(KeyCombo(kCtxGlobal, ModCtrl | ModAlt | ModShift, 'K', kKeyEventDown),
                           kcViewGlobalTempoSwingSettings, true, -1, true);
    handler->SetNewCommandSet(keys);
    const auto rowsOfTheWindow = [&]
    {
        std::size_t rows = 0;
        OnNextModal<CTempoSwingDlg>(
            [&](CTempoSwingDlg &dialog)
            {
                rows = dialog.m_table.size();
                dialog.reject();
            });
        // The messages of the load may have a window of their own in front.
        view->window()->activateWindow();
        view->setFocus(Qt::OtherFocusReason);
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->hasFocus(); }));
        QTest::keyClick(view, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        EXPECT_TRUE(QTest::qWaitFor([this] { return Answered(); }));
        return rows;
    };
    EXPECT_EQ(rowsOfTheWindow(), rowsMax);

    // However the value reached the song, the window stays as bounded.
    song.m_DefaultRowsPerBeat = 100000;
    EXPECT_EQ(rowsOfTheWindow(), rowsMax);
}

} // namespace
