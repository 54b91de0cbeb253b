#pragma once

// Small services of the shell that many windows use: opening a path with the desktop, error boxes, window texts.

#include "common/Types.h"

class QWidget;

// Opens an existing local folder in the file manager, or an http or https address in the browser. Anything else
// (a file, which the desktop might run, a "file:" address, another scheme) is refused: a path that came from a
// settings file or a server must not decide what gets started. False when refused, empty, without an application
// object, or when the desktop could not open it.
bool ShellOpenPath(const zik::ustring &path);

// A modal error box captioned "Error!".
void ErrorBox(const zik::ustring &text, QWidget *parent);

// The text a window shows: an edit's or a button's text, a label's, else its title.
zik::ustring GetWindowTextString(const QWidget &window);
