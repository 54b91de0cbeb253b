/*
 * Shows the song's recorded sessions as text and can erase them. The constructor builds the
 * widgets and calls Fill, which reads the history straight from the document; no copy is kept, so
 * OnClear empties the document's list and calls Fill again. Durations stay in timer ticks until
 * they are shown.
 */
#include "zikdesk/songdlg/EditHistoryDlg.h"

#include "soundlib/Sndfile.h"
#include "zikdesk/doc/ModDoc.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>
#include <ctime>

namespace
{
// The history counts the DOS timer's ticks.
constexpr double TicksPerSecond = 18.2;

// Rounds to the nearest second: 65520 ticks are 3600 seconds, and 10 ticks (0.55 s) count as 1.
std::uint64_t TicksToSeconds(std::uint64_t ticks)
{
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(ticks) / TicksPerSecond));
}
} // namespace

CEditHistoryDlg::CEditHistoryDlg(CModDoc &document, QWidget *parent) : QDialog(parent), m_Document(document)
{
    setWindowTitle(tr("Module edit history"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    m_Text = new QPlainTextEdit(this);
    m_Text->setReadOnly(true);
    m_Text->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_Text, 1);
    m_Total = new QLabel(this);
    layout->addWidget(m_Total);
    auto *buttons = new QHBoxLayout;
    m_Clear = new QPushButton(tr("Clear"), this);
    buttons->addWidget(m_Clear);
    buttons->addStretch();
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->addWidget(box);
    layout->addLayout(buttons);
    resize(480, 300);
    setMinimumSize(320, 200);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_Clear, &QPushButton::clicked, this, [this] { OnClear(); });
    Fill();
}

QString CEditHistoryDlg::EntryText(const FileHistory &entry)
{
    QString date = tr("<unknown date>");
    // Days of the month start at 1, so a day of 0 means that no load date was recorded.
    if (entry.loadDate.tm_mday != 0)
    {
        char buffer[32] = {};
        // strftime returns 0 when the text does not fit the buffer; the placeholder then stays.
        if (std::strftime(buffer, sizeof(buffer), "%d %b %Y, %H:%M:%S", &entry.loadDate) > 0)
            date = QString::fromLocal8Bit(buffer);
    }
    // For 67795 ticks this is 3725 seconds, shown as "1h 02m 05s". Hours are not wrapped into
    // days.
    const std::uint64_t seconds = TicksToSeconds(entry.openTime);
    return tr("Loaded %1, open for %2h %3m %4s")
        .arg(date)
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void CEditHistoryDlg::Fill()
{
    const std::vector<FileHistory> &history = m_Document.GetSoundFile().m_FileHistory;
    if (history.empty())
    {
        m_Text->setPlainText(tr("No information available about the previous edit history of this module."));
    }
    else
    {
        QString text;
        std::uint64_t ticks = 0;
        for (const FileHistory &entry : history)
        {
            text += EntryText(entry) + QStringLiteral("\n");
            // Sums ticks, not rounded seconds, so rounding errors do not add up: three sessions of
            // 10 ticks give 30 ticks, or 2 seconds, not three times 1.
            ticks += entry.openTime;
        }
        m_Text->setPlainText(text);
        // If no session has a recorded duration, the total stays blank and the window keeps its
        // general title.
        if (ticks != 0)
        {
            const std::uint64_t seconds = TicksToSeconds(ticks);
            m_Total->setText(tr("Total edit time: %1h %2m %3s (%4 session%5)")
                                 .arg(seconds / 3600)
                                 .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                                 .arg(seconds % 60, 2, 10, QLatin1Char('0'))
                                 .arg(history.size())
                                 .arg(history.size() == 1 ? QString() : QStringLiteral("s")));
            setWindowTitle(tr("Edit History for %1").arg(QString::fromStdU16String(m_Document.GetTitle())));
        }
    }
    m_Clear->setEnabled(!history.empty());
}

void CEditHistoryDlg::OnClear()
{
    std::vector<FileHistory> &history = m_Document.GetSoundFile().m_FileHistory;
    // Nothing to erase, so the document is not marked as changed.
    if (history.empty())
        return;
    history.clear();
    m_Document.SetModified();
    // Must be done here, as Fill does not touch the total when the history is empty.
    m_Total->clear();
    Fill();
}
