#pragma once

// The "Sample Map" dialog that the instrument pane opens to paint the note-to-sample map on a keyboard. The song
// dialogs install it at start-up; without it (tests of the pane alone) the command leaves the map as it is.

#include "soundlib/Sndfile.h"

#include <functional>
#include <memory>

class QWidget;

class ISampleMapDialog
{
public:
    virtual ~ISampleMapDialog() = default;
    // Accepted only when the instrument's map was changed.
    virtual int DoModal() = 0;
};

namespace SampleMapDialog
{
using Factory =
    std::function<std::unique_ptr<ISampleMapDialog>(QWidget *parent, CSoundFile &song, INSTRUMENTINDEX instrument)>;
// Installs the dialog (an empty factory removes it).
void SetFactory(Factory factory);
// The dialog for the instrument, null when none is installed.
std::unique_ptr<ISampleMapDialog> Create(QWidget *parent, CSoundFile &song, INSTRUMENTINDEX instrument);
} // namespace SampleMapDialog
