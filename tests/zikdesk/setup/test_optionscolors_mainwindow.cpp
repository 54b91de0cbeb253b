// The setup sheet as the user reaches it in the running program: Options, a saved scheme loaded and another
// pattern font picked on the Display tab, a key rebound on the Keyboard tab, OK; the open pattern view repaints in
// the new colours and font, the new key works at once, and the next start has all three.

#include "tests/zikdesk/MainWindowFixture.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/mainwnd/MainFrm.h"
#include "zikdesk/mainwnd/SetupSheet.h"
#include "zikdesk/pattern/PatternFont.h"
#include "zikdesk/pattern/ViewPattern.h"
#include "zikdesk/settings/IniFileSettingsBackend.h"
#include "zikdesk/doc/DocumentSystem.h"
#include "zikdesk/doc/ModDocTemplate.h"
#include "zikdesk/keys/InputHandler.h"
#include "zikdesk/setup/ColourSchemes.h"
#include "zikdesk/setup/CustEdit.h"
#include "zikdesk/setup/OptionsColors.h"
#include "zikdesk/setup/OptionsKeyboard.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

class DisplayPageWindowTest : public zik::test::MainWindowTest
{
protected:
    void TearDown() override
    {
        SetupPage::SetLastActive(0);
        MainWindowTest::TearDown();
    }
    // How much of the painted view is in a colour.
    static double Share(CViewPattern &view, QRgb colour)
    {
        const QImage image = view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        std::int64_t count = 0;
        for (int y = 0; y < image.height(); y++)
            for (int x = 0; x < image.width(); x++)
                count += (image.pixel(x, y) | 0xFF000000u) == colour;
        return double(count) / (std::int64_t(image.width()) * image.height());
    }
    // A key pressed and let go in the widget that has the focus.
    static void Tap(QWidget &target, int key)
    {
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease})
        {
            QKeyEvent event(type, key, Qt::NoModifier, 0, 0, 0, QString());
            QApplication::sendEvent(&target, &event);
        }
    }
    static void Focus(QWidget *widget)
    {
        widget->window()->activateWindow();
        widget->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
    }
};

TEST_F(DisplayPageWindowTest, ASchemeAFontAndAKeyChosenTogetherReachTheProgramAndTheNextStart)
{
    CViewPattern *view = Open(WriteSong("display.xm", {MOD_TYPE_XM, 16, true}));
    ASSERT_NE(view, nullptr);
    const std::int32_t smallRows = view->Geometry().rowHeight;
    const QRgb night = qRgb(0x10, 0x20, 0x60);
    EXPECT_EQ(Share(*view, night), 0.0);

    // A scheme the user saved earlier: a dark blue ground.
    AppSettings::Colors scheme;
    AppSettings::DefaultColourScheme(scheme);
    scheme[0] = 0x602010;  // stored as blue, green, red
    scheme[17] = 0xFF00FF; // the meters' low colour
    const auto meters = Frame().GetVuColours();
    std::string error;
    const zik::FilePath file = zik::FilePath::FromStdPath(Folder() / "night.zikcolor");
    ASSERT_TRUE(ColourSchemes::SaveFile(file, scheme, error)) << error;
    User().fileAnswers.push_back(FileDialogAnswer{{file.ToWide()}, 0});

    bool shown = false;
    OnNextModal<CSetupSheet>(
        [&](CSetupSheet &sheet)
        {
            sheet.Tabs()->setCurrentIndex(SetupPage::Display);
            auto *page = dynamic_cast<COptionsColors *>(sheet.Tabs()->currentWidget());
            shown = page != nullptr;
            if (!page)
                return sheet.reject();
            QTest::mouseClick(page->Control<QPushButton>(2387), Qt::LeftButton);
            QComboBox *fonts = page->Control<QComboBox>(1202);
            fonts->setCurrentIndex(fonts->findText(QStringLiteral("Built-in (large, x2)")));

            // File > New's first key becomes F12.
            sheet.Tabs()->setCurrentIndex(SetupPage::Keyboard);
            auto *keys = dynamic_cast<COptionsKeyboard *>(sheet.Tabs()->currentWidget());
            if (!keys || !keys->SelectCommand(kcFileNew))
            {
                ADD_FAILURE() << "no Keyboard page";
                return sheet.reject();
            }
            auto *field = keys->Control<CCustEdit>(2098);
            Focus(field);
            Tap(*field, Qt::Key_F12);
            EXPECT_EQ(keys->WorkingSet().FirstKeyText(kcFileNew), u"F12");

            EXPECT_TRUE(sheet.OkButton()->isEnabled());
            QTest::mouseClick(sheet.OkButton(), Qt::LeftButton);
            if (sheet.isVisible())
            {
                ADD_FAILURE() << "OK left the sheet open";
                sheet.reject();
            }
        });
    ASSERT_TRUE(Choose(MenuCommand::ViewOptions));
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(shown);
    EXPECT_EQ(SetupPage::LastActive(), SetupPage::Keyboard);

    // The view repaints once the options reach it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->Geometry().rowHeight != smallRows; }));
    EXPECT_EQ(view->Geometry().rowHeight, 2 * PatternFont::BuiltinLarge().rowHeight);
    EXPECT_GT(Share(*view, night), 0.2) << "the rows are painted on the scheme's ground";
    EXPECT_NE(Frame().GetVuColours(), meters) << "the meter images were made again";

    // The new key works in the pattern view at once.
    Focus(view);
    const std::size_t documents = DocumentSystem::Template().Documents().size();
    Tap(*view, Qt::Key_F12);
    QApplication::processEvents();
    EXPECT_EQ(DocumentSystem::Template().Documents().size(), documents + 1);

    Restart();
    EXPECT_EQ(Frame().GetSettings().m_Colors[0], 0x602010u);
    EXPECT_EQ(Frame().GetSettings().m_PatternFont.Get(), (FontSetting{u"@2", 1, 0}));
    IniFileSettingsBackend backend(App().GetPaths().m_SettingsFile);
    SettingsContainer ini(&backend);
    EXPECT_EQ(ini.Read<std::uint32_t>(u"Display", u"Color00", 0), 0x602010u);
    EXPECT_EQ(ini.Read<FontSetting>(u"Pattern Editor", u"Font", FontSetting{}), (FontSetting{u"@2", 1, 0}));
    // The bindings are kept in "Keybindings.zkb" beside the settings file.
    ASSERT_NE(InputHandler::Instance(), nullptr);
    EXPECT_EQ(InputHandler::Instance()->GetKeyCommands().FirstKeyText(kcFileNew), u"F12");
}

} // namespace
