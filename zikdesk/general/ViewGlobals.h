#pragma once

// The general view: the lower half of a document window's General page. Its upper part shows the song's pattern
// channels four at a time, a tab per page, and edits their initial settings; its lower part, the "Plugins" group,
// belongs to the plug-in slot editor, which fills the group through the slot-area hook.

#include "zikdesk/views/ChildFrm.h"
#include "zikdesk/views/PaneFramework.h"

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

class CPaneSpinButton;
class CModDoc;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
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
    // The "Plugins" group, for the plug-in slot editor.
    QGroupBox &PluginGroup() const { return *m_PluginGroup; }

    // The plug-in slot editor's part of the refresh and of the saved state; empty until it is there.
    static std::function<void(CViewGlobals &view, UpdateHint hint)> s_UpdatePluginArea;

protected:
    void resizeEvent(QResizeEvent *event) override;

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

    QScrollArea *m_Scroll = nullptr;
    QWidget *m_Form = nullptr;
    QTabBar *m_Tabs = nullptr;
    std::array<Block, kBlocks> m_Blocks{};
    QGroupBox *m_PluginGroup = nullptr;
    int m_nLockCount = 1;
    std::int32_t m_nCurrentParam = 0;
    std::uint32_t m_nActiveTab = 0;
    std::uint8_t m_nCurrentPlugin = 0;
};
