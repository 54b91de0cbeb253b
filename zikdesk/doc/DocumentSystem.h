#pragma once

// The program's documents from start-up to exit: the one template and the manager every open request goes
// through, over the document host the main frame installed. Start comes once the main window exists; Stop closes
// every document (without asking: the close dialog has run by then) before the main window goes.

#include "common/Types.h"

class CModDocManager;
class CModDocTemplate;
class QMainWindow;

namespace DocumentSystem
{
// New documents get a child frame in the main window's document area (its central widget, when that is an MDI
// area) showing the pattern editor.
void Start(QMainWindow *mainWindow);
void Stop();
bool IsStarted();
// Valid between Start and Stop.
CModDocTemplate &Template();
CModDocManager &Manager();
// Opens a file from the command line or a second instance; false when nothing opened (the user was told why).
bool OpenFile(const zik::ustring &path);
} // namespace DocumentSystem
