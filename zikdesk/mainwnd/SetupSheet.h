#pragma once

// The setup sheet: the program's options, one tab per page, in a fixed order whose indices the help topics and
// the callers that open a given page rely on. Pages that are not built yet show a placeholder; a page registers
// its factory when it exists. The index of the page last shown lives for the process.

#include <QDialog>

#include <functional>

class QTabWidget;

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
// No Wine page: the program runs natively.
inline constexpr int Count = 11;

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
};

class CSetupSheet final : public QDialog
{
public:
    // Starts on the page last shown.
    explicit CSetupSheet(QWidget *parent = nullptr);
    ~CSetupSheet() override;

    QTabWidget *Tabs() const { return m_Tabs; }
    // Stores the choices of every page, then closes.
    void accept() override;

private:
    QTabWidget *m_Tabs = nullptr;
};
