#pragma once

// The general view: the lower half of a document window's General page. Its upper part shows the song's pattern
// channels four at a time, a tab per page, and edits their initial settings; its lower part, the "Plugins" group,
// edits one of the song's 250 mix plug-in slots at a time (ViewGlobalsPlugins.cpp, its rules in
// ViewGlobalsSlots.h).

#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CPaneSpinButton;
class CModDoc;
class IMixPlugin;
struct MixPluginSlot;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabBar;

class CViewGlobals final : public CModScrollView
{
public:
    static constexpr int kBlocks = 4;
    static constexpr std::uint32_t kNoPage = 0xFFFF;

    CViewGlobals();
    ~CViewGlobals() override;

    void OnInitialUpdate() override;
    void UpdateView(UpdateHint hint, const void *hintSource) override;
    MsgParam OnModViewMsg(std::uint32_t code, MsgParam param) override;
    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    // Whether a hint makes the view refill its channel blocks while `page` is shown.
    static bool HintConcernsPage(UpdateHint hint, std::uint32_t page);
    // The page tabs' labels for a channel count.
    static std::vector<QString> PageLabels(std::uint32_t channels);
    void PopulateChannelPlugins();

    struct Block
    {
        QGroupBox *group = nullptr;
        QLineEdit *name = nullptr;
        QLineEdit *volume = nullptr;
        CPaneSpinButton *volumeSpin = nullptr;
        QSlider *volumeSlider = nullptr;
        QLineEdit *pan = nullptr;
        CPaneSpinButton *panSpin = nullptr;
        QSlider *panSlider = nullptr;
        QCheckBox *mute = nullptr;
        QCheckBox *surround = nullptr;
        QComboBox *effect = nullptr;
    };
    const Block &GetBlock(int i) const { return m_Blocks[i]; }
    QTabBar &Tabs() const { return *m_Tabs; }
    std::uint32_t CurrentPage() const { return m_nActiveTab; }
    int LockCount() const { return m_nLockCount; }
    // The "Plugins" group.
    QGroupBox &PluginGroup() const { return *m_PluginGroup; }

    // ---- The plug-in slot area (ViewGlobalsPlugins.cpp).
    struct PluginControls
    {
        QPushButton *previous = nullptr, *next = nullptr, *select = nullptr, *editor = nullptr;
        QPushButton *move = nullptr, *clone = nullptr, *insert = nullptr, *load = nullptr, *save = nullptr;
        QComboBox *slot = nullptr, *preset = nullptr, *parameter = nullptr, *mixMode = nullptr, *output = nullptr;
        QLineEdit *name = nullptr, *value = nullptr;
        QLabel *io = nullptr, *gainText = nullptr, *dryWetText = nullptr;
        QSlider *parameterSlider = nullptr, *dryWet = nullptr;
        QCheckBox *master = nullptr, *bypass = nullptr, *expand = nullptr, *dryMix = nullptr;
        CPaneSpinButton *gain = nullptr;
    };
    const PluginControls &Plugins() const { return m_Plug; }
    std::uint8_t CurrentPlugin() const { return m_nCurrentPlugin; }
    std::int32_t CurrentParameter() const { return m_nCurrentParam; }
    // Moves a plug-in between slots and repairs every reference to it; true when it moved.
    bool MovePlug(std::uint8_t from, std::uint8_t to, bool adjustPatterns);
    void ShiftParameterControlPlugins(int delta, std::uint32_t first, std::uint32_t last);
    std::vector<std::uint8_t> BuildEmptySlotList() const;
    void OnParamChanged();
    void UpdateDryWetDisplay();
    void FillPluginProgramBox(std::int32_t first, std::int32_t last);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CModDoc *Doc() const;
    CChildFrame *Frame() const;
    void StoreState() const;
    CSoundFile *Song() const;
    CHANNELINDEX ChannelOf(int block) const { return static_cast<CHANNELINDEX>(m_nActiveTab * kBlocks + block); }
    void BuildForm();
    void UpdateTabs(CHANNELINDEX channels);
    void FillBlocks();
    void SendChannelHint(CHANNELINDEX channel, bool fromView);
    void Lock() { m_nLockCount++; }
    void PostUnlock();

    void OnMute(int block);
    void OnSurround(int block);
    void OnVolumeText(int block);
    void OnPanText(int block);
    void OnVolumeSlider(int block);
    void OnPanSlider(int block);
    void OnNameText(int block);
    void OnEffect(int block);

    void BuildPluginArea();
    void UpdatePluginArea(UpdateHint hint);
    void RefreshSlot();
    void FillOutputList();
    IMixPlugin *CurrentInstance() const;
    MixPluginSlot *CurrentSlot() const;
    // Marks the document modified when its format stores plug-ins, and sends the slot's data hint.
    void SlotChanged();
    void SelectSlot(int slot);
    void OnPluginNameText();
    void OnFlagClicked(std::uint8_t flag, bool on);
    void OnBypass(bool on);
    void OnMixMode();
    void OnGain(int position);
    void OnOutput();
    void OnParameterSlider(int position);
    void OnValueText();
    void OnValueFocus();
    void OnPreset();
    void OnDryWetSlider(int position);
    void OnSelectPlugin();
    void OnEditor();
    void OnLoadPreset();
    void OnSavePreset();
    void OnMoveOrClone(bool clone);
    void OnInsert();

    QScrollArea *m_Scroll = nullptr;
    QWidget *m_Form = nullptr;
    QTabBar *m_Tabs = nullptr;
    std::array<Block, kBlocks> m_Blocks{};
    QGroupBox *m_PluginGroup = nullptr;
    PluginControls m_Plug;
    int m_nLockCount = 1;
    std::int32_t m_nCurrentParam = 0;
    std::uint32_t m_nActiveTab = 0;
    std::uint8_t m_nCurrentPlugin = 0;
};
