#pragma once

// Makes the pattern view known to the document windows (by its class name) and gives it the application's
// settings; called once by the start-up, undone by the exit before the settings go away.

class AppSettings;

void RegisterPatternView(AppSettings *settings);
void UnregisterPatternView();
