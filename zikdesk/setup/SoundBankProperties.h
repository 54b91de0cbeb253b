#pragma once

// The module tree's "Properties" of a loaded sound bank: its type and the bank's info texts, in an InfoDialog.

#include "zikdesk/setup/InfoDialog.h"

class SoundBank;

class CSoundBankProperties final : public InfoDialog
{
public:
    CSoundBankProperties(const SoundBank &bank, QWidget *parent = nullptr);

    // "Type:\t..." and one line per non-empty info text; the comments last, after an empty line.
    static zik::ustring BuildText(const SoundBank &bank);
    // The bank's file name followed by " - Sound Bank Information".
    static zik::ustring BuildTitle(const SoundBank &bank);
};
