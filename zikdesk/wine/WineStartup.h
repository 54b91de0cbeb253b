#pragma once

// The Wine integration's part of start-up: after the component manager exists and before the sound devices are
// listed, the set-up runs with the application's [WineSupport] settings, its folders and its message boxes, and
// the wrapper component is loaded again from the path the set-up stored.

class AppSettings;
class ConfigPaths;
class QWidget;

// The wrapper component's errors as error boxes.
void InstallWineWrapperErrorReporter();

// Nothing happens unless the program runs under Wine (or its emulation).
void SetUpWineIntegration(const AppSettings &settings, const ConfigPaths &paths, QWidget *mainWindow);
