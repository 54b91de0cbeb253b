// The coloured edit field: its own colours through its palette, the default look until it has a background, the
// key commands quiet while it has the focus, and the Zxx macro dialog marking the selected macro's row with it.

#include "soundlib/Sndfile.h"
#include "zikdesk/UserInteraction.h"
#include "zikdesk/general/MidiMacroSetup.h"
#include "zikdesk/setup/ColourEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QImage>

#include <gtest/gtest.h>

namespace
{

// Checks the field from the outside: by the pixels it paints, by the input bypasses it holds, and
// by the background the macro dialog gives it. Painted renders a field at a fixed size, so two
// fields can be compared as whole images. The focus test shares a counter with a bypass factory it
// installs, which has to be taken out again before the counter goes.
QImage Painted(QLineEdit &edit)
{
    edit.resize(120, 24);
    return edit.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ColourEditField, WithoutABackgroundItPaintsAsAnyEdit)
{
    CColourEdit coloured;
    QLineEdit plain;
    EXPECT_FALSE(coloured.BackColour().has_value());
    EXPECT_EQ(coloured.TextColour(), QColor(Qt::black));
    EXPECT_EQ(Painted(coloured), Painted(plain));

    coloured.SetBackColour(QColor(200, 200, 225));
    const QImage image = Painted(coloured);
    // The centre of the 120 by 24 image, clear of the frame; the field has no text.
    EXPECT_EQ(QColor(image.pixel(60, 12)), QColor(200, 200, 225));
    EXPECT_NE(image, Painted(plain));
}

TEST(ColourEditField, TextTakesItsColour)
{
    CColourEdit edit;
    edit.SetBackColour(Qt::white);
    edit.SetTextColour(QColor(255, 0, 0));
    edit.setText(QStringLiteral("WWWW"));
    const QImage image = Painted(edit);
    int red = 0;
    for (int y = 0; y < image.height(); y++)
        for (int x = 0; x < image.width(); x++)
        {
            const QColor pixel(image.pixel(x, y));
            // The thresholds take in blended glyph edges that are still mostly red, but not the
            // white ground, whose green and blue are 255.
            red += pixel.red() > 160 && pixel.green() < 96 && pixel.blue() < 96;
        }
    EXPECT_GT(red, 10);
}

TEST(ColourEditField, KeyCommandsAreQuietWhileItHasTheFocus)
{
    int held = 0;
    UserInteraction::SetInputBypass(
        [&held]
        {
            held++;
            // A shared_ptr runs its deleter even for a null pointer, so held drops when the last
            // copy goes and counts the bypasses alive.
            return std::shared_ptr<void>(nullptr, [&held](void *) { held--; });
        });
    {
        CColourEdit edit;
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &in);
        QApplication::sendEvent(&edit, &in);
        EXPECT_EQ(held, 1) << "one bypass however often the focus comes";
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(&edit, &out);
        EXPECT_EQ(held, 0);
        QApplication::sendEvent(&edit, &in);
        EXPECT_EQ(held, 1);
    }
    EXPECT_EQ(held, 0) << "a field destroyed with the focus lets go too";
    // The installed lambda refers to the local held, so it must not outlive this test.
    UserInteraction::SetInputBypass(nullptr);
}

TEST(ColourEditField, TheMacroDialogMarksTheSelectedMacrosRow)
{
    CSoundFile song;
    song.InitializeForType(MOD_TYPE_IT);
    MacroConfiguration macros;
    CMidiMacroSetup dialog(song, macros);
    dialog.MacroCombo().setCurrentIndex(3);
    // setCurrentIndex emits no activated, which Qt keeps for the user's own choice, so the test
    // sends it.
    emit dialog.MacroCombo().activated(3);
    for (int row : {0, 3, 15})
    {
        auto *description = dynamic_cast<CColourEdit *>(&dialog.RowDescription(row));
        ASSERT_NE(description, nullptr);
        const QColor expected = row == 3 ? QColor(200, 200, 225) : QColor(245, 245, 245);
        EXPECT_EQ(description->BackColour(), expected) << row;
    }
}

} // namespace
