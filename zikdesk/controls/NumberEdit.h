#pragma once

// The edit control of every dialog that asks for a number: digits, plus the locale's decimal separator (a typed
// "." counts as one) and minus sign where the owner allows them. The typing and paste rules are plain functions of
// the text, the selection and the input, so that they can be checked without a window.

#include <QLineEdit>
#include <QString>

#include <optional>

class QTreeWidget;

struct DecimalSupport
{
    QString separator;
    QString minus;
    bool allowNegative = true;
    bool allowFractions = true;

    // The user locale's separator and minus sign.
    static DecimalSupport FromLocale();

    // What typing `ch` over the selection [selStart, selEnd) does: the text that replaces the selection, or
    // nothing when the edit's own handling (digits only) takes the character.
    std::optional<QString> TypedReplacement(const QString &text, int selStart, int selEnd, QChar ch) const;
    // What pasting `clip` does: the text that replaces the selection, or nothing when the paste is refused.
    std::optional<QString> PasteReplacement(const QString &text, int selStart, int selEnd, const QString &clip) const;

    // The text as a number: true when the whole text is one (an empty text is 0); otherwise the longest leading
    // part that is a number.
    bool GetDecimalValue(const QString &text, double &value) const;
    // Digits with the decimal point after `point` digits (negative: zeros in front), without trailing zeros.
    QString DecimalText(const QString &digits, int point, bool negative) const;
    // A tempo in 1/10000 units.
    QString TempoText(double tempo) const;
};

class CNumberEdit : public QLineEdit
{
public:
    explicit CNumberEdit(QWidget *parent = nullptr);

    void AllowNegative(bool allow) { m_Decimal.allowNegative = allow; }
    void AllowFractions(bool allow) { m_Decimal.allowFractions = allow; }
    DecimalSupport &Decimal() { return m_Decimal; }

    bool GetDecimalValue(double &value) const { return m_Decimal.GetDecimalValue(text(), value); }
    void SetDecimalText(const QString &digits, int point, bool negative);
    void SetTempoValue(double tempo);
    // Pastes the clipboard's text by the rules above.
    void Paste();

    static constexpr int MaxLength = 348;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void ReplaceSelection(const QString &replacement);
    DecimalSupport m_Decimal;
};

// A column of a list: its title, its width at 96 dpi (-1 fits the contents, -2 the title) and its alignment.
struct ListColumn
{
    QString title;
    int width;
    Qt::Alignment format = Qt::AlignLeft;
};

namespace CListCtrlEx
{
void InsertColumns(QTreeWidget &list, const std::vector<ListColumn> &columns);
}

// The target of a symbolic link (relative targets resolved against the link's folder); empty for anything that
// is not a link. Desktop shortcut files are not followed.
class ShellLinkResolver
{
public:
    static QString Resolve(const QString &path);
};
