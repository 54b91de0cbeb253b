/*
 * Checks the text, the title and the dialog that CSoundBankProperties makes from a SoundBank. One
 * bank is filled in two stages: first with a name alone, which shows that unset fields leave no
 * line, then with the remaining texts, which shows their order. The dialog is built from the full
 * bank last, so its title and text can be compared with what the static functions gave.
 */
#include "soundlib/banks/SoundBank.h"
#include "zikdesk/setup/SoundBankProperties.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace
{

TEST(SoundBankProperties, ShowsTheTypeAndTheInfoTextsThatAreSet)
{
    SoundBank bank;
    bank.kind = SoundBankKind::DLS;
    bank.path = u"/banks/gm.dls";
    bank.name = "General";
    EXPECT_EQ(CSoundBankProperties::BuildText(bank), u"Type:\tDownloadable Sound (DLS)\r\nName:\tGeneral");
    EXPECT_EQ(CSoundBankProperties::BuildTitle(bank), u"gm.dls - Sound Bank Information");

    bank.kind = SoundBankKind::SF2;
    bank.subject = "Pianos";
    bank.rights = "(c) us";
    bank.author = "me";
    bank.software = "ours";
    bank.comments = "line 1\r\nline 2";
    // The subject has no label and stands on a tabbed line under the name; the comments follow an
    // empty line.
    EXPECT_EQ(CSoundBankProperties::BuildText(bank),
              u"Type:\tSound Font (SF2)\r\nName:\tGeneral\r\n\tPianos\r\nCopyright:\t(c) us\r\nAuthor:\tme"
              u"\r\nSoftware:\tours\r\n\r\nComments:\r\nline 1\r\nline 2");

    // The dialog shows them read-only, grows from its first size and closes with "Close".
    CSoundBankProperties dialog(bank);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("gm.dls - Sound Bank Information"));
    auto *text = dialog.findChild<QPlainTextEdit *>(QStringLiteral("1101"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // toPlainText() ends lines with "\n" and not "\r\n", so one word is looked for instead of the
    // whole text.
    EXPECT_NE(text->toPlainText().indexOf(QStringLiteral("Pianos")), -1);
    auto *close = dialog.findChild<QPushButton *>(QStringLiteral("1"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->text(), QStringLiteral("Close"));
    dialog.show();
    const QSize first = dialog.size();
    EXPECT_EQ(dialog.minimumSize(), first);
    dialog.resize(first + QSize(100, 80));
    EXPECT_EQ(dialog.size(), first + QSize(100, 80));
    close->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
