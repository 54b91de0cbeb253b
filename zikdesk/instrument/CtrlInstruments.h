#pragma once

// The instrument pane: the controls above the instrument view on the "Instruments" page of a document window.
// It shows the current instrument's general settings through InstrumentPaneModel, which does every edit, and
// holds the note map window. The pane fills its controls from the model between LockControls and UnlockControls,
// so that its own handlers stay quiet; only user signals (textEdited, activated, clicked, slider moves) are
// connected.

#include "common/FilePath.h"
#include "zikdesk/instrument/InstrumentPaneModel.h"
#include "zikdesk/instrument/NoteMapWnd.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "zikdesk/views/PaneFramework.h"

#include <QLineEdit>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class QAction;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;

class CCtrlInstruments final : public CModControlDlg, public INoteMapOwner
{
public:
    CCtrlInstruments(CModControlView &parent, IViewDocument &document);
    ~CCtrlInstruments() override;

    bool OnInitDialog() override;
    Setting<std::int32_t> *GetSplitPosRef() override;
    void RecalcLayout() override {}
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    const char *GetAssociatedViewClass() override { return ViewClass::Instrument; }
    MsgParam OnModCtrlMsg(std::uint32_t code, MsgParam param) override;
    void OnActivatePage(MsgParam param) override;
    void OnDeactivatePage() override;
    bool GetToolTipText(std::uint32_t id, zik::ustring &text) override;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    // Makes n current (refreshing the pane) and tells the note map and the view; false for a number outside
    // 1..instrument count.
    bool SetCurrentInstrument(INSTRUMENTINDEX n, bool updateNumberEdit = true);
    INSTRUMENTINDEX GetCurrentInstrument() const { return m_Model.Current(); }
    InstrumentPaneModel &Model() { return m_Model; }
    CNoteMapWnd &NoteMap() const { return *m_NoteMap; }

    // A new instrument becomes current (a copy of the current one with `duplicate`).
    bool InsertInstrument(bool duplicate);
    // A toolbar, button or menu command of the pane; false when it is not one.
    bool OnCommand(std::uint32_t id);

    // ---- Files (CtrlInstrumentsFiles.cpp).
    // The import dialog: the chosen files go into the current instrument and the ones after it.
    void OnImport();
    void OpenInstruments(const std::vector<zik::FilePath> &files);
    bool OpenInstrument(const zik::FilePath &path);
    void SaveInstrument(bool all);

    // ---- Plug-in, MIDI and tuning settings (CtrlInstrumentsPlugin.cpp).
    // Refills the plug-in list and selects the instrument's plug-in.
    void UpdatePluginList();
    // The plug-in list's choice: stored, and an empty slot picked from the opened list gets a plug-in chosen.
    void OnPluginSelected();
    // Selects the instrument's tuning; one the song does not hold is reported and reset.
    void UpdateTuningSelection();
    QPushButton &PluginEditorButton() const { return *m_PluginEditor; }

    // INoteMapOwner
    void PostPaneCommand(std::uint32_t command) override;
    void NoteMapChanged(INSTRUMENTINDEX instrument) override;
    void EditSample(SAMPLEINDEX sample) override;
    bool PrepareUndo(INSTRUMENTINDEX instrument, const char *description) override;

    // Controls, as the tests drive them.
    QLineEdit &Edit(std::uint32_t id) const { return *m_Edits.at(id); }
    CPaneSpinButton &Spin(std::uint32_t id) const { return *m_Spins.at(id); }
    QComboBox &Combo(std::uint32_t id) const { return *m_Combos.at(id); }
    QCheckBox &Check(std::uint32_t id) const { return *m_Checks.at(id); }
    QSlider &Slider(std::uint32_t id) const { return *m_Sliders.at(id); }
    QLabel &FilterLabel() const { return *m_FilterText; }
    QAction *ToolbarAction(std::uint32_t id) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The mouse's back and forward buttons step through the instruments.
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void BuildControls();
    QLineEdit *AddEdit(std::uint32_t id, QWidget *parent);
    CPaneSpinButton *AddSpin(std::uint32_t id, std::uint32_t editId, QWidget *parent);
    QComboBox *AddCombo(std::uint32_t id, QWidget *parent);
    QCheckBox *AddCheck(std::uint32_t id, const QString &text, QWidget *parent);
    QSlider *AddSlider(std::uint32_t id, int low, int high, QWidget *parent);
    void ApplyLayout();
    void FillFromInstrument();
    void EnableControls();
    void OnEditChanged(std::uint32_t id);
    void OnComboActivated(std::uint32_t id);
    void UpdateTuningList();
    void OnTuningChosen(int index);
    void BuildPluginControls(QWidget &parent, QBoxLayout &layout);
    void ApplyPluginLayout();
    void FillPluginControls();
    bool OnPluginEditChanged(std::uint32_t id);
    bool OnPluginComboActivated(std::uint32_t id);
    void OnVelocityClicked();
    void OnMidiProgramLeft();
    void OnPluginEditor();
    void OnLoopTempoClicked();
    void OnLockTempoLeft();
    void OnCheckClicked(std::uint32_t id);
    void OnSliderMoved(std::uint32_t id, int position);
    void OnSliderReleased();
    void OnNumberChanged();
    void OnFadeOutLeft();
    void StepInstrument(int direction, bool focusView);
    void PlayInstrument();
    void EditSampleMap();
    MsgParam CopyFromSong(MsgParam param);
    bool RouteKey(QObject *watched, QKeyEvent &event);
    bool OnKeyCommand(std::uint32_t command);
    void FillDropDown(std::uint32_t id, QMenu &menu);
    void ActivateView() { SendViewMessage(2); }
    CChildFrame *OwnFrame() const;
    int EditValue(std::uint32_t id) const;
    void SetEditText(std::uint32_t id, const QString &text);
    bool ShiftHeld() const;

    std::unique_ptr<IInstrumentEditHost> m_Host;
    InstrumentPaneModel m_Model;
    CModControlBar *m_ToolBar = nullptr;
    CNoteMapWnd *m_NoteMap = nullptr;
    std::map<std::uint32_t, QAction *> m_Actions;
    std::map<std::uint32_t, QLineEdit *> m_Edits;
    std::map<std::uint32_t, CPaneSpinButton *> m_Spins;
    std::map<std::uint32_t, QComboBox *> m_Combos;
    std::map<std::uint32_t, QCheckBox *> m_Checks;
    std::map<std::uint32_t, QSlider *> m_Sliders;
    QLabel *m_FilterText = nullptr;
    // The tuning the pitch/pan centre list was built for.
    const void *m_CentreTuning = nullptr;
    bool m_CentreListBuilt = false;
    QPushButton *m_PluginEditor = nullptr;
    // Set when the plug-in list drops down, read and cleared by the next choice.
    bool m_PluginListOpened = false;
    bool m_Initialised = false;
};
