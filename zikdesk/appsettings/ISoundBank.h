#pragma once

#include "common/FilePath.h"

class SoundBank;

// A loaded sound bank (DLS or SoundFont 2).
class ISoundBank
{
public:
    virtual const zik::FilePath &GetFileName() const = 0;
    // Its instruments and texts; null when the bank has no model to show.
    virtual const SoundBank *GetSoundBank() const { return nullptr; }
    virtual ~ISoundBank() = default;
};
