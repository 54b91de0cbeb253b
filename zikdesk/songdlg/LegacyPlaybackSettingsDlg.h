#pragma once

// "Playback Compatibility Settings": the song's playback quirks as a list of ticks for one module type, with a
// search field and a return to the type's defaults. A flag the type does not allow but the song carries is shown
// half-ticked: it counts as set until the user unticks it.

#include "soundlib/model/ModType.h"
#include "soundlib/model/PlaybackCompatFlags.h"

#include <QDialog>

class QLineEdit;
class QListWidget;
class QPushButton;

class CLegacyPlaybackSettingsDlg : public QDialog
{
public:
    CLegacyPlaybackSettingsDlg(QWidget *parent, const PlaybackCompatFlags &flags, MODTYPE type);

    // The text of a flag for a module type; empty for flags without one.
    static QString FlagText(std::size_t flag, MODTYPE type);

    const PlaybackCompatFlags &Flags() const { return m_Flags; }
    QLineEdit *SearchBox() const { return m_Search; }
    QListWidget *List() const { return m_List; }
    QPushButton *DefaultsButton() const { return m_Defaults; }

    void FillList();
    void OnCheckChanged();
    void OnSelectDefaults();

private:
    PlaybackCompatFlags m_Flags;
    MODTYPE m_Type;
    QLineEdit *m_Search = nullptr;
    QListWidget *m_List = nullptr;
    QPushButton *m_Defaults = nullptr;
    bool m_Filling = false;
};
