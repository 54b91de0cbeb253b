#pragma once

// The Find/Replace sheet: a "Find" page and a "Replace" page of one class over one copy of the search record, and
// the small range dialog. Custom amounts are typed into the program's number input, reached through an interface
// so that a test answers for the user.

#include "zikdesk/patternpane/FindReplace.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QTabWidget;

// Asks for a whole number in a range; nothing on Cancel.
class INumberInput
{
public:
    virtual ~INumberInput() = default;
    virtual std::optional<int> AskNumber(const zik::ustring &prompt, int minimum, int maximum, int current) = 0;
    // The program's input dialog (CInputDlg), unless a test installed another.
    static INumberInput &Current();
    static void Install(INumberInput *input);
};

// "Find Range...": two lists of the values from `low` to `high`; OK keeps the smaller as the minimum.
class CFindRangeDlg final : public QDialog
{
public:
    enum Kind
    {
        Decimal = 0,
        Hexadecimal = 1,
        Notes = 2,
    };
    CFindRangeDlg(QWidget *parent, int low, int minimum, int high, int maximum, Kind kind);
    void accept() override;
    QComboBox &MinimumBox() const { return *m_Min; }
    QComboBox &MaximumBox() const { return *m_Max; }
    int m_Minimum = 0, m_Maximum = 0;

private:
    QComboBox *m_Min = nullptr, *m_Max = nullptr;
};

class CFindReplaceTab final : public QWidget
{
public:
    // Special entries of the boxes, told apart from values by their item data.
    enum Special : int
    {
        kAny = 0x7FFFFFFE,
        kRange = 0x7FFFFFFD,
        kAdd = 0x7FFFFFFC,
        kMultiply = 0x7FFFFFFB,
        kMinusOne = 0x7FFFFFFA,
        kPlusOne = 0x7FFFFFF9,
        kOctaveDown = 0x7FFFFFF8,
        kOctaveUp = 0x7FFFFFF7,
    };

    CFindReplaceTab(bool replacePage, const CSoundFile &song, FindReplace &record, const PatternCell &sample,
                    QWidget *parent);
    // Writes the page's flags into the record.
    void OnOK();

    QComboBox &NoteBox() const { return *m_Boxes[0]; }
    QComboBox &InstrumentBox() const { return *m_Boxes[1]; }
    QComboBox &VolumeCommandBox() const { return *m_Boxes[2]; }
    QComboBox &VolumeBox() const { return *m_Boxes[3]; }
    QComboBox &EffectBox() const { return *m_Boxes[4]; }
    QComboBox &ParamBox() const { return *m_Boxes[5]; }
    QCheckBox &Check(int index) const { return *m_Checks[index]; }
    // The plug-in's parameters, shown in the volume command box's place for parameter-control events.
    QComboBox &PluginParamBox() const { return *m_PluginParams; }

    // A choice in one of the boxes (what the box's signal runs).
    void OnNoteChosen();
    void OnInstrumentChosen();
    void OnVolumeChosen();
    void OnEffectChosen();
    void OnParamChosen();
    // The text typed into the volume or parameter box on the "Replace" page: "+" and "*" ask for an amount.
    void OnAmountTyped(bool volume, const QString &text);
    void OnPluginParamChosen();

private:
    void FillNotes();
    void FillInstruments();
    void FillVolumeCommands();
    void FillVolumes();
    void FillEffects();
    void FillParams();
    bool IsExtended() const;
    // The page works on parameter-control events: its note (or, when the note is not replaced, the one searched)
    // is one.
    bool IsPcMode() const;
    void FillPluginParams();
    std::uint8_t ParamHighNibble() const;
    void CheckFor(int index);
    void SelectData(QComboBox &box, int data);

    bool m_Replace;
    const CSoundFile &m_Song;
    FindReplace &m_Record;
    QComboBox *m_Boxes[6] = {};
    QCheckBox *m_Checks[6] = {};
    QCheckBox *m_ReplaceBy = nullptr, *m_ReplaceAll = nullptr, *m_InChannels = nullptr;
    QRadioButton *m_InPattern = nullptr, *m_InSelection = nullptr, *m_InSong = nullptr;
    QLineEdit *m_ChannelMin = nullptr, *m_ChannelMax = nullptr;
    bool m_Filling = false;
    QComboBox *m_PluginParams = nullptr;
    // What the instrument box and the parameter box were filled for: the mode (-1 not yet), the plug-in slot.
    int m_InstrumentMode = -1;
    int m_ParamPlugin = -1;
};

// The sheet: both pages over one copy of the record; OK writes the copy back.
class CFindReplaceDlg final : public QDialog
{
public:
    // `hasSelection`: the view's selection is larger than one cell (the search then starts in it).
    CFindReplaceDlg(const CSoundFile &song, const FindReplace &record, bool hasSelection, const PatternCell &sample,
                    QWidget *parent = nullptr);
    void accept() override;
    CFindReplaceTab &FindPage() const { return *m_Find; }
    CFindReplaceTab &ReplacePage() const { return *m_ReplaceTab; }
    const FindReplace &Record() const { return m_Record; }

private:
    FindReplace m_Record;
    QTabWidget *m_Tabs = nullptr;
    CFindReplaceTab *m_Find = nullptr, *m_ReplaceTab = nullptr;
};
