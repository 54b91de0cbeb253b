#pragma once

// A render the player refused (its mixer settings were invalid) is a programming error the user should hear of,
// but the audio thread that meets it may not show anything: it keeps the first refusal's place, and the GUI
// thread reports it through the program's failed-assertion report at its next turn. One report per run: a
// refusal repeats with every buffer, and the song's fault counter counts the rest.

namespace RenderFaults
{
// Makes the engine's refusals land here; Withdraw puts the engine's default (a count alone) back.
void Install();
void Withdraw();
// GUI thread: reports a refusal kept since the last call, unless one was reported already. True when it did.
bool ReportPending();
// For tests: the next refusal is reported again.
void ResetForTesting();
} // namespace RenderFaults
