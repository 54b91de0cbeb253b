#pragma once

// Asks for the empty plug-in slot a plug-in is moved or cloned into, and whether the plug-ins its output feeds go
// along. The caller lists the empty slots in ascending order and performs the move itself; the dialog reports
// when there is no empty slot and ends as cancelled.

#include "common/Types.h"

#include <QDialog>

#include <cstdint>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

class CMoveFXSlotDialog : public QDialog
{
public:
    // `defaultTarget` preselects the first empty slot at or after it; `chainOption` offers (and checks) taking the
    // follow-up chain along.
    CMoveFXSlotDialog(QWidget *parent, std::uint8_t sourceSlot, const std::vector<std::uint8_t> &emptySlots,
                      std::uint8_t defaultTarget, bool clone, bool chainOption);

    // Fills the dialog; false (after telling the user) when there is no empty slot.
    bool OnInitDialog();
    // OnInitDialog, then the dialog: Accepted or Rejected.
    int DoModal();
    void accept() override;

    // After OK: the chosen position in the list of empty slots, and whether the chain goes along.
    std::size_t GetSlotIndex() const { return m_SlotIndex; }
    bool DoMoveChain() const { return m_MoveChain; }

    QComboBox *SlotBox() const { return m_Slots; }
    QCheckBox *ChainBox() const { return m_Chain; }
    QLabel *Question() const { return m_Question; }

private:
    std::vector<std::uint8_t> m_EmptySlots;
    std::uint8_t m_DefaultTarget;
    bool m_MoveChain;
    std::size_t m_SlotIndex = 0;
    zik::ustring m_QuestionText, m_Title, m_ChainText;
    QLabel *m_Question;
    QComboBox *m_Slots;
    QCheckBox *m_Chain;
};
