#pragma once

// What CSoundFile::ReadXM takes from the program around it.

// Settings of section "Misc".
struct XMReaderSettings
{
    // "SmoothFT2Ramping": FastTracker 2 files get its smooth volume ramping.
    bool smoothFT2Ramping = false;
};

// A copy taken under the settings' lock.
XMReaderSettings GetXMReaderSettings();
void SetXMReaderSettings(const XMReaderSettings &settings);
