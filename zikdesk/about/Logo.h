#pragma once

// The program's logo, drawn rather than stored: a night-blue water surface with the name across it. The About box
// ripples it, the splash window shows it large.

#include <QImage>

// A 32-bit picture (QImage::Format_RGB32) of the given size; null for an empty size.
QImage QuaviroLogo(int width, int height);
