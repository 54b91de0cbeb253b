#pragma once

// "Choose a plug-in for slot N": the plug-in selection dialog, run modally for a document's slot by the general
// view's "&Select..." and "New Plugin..." and by the instrument pane's plug-in list. The application installs the
// dialog; until it does (and in tests that install their own) nothing is chosen.

#include <cstdint>
#include <functional>

class CModDoc;
class QWidget;

namespace PluginChoice
{

// True when the user chose (the slot was rewritten), false when cancelled.
using ChooseFunction = std::function<bool(QWidget *parent, CModDoc &document, std::uint16_t slot)>;

void SetChooser(ChooseFunction chooser);
// Runs the installed chooser; false when none is installed.
bool ChoosePlugin(QWidget *parent, CModDoc &document, std::uint16_t slot);

} // namespace PluginChoice
