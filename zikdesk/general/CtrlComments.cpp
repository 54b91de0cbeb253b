/*
 * Shows the song message in one text edit and writes each edit straight back to the song.
 * UpdateView carries the message from song to edit, and OnTextChanged carries it from edit to song
 * and then tells the other views. Two flags keep these paths apart: edits count only once
 * OnInitDialog has finished, and not while a refresh is filling the edit. The font is cached for
 * the whole program, and the edit's width follows from its average character width and the
 * format's line length.
 */
#include "zikdesk/general/CtrlComments.h"

#include "common/Charset.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/doc/ModDoc.h"
#include "zikdesk/general/GeneralRules.h"
#include "zikdesk/views/ViewsHost.h"

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QVBoxLayout>

namespace
{

// The cached font together with the setting it was made from. While made is false the key means
// nothing.
struct SharedFontState
{
    FontSetting key{u"", 120, 0};
    QFont font;
    bool made = false;
};

SharedFontState &FontState()
{
    static SharedFontState state;
    return state;
}

// Without settings the font is Courier New at 120, which SharedFont turns into 12 points.
FontSetting CurrentFontSetting()
{
    if (const AppSettings *settings = ViewsHost::Settings())
        return settings->m_CommentsFont.Get();
    return FontSetting{u"Courier New", 120, 0};
}

} // namespace

void CCommentsEdit::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Tab in a writable edit becomes spaces; at column 6, for example, it inserts
    // two.
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::NoModifier && !isReadOnly())
    {
        QTextCursor cursor = textCursor();
        const int column = cursor.positionInBlock();
        cursor.insertText(QString(general::TabSpaces(column), QLatin1Char(' ')));
        // textCursor() returned a copy, so the moved cursor has to be handed back to the edit.
        setTextCursor(cursor);
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Rebuilds the font only when name, size or flags differ from the cached key. The reference stays
// valid, but its content changes with the setting.
const QFont &CCtrlComments::SharedFont()
{
    SharedFontState &state = FontState();
    const FontSetting wanted = CurrentFontSetting();
    if (!state.made || wanted.name != state.key.name || wanted.size != state.key.size ||
        wanted.flags != state.key.flags)
    {
        QFont font(QString::fromStdU16String(wanted.name));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
        // Sizes are tenths of a point. The lower bound of 1 keeps the size positive, as Qt
        // requires.
        font.setPointSizeF(std::max(1, wanted.size) / 10.0);
        font.setBold((wanted.flags & FontSetting::Bold) != 0);
        font.setItalic((wanted.flags & FontSetting::Italic) != 0);
        state.font = font;
        state.key = wanted;
        state.made = true;
    }
    return state.font;
}

CCtrlComments::CCtrlComments(CModControlView &parent, IViewDocument &document) : CModControlDlg(parent, document)
{
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Song Message:"), this));
    m_Edit = new CCommentsEdit(this);
    m_Edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_Edit->setTabChangesFocus(false);
    SetControlId(*m_Edit, 2004);
    // The left alignment stops the layout from stretching the edit sideways, so its width comes
    // from the limits that RecalcLayout sets.
    layout->addWidget(m_Edit, 1, Qt::AlignLeft);
    connect(m_Edit, &QPlainTextEdit::textChanged, this, [this] { OnTextChanged(); });
}

bool CCtrlComments::OnInitDialog()
{
    CModControlDlg::OnInitDialog();
    const int margin = ViewsHost::ScaleFrom96(4, m_nDPIx);
    m_Edit->document()->setDocumentMargin(margin);
    // ModType is included so that this first fill also sets the read-only state. m_Initialised is
    // still false, so the fill is not stored as an edit.
    UpdateView(UpdateHint(UpdateHint::Category::Comments, 0, UpdateHint::ModType | UpdateHint::CommentText), nullptr);
    m_Edit->setFocus();
    m_Initialised = true;
    return true;
}

Setting<std::int32_t> *CCtrlComments::GetSplitPosRef()
{
    AppSettings *settings = ViewsHost::Settings();
    return settings ? &settings->m_MDICommentsHeight : nullptr;
}

void CCtrlComments::RecalcLayout()
{
    const int lineLength = m_SndFile.GetModSpecifications().songMessageLineLength;
    if (lineLength > 0)
    {
        const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_Edit);
        const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_Edit);
        m_Edit->setMaximumWidth(lineLength * m_CharWidth + 2 * frame + scroll + ViewsHost::ScaleFrom96(7, m_nDPIx));
    }
    else
    {
        m_Edit->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    // The maximum must be set first, as it caps the minimum. A 500 pixel pane asks for 488, or for
    // the maximum if that is smaller.
    m_Edit->setMinimumWidth(std::min(m_Edit->maximumWidth(), std::max(0, width() - 12)));
}

void CCtrlComments::UpdateView(UpdateHint hint, const void *hintSource)
{
    if (hintSource == this)
        return;
    const std::uint32_t type = hint.TypeFor(UpdateHint::Category::Comments);
    if (!(type & (UpdateHint::ModType | UpdateHint::Options | UpdateHint::CommentText)) || m_Refreshing)
        return;
    m_Refreshing = true;
    // The order matters: the font gives the character width, and RecalcLayout uses that width.
    m_Edit->setFont(SharedFont());
    m_CharWidth = std::max(1, QFontMetrics(m_Edit->font()).averageCharWidth());
    RecalcLayout();
    const std::string text = general::CommentDisplayText(m_SndFile.m_SongMessage.ExportText(SongMessage::leLF));
    const QString shown = QString::fromStdU16String(zik::DecodeLocale(text));
    // Setting the text resets the cursor and the undo history, so equal text is left alone.
    if (shown != m_Edit->toPlainText())
        m_Edit->setPlainText(shown);
    if (type & UpdateHint::ModType)
        m_Edit->setReadOnly(!m_SndFile.GetModSpecifications().hasComments);
    m_Refreshing = false;
}

void CCtrlComments::OnActivatePage(MsgParam)
{
    if (CModDoc *doc = m_ModDoc.GetModDoc())
        doc->SetFollowWnd(static_cast<QWidget *>(this));
}

void CCtrlComments::OnTextChanged()
{
    if (!m_Initialised || m_Refreshing || m_Edit->isReadOnly())
        return;
    const std::string text = zik::EncodeLocale(m_Edit->toPlainText().toStdU16String());
    if (!m_SndFile.m_SongMessage.SetText(text, SongMessage::leLF))
        return;
    if (CModDoc *doc = m_ModDoc.GetModDoc())
    {
        doc->SetModified();
        // Passing this as the source makes the pane's own UpdateView return at once, which leaves
        // the cursor where the user is typing.
        doc->UpdateAllViews(nullptr, UpdateHint(UpdateHint::Category::Comments, 0, UpdateHint::CommentText), this);
    }
}
