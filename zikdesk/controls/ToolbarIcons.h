#pragma once

// The program's own toolbar images: drawn here at 16 x 16, stored as PNG strips among the built-in resources, and
// read back through the icon-strip functions like every other image of the program.

#include <QIcon>
#include <QImage>

#include <cstdint>
#include <vector>

namespace ToolbarIcons
{
// The main toolbar's strip: New, Open, Save, Cut, Copy, Paste, MIDI Record, Stop, Pause, Play from start, Setup,
// Stop all voices, Play, and one spare.
inline constexpr std::uint16_t MainResource = 300;
inline constexpr int MainCount = 14;
// The strip the panes share (the pattern pane's toolbar and the order list's buttons).
inline constexpr std::uint16_t PaneResource = 302;
inline constexpr int PaneCount = 37;
// The small icons of a document window's page tabs: Comments, Patterns, Samples, Instruments, General.
inline constexpr std::uint16_t TabResource = 301;
inline constexpr int TabCount = 5;
// Places in the pane strip that the pattern pane's toolbar does not name itself.
inline constexpr int PanePreviousPattern = 33, PaneNextPattern = 34;

// Draws and registers the strips once; later calls do nothing.
void Register();
// A whole strip at the screen scale, greyed for disabled buttons; null when it cannot be read.
QImage Strip(std::uint16_t resource, double scale, bool disabled);
// Every tile of a strip at the screen scale as an icon with its normal and disabled image; empty when the strip
// cannot be read.
std::vector<QIcon> Icons(std::uint16_t resource, double scale);
} // namespace ToolbarIcons
