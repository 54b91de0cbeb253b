/*
 * Asks through the installed dialog or, when none is set, through a confirmation box that names
 * the channels whose mask entry is false. That box reads the mask without changing it, so its
 * answer accepts or refuses the suggestion as it stands.
 */
#include "zikdesk/doc/RemoveChannelsDialog.h"

#include "common/Format.h"
#include "zikdesk/MessageReport.h"

namespace
{

// Until the channel list dialog exists: the suggestion, confirmed or declined as a whole.
class ConfirmSuggestion final : public IRemoveChannelsDialog
{
public:
    bool Ask(RemoveChannelsRequest &request, QWidget *owner) override
    {
        zik::ustring channels;
        for (std::size_t channel = 0; channel < request.keepMask.size(); channel++)
        {
            if (request.keepMask[channel])
                continue;
            if (!channels.empty())
                channels += u", ";
            // The mask counts from 0, the text from 1: true, false, false gives "2, 3".
            channels += zik::FormatPlaceholders(u"%1", unsigned(channel + 1));
        }
        if (channels.empty())
            channels = u"none";
        const zik::ustring text = zik::FormatPlaceholders(u"Remove these channels: %1?", channels);
        return MessageReport::Confirm(text, request.showCancel, false, owner) == 0;
    }
};

ConfirmSuggestion g_Fallback;
IRemoveChannelsDialog *g_Installed = nullptr;

} // namespace

IRemoveChannelsDialog &IRemoveChannelsDialog::Current()
{
    return g_Installed ? *g_Installed : g_Fallback;
}

void IRemoveChannelsDialog::Install(IRemoveChannelsDialog *dialog)
{
    g_Installed = dialog;
}
