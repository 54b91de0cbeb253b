#pragma once

// The sample pane: the controls above the sample view on the "Samples" page of a document window. It shows the
// current sample's properties and loops through SamplePaneModel, which does every edit; the pane only fills its
// controls from the model (between LockControls and UnlockControls, so that its own handlers stay quiet) and
// hands what the user types or picks to the model. Only user signals (textEdited, activated, clicked) are
// connected, so filling a control never counts as an edit.

#include "common/FilePath.h"
#include "soundlib/codec/SampleCodec.h"
#include "zikdesk/patternpane/PaneControls.h"
#include "soundlib/edit/SampleStretch.h"
#include "zikdesk/sample/SamplePaneModel.h"
#include "zikdesk/sample/SampleProcessor.h"
#include "zikdesk/views/PaneFramework.h"

#include <QLineEdit>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class CChildFrame;
class QAction;
class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;

class CCtrlSamples final : public CModControlDlg
{
public:
    // Controls and commands of the pane.
    enum Id : std::uint32_t
    {
        idPitchShiftButton = 1001,
        idRatioCalculator = 1002,
        idStretchRatio = 1106,
        idPitchShiftBox = 1204,
        idStretchQuality = 1205,
        idStretchFFT = 1206,
        idTimeStretchCheck = 1703,
        idStretchParameters = 2338,
        idQuickFade = 2433,
        idLoopStart = 1101,
        idLoopEnd = 1102,
        idSustainStart = 1103,
        idSustainEnd = 1104,
        idPitch = 1105,
        idDefaultVolume = 1107,
        idGlobalVolume = 1108,
        idPanning = 1109,
        idVibratoSweep = 1114,
        idVibratoDepth = 1115,
        idVibratoRate = 1116,
        idLoopType = 1201,
        idSustainType = 1202,
        idVibratoType = 1203,
        idInfo = 1305,
        idPitchLabel = 1307,
        idSetPan = 1701,
        idKeepOnDisk = 1702,
        idPlay = 2029,
        idName = 2034,
        idFileName = 2035,
        idNewSample = 2036,
        idImport = 2037,
        idSave = 2038,
        idSampleNumber = 2040,
        idNormalize = 2041,
        idAmplify = 2042,
        idResample = 2043,
        idReverse = 2044,
        idZoom = 2045,
        idTranspose = 2046,
        idSilence = 2054,
        idInvert = 2055,
        idSignUnsign = 2056,
        idSaveAll = 2059,
        idSaveOne = 2080,
        idStereoSeparation = 2335,
        idRemoveDC = 2343,
        idInitOPL = 2383,
        idCrossfade = 2434,
        idAutotune = 2437,
        idImportFormats = 2486,
        idImportRaw = 2487,
        idDuplicate = 2488,
        idNextSample = 32796,
        idPreviousSample = 32797,
    };

    CCtrlSamples(CModControlView &parent, IViewDocument &document);
    ~CCtrlSamples() override;

    bool OnInitDialog() override;
    Setting<std::int32_t> *GetSplitPosRef() override;
    void RecalcLayout() override {}
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    const char *GetAssociatedViewClass() override { return ViewClass::Sample; }
    MsgParam OnModCtrlMsg(std::uint32_t code, MsgParam param) override;
    void OnActivatePage(MsgParam param) override;
    void OnDeactivatePage() override;
    bool GetToolTipText(std::uint32_t id, zik::ustring &text) override;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    // Makes n current (refreshing the pane), sets the zoom (-1: the zoom box's) and tells the view; false for a
    // number outside 1..sample count.
    bool SetCurrentSample(SAMPLEINDEX n, int zoom = -1, bool updateNumberEdit = true);
    SAMPLEINDEX GetCurrentSample() const { return m_Model.Current(); }
    SamplePaneModel &Model() { return m_Model; }

    // A toolbar, button or menu command of the pane; false when it is not one.
    bool OnCommand(std::uint32_t id);
    // `shift` is the "all samples" variant of a button click; keys and requests run with it false.
    bool OnCommand(std::uint32_t id, bool shift);

    // ---- Files and slots (CtrlSamplesFiles.cpp). Flags: bit 0 the format readers, bit 1 raw data.
    // The first file goes into the current slot, each later one into a new slot once one was loaded; every file
    // that cannot be loaded says so.
    void OpenSamples(const std::vector<zik::FilePath> &files, unsigned flags);
    // True when the file was taken care of (loaded, given to the library, or the raw dialog cancelled).
    bool OpenSample(const zik::FilePath &path, unsigned flags);
    // A new slot becomes current (a copy of the current sample with `duplicate`); unless `offer` is false, the
    // shared answer (255 ask, 0 no, 1 yes) decides whether an instrument is made for it in songs with instruments.
    bool InsertSample(bool duplicate, std::uint8_t *answer = nullptr, bool offer = true);
    // The question of InsertSample, for a slot no instrument plays; the instrument made is named after the sample.
    void OfferInstrumentFor(SAMPLEINDEX slot, std::uint8_t *answer);
    void SaveSample(bool all);
    void InitializeOPL();
    // The import dialogs: 0 every format and raw data, 1 the formats only, 2 raw data only.
    void OnImport(int kind);
    // Smooths the loop seam through the crossfade dialog.
    void OnCrossfade();
    // Runs a modal dialog of the pane; true on OK. Tests answer the dialogs in its place.
    std::function<bool(QDialog &dialog)> m_RunDialog;
    bool RunDialog(QDialog &dialog);
    // Answers the raw format question in place of the dialog (tests); false is Cancel.
    std::function<bool(SampleCodec &format, bool &remember)> m_AskRawFormat;

