#pragma once

// The setup sheet: the program's options, one tab per page, in a fixed order whose indices the help topics and
// the callers that open a given page rely on. Pages that are not built yet show a placeholder; a page registers
// its factory when it exists. The index of the page last shown lives for the process.
//
// A page is told when it becomes current and asked whether it may be left (it shows why not and keeps the
// focus); OK first asks the current page, then lets every page store its choices, and tells the main window that
// the options changed. Every 200 ms the pages get a tick (live device statistics).

#include <QDialog>

#include <functional>
#include <utility>
#include <vector>

class QPushButton;
class QTabWidget;
class QTimer;

namespace SetupPage
{
inline constexpr int General = 0;
inline constexpr int SoundCard = 1;
inline constexpr int Mixer = 2;
inline constexpr int DSP = 3;
inline constexpr int Samples = 4;
inline constexpr int Keyboard = 5;
inline constexpr int Display = 6;
inline constexpr int MIDI = 7;
inline constexpr int Paths = 8;
inline constexpr int Update = 9;
inline constexpr int Advanced = 10;
inline constexpr int Wine = 11; // shown only under Wine
inline constexpr int Count = 12;

// The caption of a page's tab.
const char *Caption(int page);

// The page last shown (0 until a page was shown); written as each page becomes current.
int LastActive();
void SetLastActive(int page);

// Makes a page's contents (null restores the placeholder).
using Factory = std::function<QWidget *(QWidget *parent)>;
void SetFactory(int page, Factory factory);
} // namespace SetupPage

// A page that stores its choices when the sheet is closed with OK.
class ISetupPage
{
public:
    virtual ~ISetupPage() = default;
    virtual void OnOK() = 0;
    // The page became the current one.
    virtual void OnSetActive() {}
    // May the page be left (for another page, or by OK)? A page that says no has told the user why.
    virtual bool OnKillActive() { return true; }
    // The sheet's 200 ms tick.
    virtual void OnSheetTimer() {}
};

class CSetupSheet final : public QDialog
{
public:
    // The options: every page, starting on the page last shown.
    explicit CSetupSheet(QWidget *parent = nullptr);
    // A sheet of its own pages only (the export's "Mixer Settings"), starting on the first.
    CSetupSheet(const QString &title, const std::vector<std::pair<QString, SetupPage::Factory>> &pages,
                QWidget *parent);
    ~CSetupSheet() override;

    QTabWidget *Tabs() const { return m_Tabs; }
    QPushButton *OkButton() const { return m_OK; }
    // The sheet a page belongs to; null for a page shown on its own.
    static CSetupSheet *Of(const QWidget *page);
    // Stores the choices of every page, then closes; nothing while the current page may not be left.
    void accept() override;
    // Keeps the size the user gave the options for the next time they open.
    void done(int result) override;

private:
    // The options open wide enough for their whole tab row, or at the larger size they had when last closed.
    void FitOptionsSize();
    void Build(const std::vector<std::pair<QString, QWidget *>> &pages, int first);
    void OnCurrentChanged(int index);
    ISetupPage *PageAt(int index) const;

    QTabWidget *m_Tabs = nullptr;
    QPushButton *m_OK = nullptr;
    QTimer *m_Timer = nullptr;
    int m_Current = -1;
    bool m_Options = false;
    bool m_Reverting = false;
};
