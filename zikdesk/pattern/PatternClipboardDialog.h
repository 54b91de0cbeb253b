#pragma once

// The Clipboard Manager: a small tool window listing the pattern clipboard's slots. Clicking an entry makes it the
// current slot and puts its text on the system clipboard; an entry is renamed in place (double click or Enter);
// the count field sets how many slots there are. One window for the whole program, created when first shown.

#include <QDialog>
#include <QPoint>

class QListWidget;
class QListWidgetItem;
class QSpinBox;

class PatternClipboardDialog final : public QDialog
{
public:
    static PatternClipboardDialog &Instance();
    // Shows the window (creating it over `parent` on first use) at the place it was last closed.
    static void Show(QWidget *parent);
    // Shows it when it is closed, closes it when it is shown.
    static void Toggle(QWidget *parent);
    // Refills the list from the slots; the view and the order list call it after each copy.
    static void UpdateList();
    static bool IsShown();

    QListWidget *List() const { return m_List; }
    QSpinBox *CountField() const { return m_Count; }

protected:
    void reject() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    explicit PatternClipboardDialog(QWidget *parent);
    void Fill();
    void OnCountChanged(int count);
    void OnCurrentChanged(QListWidgetItem *item);
    void OnItemChanged(QListWidgetItem *item);

    QListWidget *m_List = nullptr;
    QSpinBox *m_Count = nullptr;
    bool m_Updating = false;
    QPoint m_Position{-1, -1};
};
