#pragma once

// The modal window behind every long operation: the operation starts once the window is shown, runs on the GUI
// thread, pumps the event queue between its steps and polls the abort flag that "Stop" and Escape set. The window
// never closes by itself; the operation ends it.

#include <QDialog>

#include <cstdint>

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDialog : public QDialog
{
public:
    explicit CProgressDialog(QWidget *parent = nullptr);
    ~CProgressDialog() override;

    // The work itself; it ends the dialog with done(Accepted) or done(Rejected).
    virtual void Run() = 0;

    // The range always starts at 0; a maximum beyond the bar's 31 bits is shifted down until it fits.
    void SetRange(std::uint64_t minimum, std::uint64_t maximum);
    void SetProgress(std::uint64_t position);
    void SetText(const QString &text);

    bool IsAborted() const { return m_abort; }
    unsigned GetShift() const { return m_shift; }
    QProgressBar &GetProgressBar() const { return *m_Bar; }
    QPushButton &GetStopButton() const { return *m_Stop; }

    // Stop and Escape ask the operation to end; the window stays.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

    std::uint64_t m_min = 0, m_max = 0;
    unsigned m_shift = 0;
    bool m_abort = false;

private:
    QLabel *m_Text;
    QProgressBar *m_Bar;
    QPushButton *m_Stop;
    bool m_Started = false;
};

// A dialog that can grow but never become smaller than it first showed.
class ResizableDialog : public QDialog
{
public:
    explicit ResizableDialog(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_MinimumRecorded = false;
};

namespace Util
{
// Delivers what waits in the GUI thread's queue, so that windows repaint and "Stop" works between steps.
void DispatchPendingMessages();
} // namespace Util
