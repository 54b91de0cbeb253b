/*
 * Keeps a modal window up while a job runs and lets the user ask it to stop. Showing the window
 * queues Run; Stop, Escape and the close button merely set m_abort, which the job has to check. A
 * base for resizable dialogs and a helper that pumps events stand beside it.
 */
#include "zikdesk/dialogs/ProgressDialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CProgressDialog::CProgressDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Saving File"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    m_Text = new QLabel(QStringLiteral("Writing file..."), this);
    m_Bar = new QProgressBar(this);
    // An empty range makes the bar show a busy state until SetRange gives a real one.
    m_Bar->setRange(0, 0);
    m_Bar->setTextVisible(false);
    m_Stop = new QPushButton(QStringLiteral("Stop"), this);
    m_Stop->setAutoDefault(false);
    layout->addWidget(m_Text);
    layout->addWidget(m_Bar);
    layout->addWidget(m_Stop, 0, Qt::AlignRight);
    QObject::connect(m_Stop, &QPushButton::clicked, this, [this] { reject(); });
}

CProgressDialog::~CProgressDialog()
{
    // reject and closeEvent leave the window open, so a dialog destroyed while visible is ended
    // here.
    if (isVisible())
        done(QDialog::Rejected);
}

void CProgressDialog::SetRange(std::uint64_t, std::uint64_t maximum)
{
    m_min = 0;
    m_max = maximum;
    m_shift = 0;
    // The bar counts in int, so larger sizes are halved until they fit: 5000000000 needs a shift
    // of 2 and gives 1250000000. SetProgress uses the same shift to stay in scale.
    while ((maximum >> m_shift) > 0x7FFFFFFFu)
        m_shift++;
    m_Bar->setRange(0, static_cast<int>(maximum >> m_shift));
}

void CProgressDialog::SetProgress(std::uint64_t position)
{
    // Positions beyond the range are the bar's to clamp.
    const std::uint64_t shifted = position >> m_shift;
    m_Bar->setValue(static_cast<int>(std::min<std::uint64_t>(shifted, 0x7FFFFFFFu)));
}

void CProgressDialog::SetText(const QString &text)
{
    m_Text->setText(text);
}

void CProgressDialog::reject()
{
    // The base class is not called, as that would close the window while the job is still running.
    m_abort = true;
}

void CProgressDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window can be shown more than once, but the job must start only once.
    if (m_Started)
        return;
    m_Started = true;
    // The work starts from the modal loop, once the window is up.
    QMetaObject::invokeMethod(this, [this] { Run(); }, Qt::QueuedConnection);
}

void CProgressDialog::closeEvent(QCloseEvent *event)
{
    m_abort = true;
    event->ignore();
}

ResizableDialog::ResizableDialog(QWidget *parent) : QDialog(parent)
{
    setSizeGripEnabled(true);
}

void ResizableDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!m_MinimumRecorded)
    {
        m_MinimumRecorded = true;
        // The size at first showing becomes the minimum, so the user can enlarge the dialog but
        // not shrink it below that.
        setMinimumSize(size());
    }
}

namespace Util
{
void DispatchPendingMessages()
{
    // Handlers run inside this call, so a caller must expect state such as m_abort to change
    // across it.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
} // namespace Util
