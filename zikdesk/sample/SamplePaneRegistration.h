#pragma once

// Makes the sample pane the "Samples" page of every document window; called once by the start-up, undone by
// the exit.

void RegisterSamplePane();
void UnregisterSamplePane();
