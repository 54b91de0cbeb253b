#pragma once

// Makes the General and Comments pages part of every document window and installs the windows of the song-wide
// document commands (channel manager, Zxx macros, MIDI mapping); called once by the start-up, undone by the exit.

void RegisterGeneralPage();
void UnregisterGeneralPage();