    // While the view drags a loop marker, the point's field shows where it is; nullopt shows the sample's own
    // points again.
    void ShowLoopPoint(LoopPoint point, std::optional<std::uint32_t> frame);

    // The sample view's selection; until the view answers for itself, tests and the view set the source.
    std::function<SampleSelection()> m_SelectionSource;
    SampleSelection GetSelection() const;
    // Hands a new selection to the view (after a resampled or stretched range).
    std::function<void(const SampleSelection &)> m_SelectionSink;
    void SetSelection(std::uint32_t start, std::uint32_t end);

    // ---- Processing (CtrlSamplesProcessing.cpp).
    // The data commands of the second toolbar and the stretch box; false for other ids.
    bool OnProcessingCommand(std::uint32_t id, bool shift);
    void Normalize(bool all);
    void RemoveDCOffset(bool all);
    void OnAmplify();
    void OnQuickFade();
    void OnStereoSeparation();
    void OnAutotune();
    void OnResample();
    // Resamples to newRate (a progress window for long samples); beeps when nothing could be done.
    void Resample(std::uint32_t newRate, std::uint8_t mode);
    void OnPitchShiftTimeStretch();
    void OnRatioCalculator();
    // Asks for a number (the stereo separation); nullopt on Cancel. Tests answer in place of the input dialog.
    std::function<std::optional<double>(const zik::ustring &text, double minimum, double maximum, double value)>
        m_AskNumber;
    // Sees every progress window of the pane before it runs (tests press Stop from here).
    std::function<void(class CSampleWorkDlg &dialog)> m_OnWorkDialog;
    static double &StereoSeparationAmount();
    // [Sample Editor] "DefaultResampler": the filter of the resample keys and the dialog's first choice.
    static std::uint8_t DefaultResampler();
    // The document window the pane lives in (it keeps the view's state across page switches); null in tests
    // that build the pane alone.
    CChildFrame *OwnFrame() const;

    // Controls, as the tests drive them.
    QLineEdit &Edit(std::uint32_t id) const { return *m_Edits.at(id); }
    CPaneSpinButton &Spin(std::uint32_t id) const { return *m_Spins.at(id); }
    QComboBox &Combo(std::uint32_t id) const { return *m_Combos.at(id); }
    QCheckBox &Check(std::uint32_t id) const { return *m_Checks.at(id); }
    QLabel &InfoLabel() const { return *m_Info; }
    QLabel &PitchLabel() const { return *m_PitchLabel; }
    QAction *ToolbarAction(std::uint32_t id) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The mouse's back and forward buttons step through the samples.
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void BuildControls();
    QLineEdit *AddEdit(std::uint32_t id, QWidget *parent);
    CPaneSpinButton *AddSpin(std::uint32_t editId, QWidget *parent);
    QComboBox *AddCombo(std::uint32_t id, QWidget *parent);
    QCheckBox *AddCheck(std::uint32_t id, const QString &text, QWidget *parent);
    void ApplyLayout();
    void FillFromSample();
    void OnEditChanged(std::uint32_t id);
    void OnSpinStep(std::uint32_t spinOf, int position);
    void OnSampleNumberChanged();
    void OnComboActivated(std::uint32_t id);
    void OnCheckClicked(std::uint32_t id);
    // The pane's key commands; false for the others.
    bool OnKeyCommand(std::uint32_t command);
    // Keys typed while a control of the pane has the focus reach the key commands of the sample editor.
    bool RouteKey(QObject *watched, QKeyEvent &event);
    void StepTranspose(int delta);
    void ActivateView() { SendViewMessage(2); }
    int EditValue(std::uint32_t id) const;
    bool AskRawFormat(SampleCodec &format, bool &remember);
    void FillDropDown(std::uint32_t id, QMenu &menu);
    void BuildStretchBox(QGridLayout &grid, int column);
    void FillStretchBox();
    void RefreshAfterProcessing();
    // Runs the work in a progress window; false when it was stopped.
    bool RunWork(const QString &caption, const QString &textFormat,
                 const std::function<void(const SampleEdit::Progress &)> &work);
    void ReportStretchResult(SampleEdit::StretchResult result);
    void PlaySample();

    std::unique_ptr<ISampleEditHost> m_Host;
    SamplePaneModel m_Model;
    SampleProcessor m_Processor{m_Model};
    SampleEdit::StretchParameters m_StretchParameters;
    CModControlBar *m_ToolBar1 = nullptr, *m_ToolBar2 = nullptr;
    std::map<std::uint32_t, QAction *> m_Actions;
    std::map<std::uint32_t, QLineEdit *> m_Edits;
    std::map<std::uint32_t, CPaneSpinButton *> m_Spins; // by the edit they step
    std::map<std::uint32_t, QComboBox *> m_Combos;
    std::map<std::uint32_t, QCheckBox *> m_Checks;
    CPaneSpinButton *m_SampleSpin = nullptr;
    QLabel *m_Info = nullptr, *m_PitchLabel = nullptr;
    QPushButton *m_StretchButton = nullptr;
    bool m_Initialised = false;
    // The raw format of the last raw import, and whether it is taken again without asking.
    SampleCodec m_RawFormat{8, SampleCodec::Mono, SampleCodec::LittleEndian, SampleCodec::UnsignedPCM};
    bool m_ReuseRawFormat = false;
};
