#pragma once

// The pattern pane: the control bar above the pattern view on the "Patterns" page of a document window. It holds
// the pattern toolbar, the active instrument, the edit step, the "Loop Pattern" and "Follow Song" switches, the
// pattern name, the sequence fields and the order list, and it is the pattern view's partner in the numbered
// request protocol: the view asks the pane (OnModCtrlMsg), the pane tells the view (SendViewMessage).

#include "zikdesk/patternpane/OrderList.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/views/PaneFramework.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

class CCtrlPatterns final : public CModControlDlg, public IOrderListOwner
{
public:
    // Controls and commands of the pane.
    enum Id : std::uint32_t
    {
        idNextOrder = 1001,
        idPrevOrder = 1002,
        idInstrument = 2002,
        idPlayPattern = 2025,
        idReplayPattern = 2026,
        idStop = 2027,
        idRecord = 2028,
        idInsertPattern = 2030,
        idEditStep = 2033,
        idSequenceNumber = 2057,
        idPatternName = 2066,
        idPlugin = 2201,
        idLoopPattern = 2255,
        idFollowSong = 2293,
        idSequenceName = 2389,
        idChannelManager = 202,
        idPlayRow = 32816,
        idPatternProperties = 32848,
        idVUMeters = 32850,
        idChordEditor = 32853,
        idMacroConfig = 32854,
        idExpandPattern = 32869,
        idShrinkPattern = 32870,
        idShowPlugins = 32921,
        idDetailLow = 32891,
        idDetailMedium = 32892,
        idDetailHigh = 32893,
        idOverflowPaste = 43221,
        idUndo = 57643,
    };
    // "PatternSetup" bits the pane reads.
    static constexpr std::uint32_t FollowSongOffByDefault = 0x80000;
    static constexpr std::uint32_t OverflowPaste = 0x8000000;

    CCtrlPatterns(CModControlView &parent, IViewDocument &document);
    ~CCtrlPatterns() override;

    bool OnInitDialog() override;
    Setting<std::int32_t> *GetSplitPosRef() override;
    void RecalcLayout() override;
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    const char *GetAssociatedViewClass() override;
    MsgParam OnModCtrlMsg(std::uint32_t code, MsgParam param) override;
    void OnActivatePage(MsgParam param) override;
    void OnDeactivatePage() override;
    bool GetToolTipText(std::uint32_t id, zik::ustring &text) override;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    // A toolbar, button or menu command of the pane; false when it is not one.
    bool OnCommand(std::uint32_t id);

    // IOrderListOwner.
    PaneDocument &Document() override { return m_Doc; }
    bool IsFollowSong() const override;
    MsgParam SendViewMessage(std::uint32_t code, MsgParam param = 0) override;
    MsgParam PaneRequest(std::uint32_t code, MsgParam param) override { return OnModCtrlMsg(code, param); }
    void PostPaneCommand(std::uint32_t command) override;
    void OnSequenceChanged() override;
    void ForwardKeyCommand(std::uint32_t command) override;
    void CopyOrders(OrderEdit::Range range, bool ordersOnly) override;
    void PrepareOrderUndo(const char *description) override;
    void SettleOrderUndo() override;

    // New pattern after (or at) the current order, copies of the selected orders' patterns after the selection,
    // and one pattern joining the selected orders' patterns in their place.
    void OnNewPattern();
    void OnDuplicatePatterns();
    void OnMergePatterns();

    // Takes the pattern commands that create patterns (new, duplicate, merge) in the pane's place when set.
    std::function<bool(CCtrlPatterns &pane, std::uint32_t command)> m_PatternCommands;

    // Controls, as the tests drive them.
    COrderList &GetOrderList() { return *m_OrderList; }
    QComboBox &InstrumentBox() { return *m_CbnInstrument; }
    CPatEdit &EditStepField() { return *m_EditSpacing; }
    CPatEdit &PatternNameField() { return *m_EditPatName; }
    CPatEdit &SequenceNumberField() { return *m_EditSequence; }
    QLineEdit &SequenceNameField() { return *m_EditSeqName; }
    CPaneSpinButton &InstrumentStepper() { return *m_SpinInstrument; }
    QCheckBox &LoopPatternBox() { return *m_LoopPattern; }
    QCheckBox &FollowSongBox() { return *m_FollowSong; }
    QAction *ToolbarAction(std::uint32_t id) const;
    std::uint16_t GetCurrentInstrument() const { return m_nInstrument; }
    std::int32_t GetDetailLevel() const { return m_nDetailLevel; }
    bool IsRecording() const { return m_bRecord; }

protected:
    void wheelEvent(QWheelEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    // The channel manager and Zxx buttons run the document's commands, enabled as the document says.
    static std::uint32_t DocumentCommandFor(std::uint32_t button);
    void UpdateDocumentButtons();
    void BuildControls();
    void FillInstrumentBox();
    void SetCurrentInstrument(std::uint16_t instrument);
    bool SelectInstrumentInBox(std::uint16_t instrument);
    void OnInstrumentChanged();
    void StepInstrument(int direction);
    void OnEditStepChanged();
    // The box's step to the view, as a new view needs it.
    void SendEditStep();
    CChildFrame *OwnFrame() const;
    void OnPatternNameChanged();
    void OnSequenceNumberChanged();
    void OnSequenceNameChanged();
    void UpdateSequenceFields(bool names, bool numbers);
    void UpdatePluginButton();
    void OnPluginButton();
    // The name of a sample (songs without instruments) or instrument, empty when there is none.
    QString ItemName(std::uint32_t item) const;
    void SetPatternLoop(MsgParam param);
    void SetRecord(bool record);
    void SetDetailLevel(std::int32_t level);
    void PlayCommand(MsgParam mode);
    void ActivateView() { SendViewMessage(2); }
    bool HasPatternNames() const;
    bool IsExtendedFormat() const;
    std::uint32_t PatternSetup() const;

    PaneDocument m_Doc;
    COrderList *m_OrderList = nullptr;
    QPushButton *m_BtnPrev = nullptr, *m_BtnNext = nullptr, *m_BtnPlugin = nullptr;
    QComboBox *m_CbnInstrument = nullptr;
    CPatEdit *m_EditSpacing = nullptr, *m_EditPatName = nullptr, *m_EditSequence = nullptr;
    QLineEdit *m_EditSeqName = nullptr;
    CPaneSpinButton *m_SpinInstrument = nullptr, *m_SpinSpacing = nullptr, *m_SpinSequence = nullptr;
    QCheckBox *m_LoopPattern = nullptr, *m_FollowSong = nullptr;
    QLabel *m_PatternNameLabel = nullptr, *m_SequenceLabel = nullptr;
    QGroupBox *m_SequenceGroup = nullptr;
    CModControlBar *m_ToolBar = nullptr;
    std::map<std::uint32_t, QAction *> m_Actions;
    std::uint16_t m_nInstrument = 0;
    std::int32_t m_nDetailLevel = 4;
    bool m_bRecord = false, m_bVUMeters = false, m_bPluginNames = true;
    // The instrument to select on the next activation (-1 none), as the control view remembers it.
    int m_RememberedInstrument = -1;
    // The page was left with the view's place kept in the frame: the next activation gives it back.
    bool m_RestoreViewState = false;
};
