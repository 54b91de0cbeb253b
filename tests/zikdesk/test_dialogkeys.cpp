// Keys sent as the window system sends them, on the running program: Shift+Alt+P opens Song Properties wherever
// the focus is in the main window, and a key a modal dialog takes (Escape closes it) is no command of the main
// window behind it: the song plays on.

#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/ModTreeBar.h"
#include "zikdesk/mainwnd/PlaybackController.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/songdlg/ModTypeDlg.h"
#include "zikdesk/tree/ModTree.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class DialogKeysTest : public zik::test::MainWindowTest
{
protected:
    // A key pressed and let go in the widget that has the focus once `focus` took it, shortcut override first.
    static void Press(QWidget &focus, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        focus.window()->activateWindow();
        focus.setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : &focus;
        QTest::keyClick(target, key, modifiers);
        QApplication::processEvents();
    }

    // A key event as the X server sends it: the symbol's key and the key's number (the kernel's + 8).
    static void Send(QWidget &fallback, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, quint32 keycode)
    {
        QKeyEvent event(type, key, modifiers, keycode, 0, 0,
                        key >= Qt::Key_A && key <= Qt::Key_Z ? QString(QChar(key)) : QString());
        QWidget *focus = QApplication::focusWidget();
        QApplication::sendEvent(focus ? focus : &fallback, &event);
    }
};

TEST_F(DialogKeysTest, ShiftAltPOpensSongPropertiesFromThePatternViewAndTheTree)
{
    CViewPattern *view = Open(WriteSong("props.xm"));
    ASSERT_NE(view, nullptr);
    QWidget *tree = Frame().GetTreeBar()->ModuleTree();
    for (QWidget *focus : {static_cast<QWidget *>(view), tree})
    {
        SCOPED_TRACE(focus->metaObject()->className());
        OnNextModal<CModTypeDlg>([](CModTypeDlg &dialog) { dialog.reject(); });
        Press(*focus, Qt::Key_P, Qt::ShiftModifier | Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Answered(); }));
    }
}

TEST_F(DialogKeysTest, ShiftThenAltReadsAsShiftAltAlthoughTheAltKeySaysMeta)
{
    CViewPattern *view = Open(WriteSong("meta.xm"));
    ASSERT_NE(view, nullptr);
    view->window()->activateWindow();
    view->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    // Shift down, then the left Alt key, which the usual keyboard maps name Meta_L under Shift.
    constexpr quint32 LeftShift = 50, LeftAlt = 64, KeyP = 33;
    OnNextModal<CModTypeDlg>([](CModTypeDlg &dialog) { dialog.reject(); });
    Send(*view, QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier, LeftShift);
    Send(*view, QEvent::KeyPress, Qt::Key_Meta, Qt::ShiftModifier | Qt::MetaModifier, LeftAlt);
    Send(*view, QEvent::KeyPress, Qt::Key_P, Qt::ShiftModifier | Qt::MetaModifier, KeyP);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Answered(); }));
    Send(*view, QEvent::KeyRelease, Qt::Key_P, Qt::ShiftModifier | Qt::MetaModifier, KeyP);
    Send(*view, QEvent::KeyRelease, Qt::Key_Meta, Qt::ShiftModifier | Qt::MetaModifier, LeftAlt);
    Send(*view, QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, LeftShift);
}

TEST_F(DialogKeysTest, EscapeClosesADialogAndTheSongPlaysOn)
{
    CViewPattern *view = Open(WriteSong("plays.xm"));
    ASSERT_NE(view, nullptr);
    Press(*view, Qt::Key_F5);
    ASSERT_TRUE(Frame().GetPlayback().IsPlaying());
    Render();
    bool closed = false;
    OnNextModal<CModTypeDlg>(
        [&](CModTypeDlg &dialog)
        {
            Press(dialog, Qt::Key_Escape);
            closed = !dialog.isVisible();
        });
    Press(*view, Qt::Key_P, Qt::ShiftModifier | Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Answered(); }));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(Frame().GetPlayback().IsPlaying()) << "Escape was the dialog's";
    Render();
    EXPECT_TRUE(Frame().GetPlayback().IsPlaying());
    // In the pattern view, Escape is still the key that stops the song.
    Press(*view, Qt::Key_Escape);
    EXPECT_FALSE(Frame().GetPlayback().IsPlaying());
}

} // namespace
