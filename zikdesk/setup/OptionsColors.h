#pragma once

// The "Display" page: the pattern font (six built-in sizes or any screen font), the comments font, sharps or
// flats, effect highlighting, the default row highlights, whether songs remember their window layout (and a button
// that forgets every remembered layout), and the 32 colours of the program with a live preview.
//
// Colours are edited through 13 named entries of up to three colour slots each, or taken from one of the built-in
// schemes or a "*.zikcolor" file (ColourSchemes.h). Everything goes to a working copy; OK stores the choices,
// hands the colours to the main window (its meter images are rebuilt) and the sheet has every view repaint.
//
// The preview is an image of 16 palette entries drawn by us: three 88 x 39 bands (pattern, sample, envelope),
// whose palette is rewritten from the working colours each time it is painted.

#include "common/FilePath.h"
#include "zikdesk/appsettings/AppSettings.h"
#include "zikdesk/setup/SetupPageBase.h"

#include <QImage>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class COptionsColors final : public CSetupPageBase
{
public:
    struct Hooks
    {
        // The colours were stored: the main window rebuilds what it draws with them.
        std::function<void()> coloursApplied;
        // Where scheme files are offered first, and where "SongSettings.ini" lives.
        zik::FilePath configFolder;
    };

    // One entry of the colour list: what it previews and its colour slots (-1: none) with their labels.
    struct ColourListEntry
    {
        const char *name;
        int kind; // 0 pattern, 1 sample, 2 envelope
        std::array<int, 3> colourSlots;
        std::array<const char *, 3> labels;
    };
    static const std::array<ColourListEntry, 13> &ColourList();

    static constexpr int BandWidth = 88, BandHeight = 39;

    COptionsColors(AppSettings &settings, Hooks hooks, QWidget *parent = nullptr);

    void OnOK() override;
    bool OnKillActive() override;

    // The working copy.
    const AppSettings::Colors &Colours() const { return m_Colours; }
    // The band of the selected entry's kind with the palette as it is painted now (88 x 39, 16 entries).
    QImage PreviewBand() const;
    // "Font name, 12": the face and the size in points.
    static QString FontDescription(const FontSetting &font);

private:
    void OnSelectColourEntry();
    void OnSpin(int position);
    void ChooseColour(int button);
    void OnPresetChange(int index);
    void OnLoadScheme();
    void OnSaveScheme();
    void OnChooseCustomFont();
    void OnChooseCommentsFont();
    void OnClearSongCache();
    void RepaintColours();
    // The palette of the preview image from the working colours and the selected entry.
    QList<QRgb> PreviewPalette() const;
    // The font dialog started from `font`; false on Cancel.
    bool ChooseFont(FontSetting &font, bool customPatternFont);

    AppSettings &m_Settings;
    Hooks m_Hooks;
    AppSettings::Colors m_Colours{};
    int m_SelEntry = 0;
    QImage m_PreviewBitmap;
    FontSetting m_PatternFont, m_CommentsFont;

    QComboBox *m_ColourList, *m_PatternFontList, *m_Presets;
    std::array<QPushButton *, 3> m_ColourButtons{};
    std::array<QLabel *, 3> m_SlotLabels{};
    QWidget *m_Preview;
    QSpinBox *m_Spin;
    QPushButton *m_CommentsFontButton;
    QCheckBox *m_PrimaryHighlight, *m_EffectHighlight, *m_SecondaryHighlight, *m_RememberWindows;
    QLineEdit *m_RowsPerMeasure, *m_RowsPerBeat;
    QRadioButton *m_Sharps, *m_Flats;
};
