#pragma once

// The Zxx macro configuration dialog: edits a copy of a song's parametered (SF0..SFF) and fixed (Z80..ZFF) MIDI
// macros. Typed macro text is checked character by character as it is typed.

#include "soundlib/model/MIDIMacros.h"
#include "zikdesk/setup/ColourEdit.h"

#include <QDialog>

#include <array>
#include <functional>

class CSoundFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CMidiMacroSetup final : public QDialog
{
public:
    CMidiMacroSetup(const CSoundFile &song, const MacroConfiguration &macros, QWidget *parent = nullptr);

    const MacroConfiguration &Macros() const { return m_Macros; }

    QComboBox &MacroCombo() const { return *m_MacroSelect; }
    QComboBox &KindCombo() const { return *m_Kind; }
    QComboBox &PresetCombo() const { return *m_Preset; }
    QComboBox &FixedCombo() const { return *m_FixedSelect; }
    QComboBox &PluginCombo() const { return *m_Plugin; }
    QComboBox &ParameterCombo() const { return *m_Parameter; }
    QComboBox &ControllerCombo() const { return *m_Controller; }
    QLineEdit &MacroEdit() const { return *m_MacroEdit; }
    QLineEdit &FixedEdit() const { return *m_FixedEdit; }
    QLineEdit &RowDescription(int i) const { return *m_Rows[i].description; }
    QPushButton &ShowAllButton(int i) const { return *m_Rows[i].showAll; }

    // The program's default macros for "Set as default" and "Reset"; the start-up wires them to the settings.
    static std::function<MacroConfiguration()> s_GetDefault;
    static std::function<void(const MacroConfiguration &)> s_SetDefault;
    // The beep of a refused character (tests count them).
    static std::function<void()> s_Beep;

private:
    struct Row
    {
        QPushButton *button = nullptr;
        CColourEdit *description = nullptr;
        CColourEdit *text = nullptr;
        QPushButton *showAll = nullptr;
    };

    int CurrentMacro() const;
    void UpdateDialog();
    void UpdateGenerators(int kind, int macro);
    void UpdateRows(int only = -1);
    void FillParameters();
    void OnMacroText();
    void OnFixedText();
    // The typing check of a macro field: true when the text is kept as typed.
    bool CheckText(QLineEdit &edit, const MacroConfiguration::Macro &stored, bool allowZ);
    void ShowAll(int macro);

    const CSoundFile &m_Song;
    MacroConfiguration m_Macros;
    QComboBox *m_MacroSelect = nullptr, *m_Kind = nullptr, *m_Preset = nullptr, *m_FixedSelect = nullptr,
              *m_Plugin = nullptr, *m_Parameter = nullptr, *m_Controller = nullptr;
    QLabel *m_GeneratorLabel = nullptr;
    QLineEdit *m_MacroEdit = nullptr, *m_FixedEdit = nullptr;
    std::array<Row, MacroConfiguration::kNumSFx> m_Rows{};
    int m_ParameterPlugin = -1;
    bool m_Filling = false;
};
