#pragma once

// Lets the MIDI file reader take its General MIDI instruments from DLS and SoundFont banks. The program installs
// this once at start-up; until then the reader treats no file as a bank.
void InstallMidiSoundBankAccess();
