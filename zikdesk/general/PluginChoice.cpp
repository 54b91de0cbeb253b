#include "zikdesk/general/PluginChoice.h"

#include <utility>

namespace PluginChoice
{

namespace
{
ChooseFunction &Installed()
{
    static ChooseFunction chooser;
    return chooser;
}
} // namespace

void SetChooser(ChooseFunction chooser)
{
    Installed() = std::move(chooser);
}

bool ChoosePlugin(QWidget *parent, CModDoc &document, std::uint16_t slot)
{
    // A copy: the dialog may install another chooser while it runs.
    const ChooseFunction chooser = Installed();
    return chooser ? chooser(parent, document, slot) : false;
}

} // namespace PluginChoice
