#pragma once

// The MIDI mapping dialog: edits the song's list of MIDI mapping directives in place (there is no Cancel). While
// it is open it is the main window's MIDI target, so that "MIDI Learn" fills in the incoming channel, event and
// controller.

#include "soundlib/model/MIDIMapping.h"
#include "zikdesk/views/ViewMessages.h"

#include <QDialog>
#include <QPointer>

class CModDoc;
class CPaneSpinButton;
class QCheckBox;
class QComboBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CMIDIMappingDialog final : public QDialog, public IPrivateMessageReceiver
{
public:
    // `pluginSlot` 0-based, 255 for none.
    CMIDIMappingDialog(CModDoc &doc, std::uint8_t pluginSlot = 255, std::uint32_t parameter = 0,
                       QWidget *parent = nullptr);
    ~CMIDIMappingDialog() override;

    MsgParam OnPrivateMessage(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    const MidiMappingDirective &Working() const { return m_Setting; }
    void OnAdd();
    void OnReplace();
    void OnRemove();
    // A change of the order spin: +1 swaps with the next directive, -1 with the previous one.
    void OnOrder(int delta);
    void SelectRow(int row);
    int SelectedRow() const;

    QTreeWidget &List() const { return *m_List; }
    QComboBox &ChannelCombo() const { return *m_Channel; }
    QComboBox &EventCombo() const { return *m_Event; }
    QComboBox &ControllerCombo() const { return *m_Controller; }
    QComboBox &PluginCombo() const { return *m_Plugin; }
    QComboBox &ParameterCombo() const { return *m_Parameter; }
    QCheckBox &ActiveCheck() const { return *m_Active; }
    QCheckBox &CaptureCheck() const { return *m_Capture; }
    QCheckBox &RecordCheck() const { return *m_Record; }
    QCheckBox &LearnCheck() const { return *m_Learn; }
    QPushButton &AddButton() const { return *m_AddButton; }

    // The list row texts of a directive (six columns).
    static QStringList RowText(const CSoundFile &song, const MidiMappingDirective &d);

private:
    void FillList();
    void InsertRow(int index);
    void ShowDirective(int row);
    void ReadControls();
    void RebuildParameters();
    void UpdateOrderSpin(int row);
    void OnRowChanged(QTreeWidgetItem *item, int column);

    CModDoc &m_Doc;
    MidiMapping &m_Mapping;
    MidiMappingDirective m_Setting;
    std::uint8_t m_LastCC = 0xFF;
    QPointer<QWidget> m_SavedMidiTarget;
    QTreeWidget *m_List = nullptr;
    QComboBox *m_Channel = nullptr, *m_Event = nullptr, *m_Controller = nullptr, *m_Plugin = nullptr,
              *m_Parameter = nullptr;
    QCheckBox *m_Active = nullptr, *m_Capture = nullptr, *m_Record = nullptr, *m_Learn = nullptr;
    CPaneSpinButton *m_Order = nullptr;
    QPushButton *m_AddButton = nullptr;
    bool m_Filling = false;
};
