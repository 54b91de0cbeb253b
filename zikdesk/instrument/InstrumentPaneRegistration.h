#pragma once

// Makes the instrument pane and the envelope view the "Instruments" page of every document window; called once by the start-up, undone
// by the exit.

void RegisterInstrumentPane();
void UnregisterInstrumentPane();
