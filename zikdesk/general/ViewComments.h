#pragma once

// The comments view: the lower half of a document window's Comments page. A report of the song's samples or, on
// request, its instruments, one row per slot: names, sizes, formats, rates, users and files. The first column
// renames in place; the context menu copies every name; a double click (or the "Open item in editor" key) shows
// the item in its own page; the note keys of the comments context preview the selected row. The frame keeps the
// last list shown, so that the next comments view of that window starts with it.

#include "zikdesk/views/PaneFramework.h"

#include <QStringList>

#include <cstdint>

class CChildFrame;
class CModDoc;
class CSoundFile;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;

class CViewComments final : public CModScrollView
{
public:
    // The list modes, which are also the commands of the view's two buttons.
    static constexpr std::uint32_t kShowSamples = 1041;
    static constexpr std::uint32_t kShowInstruments = 1042;
    static constexpr std::uint32_t kReserved = 1043;
    static constexpr std::uint32_t kCopyNames = 43157;

    CViewComments();
    ~CViewComments() override;

    void OnInitialUpdate() override;
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    MsgParam OnKeyCommand(std::uint32_t command, std::uint32_t keyEvent) override;
    bool OnCommand(std::uint32_t command) override;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    void OnShowSamples() { SwitchList(kShowSamples); }
    void OnShowInstruments() { SwitchList(kShowInstruments); }
    // The names of every sample (or instrument slot) onto the clipboard, one per line.
    void OnCopyNames();
    // Shows the selected row's sample or instrument in its page.
    void OnDblClick();

    std::uint32_t ListMode() const { return m_ListMode; }
    QTreeWidget &List() const { return *m_List; }
    QAction &SamplesButton() const { return *m_SamplesButton; }
    QAction &InstrumentsButton() const { return *m_InstrumentsButton; }

    // The cells of one row, in the order of the mode's columns (no song logic in the widgets).
    static QStringList SampleRow(const CSoundFile &song, std::uint16_t sample);
    static QStringList InstrumentRow(const CSoundFile &song, std::uint16_t instrument);
    // The mode a first comments view of a song starts with.
    static std::uint32_t DefaultMode(const CSoundFile &song);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CModDoc *Doc() const;
    CChildFrame *Frame() const;
    void SwitchList(std::uint32_t mode);
    void UpdateButtonState();
    void InsertColumns();
    void FillRows(int count, bool samples);
    void OnItemChanged(QTreeWidgetItem *item, int column);
    void OnRightClick(const QPoint &pos);
    int SelectedRow() const;
    void SelectRow(int row);
    void StopPreview(bool fade);
    bool RouteKey(QKeyEvent &event);
    MsgParam OnMidiMsg(std::uint32_t message);

    CModControlBar *m_ToolBar = nullptr;
    QTreeWidget *m_List = nullptr;
    QAction *m_SamplesButton = nullptr;
    QAction *m_InstrumentsButton = nullptr;
    std::uint32_t m_ListMode = 0;
    std::uint32_t m_ColumnsMode = 0;
    std::uint32_t m_PreviewNote = 0;
    int m_PreviewInstrument = -1;
    int m_PreviewChannel = -1;
    // Set while the view writes the cells, whose change notifications are then no renames.
    bool m_Filling = false;
};
