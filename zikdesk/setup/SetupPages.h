#pragma once

// Puts the pages built so far into the main window's options: Sound Card, Mixer, DSP, MIDI, Paths / Auto Save,
// Samples, Advanced and Wine. Each page is made for the frame it was registered with and is left out once that
// frame is gone (a later program start registers again).

class CMainFrame;

void RegisterSetupPages(CMainFrame &frame);
