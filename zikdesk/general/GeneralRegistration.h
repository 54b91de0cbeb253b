#pragma once

// Makes the General and Comments pages (with their views) part of every document window and installs the windows of the song-wide
// document commands (channel manager, Zxx macros, MIDI mapping); called once by the start-up, undone by the exit.

struct MacroConfiguration;

// `defaultMacros`, when given, is the program's default macro configuration that the Zxx macro dialog resets to
// and can replace; it must outlive the registration.
void RegisterGeneralPage(MacroConfiguration *defaultMacros = nullptr);
void UnregisterGeneralPage();
