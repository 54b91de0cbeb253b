#pragma once

// The tree bar: a dock beside the document area holding the two module trees, one above the other, split by a
// bar the user drags. The share of the height the upper tree gets (0..256) and the bar's width (at 96 dpi) are
// kept in the settings. The upper tree is the module tree, the lower one the library tree.

#include <QDockWidget>

class AppSettings;
class CModTree;
class QSplitter;

class CModTreeBar final : public QDockWidget
{
public:
    // The gap between the trees, in pixels.
    static constexpr int SplitterWidth = 3;

    CModTreeBar(AppSettings &settings, QWidget *parent = nullptr);
    ~CModTreeBar() override;

    // Re-reads the split ratio and places the trees.
    void OnOptionsChanged();
    void RecalcLayout();

    // The upper tree's height for a ratio, and the ratio a splitter position gives, in a client of that height.
    static int UpperHeight(int ratio, int clientHeight);
    static int RatioFromPosition(int position, int clientHeight);
    // The splitter was dragged to `position` (the upper tree's new height): the ratio is stored.
    void OnSplitterMoved(int position);

    QSplitter *Splitter() const { return m_Splitter; }
    QWidget *UpperTree() const;
    QWidget *LowerTree() const;
    CModTree *ModuleTree() const { return m_Upper; }
    CModTree *LibraryTree() const { return m_Lower; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int Dpi() const;

    AppSettings &m_Settings;
    QSplitter *m_Splitter = nullptr;
    CModTree *m_Upper = nullptr;
    CModTree *m_Lower = nullptr;
    bool m_Placing = false;
};
