#pragma once

// Makes the pattern pane the "Patterns" page of every document window; called once by the start-up, undone by
// the exit.

void RegisterPatternPane();
void UnregisterPatternPane();
