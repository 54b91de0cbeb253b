/*
 * Decides what typing and pasting may put into a number edit, and converts between its text and
 * numbers. DecimalSupport makes the decisions from strings and selection positions alone; the
 * widget collects these, asks for a replacement text and inserts it over the selection. Typed
 * characters, the paste shortcut and the context menu's paste entry go through these rules. List
 * column set-up and the lookup of link targets stand apart from this.
 */
#include "zikdesk/controls/NumberEdit.h"

#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QTreeWidget>

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

DecimalSupport DecimalSupport::FromLocale()
{
    DecimalSupport support;
    const QLocale locale;
    support.separator = locale.decimalPoint().left(4);
    support.minus = locale.negativeSign().left(5);
    if (support.separator.isEmpty())
        support.separator = QStringLiteral(".");
    if (support.minus.isEmpty())
        support.minus = QStringLiteral("-");
    return support;
}

// An empty result is not permission: keyPressEvent then lets digits through and drops other
// characters, so a refused separator or minus ends there.
std::optional<QString> DecimalSupport::TypedReplacement(const QString &text, int selStart, int selEnd, QChar ch) const
{
    selStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
    selEnd = std::clamp(selEnd, selStart, static_cast<int>(text.size()));
    if (allowFractions && !separator.isEmpty() && (ch == separator[0] || ch == u'.'))
    {
        // Only the text that will remain counts. In "1,5" a new separator is accepted while the
        // comma is selected, since it gets replaced, and refused while the comma lies outside.
        const QString outside = text.left(selStart) + text.mid(selEnd);
        if (outside.contains(separator[0]))
            return std::nullopt;
        return separator;
    }
    if (allowNegative && !minus.isEmpty() && ch == minus[0])
    {
        // A minus goes only to the front. Over a selection starting at 0 it replaces what stood
        // there, an old minus included; with a bare cursor it is refused if one is already there.
        if (selStart == 0 && selEnd > selStart)
            return minus;
        if (selStart == 0 && selEnd == selStart && !text.startsWith(minus[0]))
            return minus;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> DecimalSupport::PasteReplacement(const QString &text, int selStart, int selEnd,
                                                        const QString &clip) const
{
    selStart = std::clamp(selStart, 0, static_cast<int>(text.size()));
    selEnd = std::clamp(selEnd, selStart, static_cast<int>(text.size()));
    const QString outside = text.left(selStart) + text.mid(selEnd);
    int separators = 0, minusSigns = 0;
    for (QChar c : outside)
    {
        if ((!separator.isEmpty() && c == separator[0]) || c == u'.')
            separators++;
        if (!minus.isEmpty() && c == minus[0])
            minusSigns++;
    }
    for (qsizetype i = 0; i < clip.size(); i++)
    {
        const QChar c = clip[i];
        if (allowNegative && !minus.isEmpty() && c == minus[0])
        {
            // The locale's sign may have several characters, so it has to match whole; the
            // selection must also start the text, with no minus counted so far.
            if (clip.mid(i, minus.size()) != minus || minusSigns > 0 || selStart != 0)
                return std::nullopt;
            minusSigns++;
            i += minus.size() - 1;
            continue;
        }
        if (allowFractions && ((!separator.isEmpty() && c == separator[0]) || c == u'.'))
        {
            // A "." passes in any locale and stays a "." in the pasted text, which GetDecimalValue
            // reads as well.
            const bool full = c == u'.' || clip.mid(i, separator.size()) == separator;
            if (!full || separators > 0)
                return std::nullopt;
            separators++;
            if (c != u'.')
                i += separator.size() - 1;
            continue;
        }
        // The first line break ends the clip unread beyond it: "12\r\n34" pastes "12". A clip
        // starting with a break gives an empty text, which just deletes the selection.
        if (c == u'\r' || c == u'\n')
            return clip.left(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    return clip;
}

bool DecimalSupport::GetDecimalValue(const QString &input, double &value) const
{
    QString text = input.left(CNumberEdit::MaxLength);
    if (!separator.isEmpty() && separator != QStringLiteral("."))
    {
        const qsizetype at = text.indexOf(separator[0]);
        if (at >= 0)
            text[at] = u'.';
    }
    // Some locales write a minus other than the ASCII hyphen, which the stream would not take as a
    // sign.
    if (!minus.isEmpty() && text.startsWith(minus[0]))
        text[0] = u'-';
    value = 0.0;
    if (text.isEmpty())
        return true;
    // The classic notation, whatever the program's locale.
    const std::string narrow = text.toStdString();
    std::istringstream in(narrow);
    in.imbue(std::locale::classic());
    double parsed = 0.0;
    in >> parsed;
    if (in.fail())
    {
        value = 0.0;
        return false;
    }
    value = parsed;
    // A number read up to the last character sets eof. With "12 " reading stops at position 2 of
    // 3, so the result is false while value holds 12.
    return in.eof() || in.tellg() == static_cast<std::streampos>(narrow.size());
}

QString DecimalSupport::DecimalText(const QString &digits, int point, bool negative) const
{
    QString text;
    if (negative)
        text += minus;
    // With "." as separator, digits "12500" and point 1 give "1.2500", trimmed to "1.25"; digits
    // "5" and point -2 give "0.005".
    if (point > 0)
        text += digits.left(point);
    else
        text += u'0';
    const qsizetype separatorAt = text.size();
    text += separator;
    if (point < 0)
        text += QString(-point, u'0');
    text += digits.mid(std::max(point, 0));
    text = text.left(CNumberEdit::MaxLength);
    // Trailing zeros and a bare separator go.
    qsizetype lastNonZero = -1;
    for (qsizetype i = separatorAt + separator.size(); i < text.size(); i++)
    {
        if (text[i] != u'0')
            lastNonZero = i;
    }
    return lastNonZero >= 0 ? text.left(lastNonZero + 1) : text.left(separatorAt);
}

QString DecimalSupport::TempoText(double tempo) const
{
    // Fixed point with four digits: the digits without the point, and where the point goes.
    const double value = tempo * 0.0001;
    char buffer[400];
    std::snprintf(buffer, sizeof(buffer), "%.0f", std::round(std::abs(value) * 10000.0));
    QString digits = QString::fromLatin1(buffer);
    if (digits == QStringLiteral("0"))
        digits = QStringLiteral("0000");
    // At least four digits keep point from going negative: tempo 50 gives "0050" with point 0,
    // shown as "0.005", and 1255000 gives point 3, shown as "125.5".
    while (digits.size() < 4)
        digits.prepend(u'0');
    const int point = static_cast<int>(digits.size()) - 4;
    // A negative tempo that rounds to zero loses its sign, so "-0" never appears.
    return DecimalText(digits, point, value < 0 && std::round(std::abs(value) * 10000.0) != 0);
}

CNumberEdit::CNumberEdit(QWidget *parent) : QLineEdit(parent), m_Decimal(DecimalSupport::FromLocale())
{
    setMaxLength(MaxLength);
}

void CNumberEdit::SetDecimalText(const QString &digits, int point, bool negative)
{
    setText(m_Decimal.DecimalText(digits, point, negative));
}

void CNumberEdit::SetTempoValue(double tempo)
{
    setText(m_Decimal.TempoText(tempo));
}

void CNumberEdit::ReplaceSelection(const QString &replacement)
{
    // insert replaces the selection, respects the maximum length and can be undone, whereas
    // setText would clear the undo history.
    insert(replacement);
}

void CNumberEdit::Paste()
{
    const QString clip = QApplication::clipboard() ? QApplication::clipboard()->text() : QString();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
    if (const auto replacement = m_Decimal.PasteReplacement(text(), start, end, clip))
        ReplaceSelection(*replacement);
    // A refused paste is dropped: the edit takes digits only.
}

void CNumberEdit::keyPressEvent(QKeyEvent *event)
{
    // This check has to come first: handed on, the shortcut would run the base class's own paste,
    // which bypasses these rules.
    if (event->matches(QKeySequence::Paste))
    {
        Paste();
        event->accept();
        return;
    }
    const QString typed = event->text();
    if (typed.size() != 1 || !typed[0].isPrint() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
    {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
    if (const auto replacement = m_Decimal.TypedReplacement(text(), start, end, typed[0]))
    {
        ReplaceSelection(*replacement);
        event->accept();
        return;
    }
    if (typed[0].isDigit())
        QLineEdit::keyPressEvent(event);
    else
        event->ignore();
}

void CNumberEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createStandardContextMenu();
    for (QAction *action : menu->actions())
    {
        if (action->objectName() == QStringLiteral("edit-paste"))
        {
            // Without this the entry's standard paste would still run beside the checked one.
            action->disconnect();
            QObject::connect(action, &QAction::triggered, this, [this] { Paste(); });
        }
    }
    menu->exec(event->globalPos());
    delete menu;
}

namespace CListCtrlEx
{
void InsertColumns(QTreeWidget &list, const std::vector<ListColumn> &columns)
{
    list.setColumnCount(static_cast<int>(columns.size()));
    QTreeWidgetItem *header = list.headerItem();
    const int dpi = ViewsHost::DpiX(&list);
    for (int i = 0; i < static_cast<int>(columns.size()); i++)
    {
        const ListColumn &column = columns[static_cast<std::size_t>(i)];
        header->setText(i, column.title);
        header->setTextAlignment(i, column.format);
        // A width of 100 becomes 150 pixels at 144 dpi. Fitting to the contents measures the rows
        // present now, so a list filled later does not follow. The titles are set first because
        // the fitted widths depend on them.
        if (column.width >= 0)
            list.setColumnWidth(i, static_cast<int>(std::lround(column.width * dpi / 96.0)));
        else if (column.width == -1)
            list.resizeColumnToContents(i);
        else
            list.setColumnWidth(i, list.header()->sectionSizeHint(i));
    }
}
} // namespace CListCtrlEx

QString ShellLinkResolver::Resolve(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return {};
    const QString target = info.symLinkTarget();
    // A link whose target no longer exists gives the same empty answer as a path that is no link.
    return QFileInfo(target).exists() ? target : QString();
}
