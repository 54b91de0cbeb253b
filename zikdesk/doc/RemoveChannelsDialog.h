#pragma once

// The question "which channels go?" that shrinking the channel count asks. The document hands over a keep mask
// with its suggestion (the empty channels from the end), how many channels must go and whether the user may
// cancel; the dialog lets the user change the mask and answers whether to go ahead. The program installs its
// window here; without one a confirmation box names the suggested channels.

#include <cstdint>
#include <vector>

class CSoundFile;
class QWidget;

struct RemoveChannelsRequest
{
    std::vector<bool> keepMask; // one per current channel; false = remove
    std::uint16_t channelsToRemove = 0;
    bool showCancel = true;
    // For the channels' names and the format's minimum; may be null.
    const CSoundFile *song = nullptr;
};

class IRemoveChannelsDialog
{
public:
    virtual ~IRemoveChannelsDialog() = default;
    // True when confirmed; the request's mask then holds the user's choice.
    virtual bool Ask(RemoveChannelsRequest &request, QWidget *owner) = 0;

    // The dialog in use, never null.
    static IRemoveChannelsDialog &Current();
    // Null restores the confirmation box; the dialog must outlive its use.
    static void Install(IRemoveChannelsDialog *dialog);
};
