#pragma once

// "Remove Channels": the user picks the channels to go, either exactly the surplus of a smaller channel count or
// freely as long as the format's minimum remains. Channels the document found unused come preselected; the
// dialog only chooses, the document removes.

#include "zikdesk/doc/RemoveChannelsDialog.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class CSoundFile;
class QLabel;
class QListWidget;
class QPushButton;

class CRemoveChannelsDlg : public QDialog
{
public:
    // keepMask: one per channel, false = suggested for removal. requiredCount 0 = a free choice.
    CRemoveChannelsDlg(const CSoundFile *song, std::vector<bool> keepMask, std::uint16_t requiredCount, bool showCancel,
                       QWidget *parent = nullptr);

    // After OK: one per channel, false = remove.
    const std::vector<bool> &KeepMask() const { return m_KeepMask; }
    QListWidget *List() const { return m_List; }
    QLabel *Instruction() const { return m_Instruction; }
    QPushButton *OKButton() const { return m_OK; }
    QPushButton *CancelButton() const { return m_Cancel; }

    void OnSelChange();
    void accept() override;

private:
    bool SelectionFits() const;

    std::vector<bool> m_KeepMask;
    std::uint16_t m_RequiredCount;
    unsigned m_MinChannels = 1;
    QListWidget *m_List = nullptr;
    QLabel *m_Instruction = nullptr;
    QPushButton *m_OK = nullptr;
    QPushButton *m_Cancel = nullptr;
};

// The program's answer to "which channels go?".
class RemoveChannelsQuestion final : public IRemoveChannelsDialog
{
public:
    bool Ask(RemoveChannelsRequest &request, QWidget *owner) override;
};
