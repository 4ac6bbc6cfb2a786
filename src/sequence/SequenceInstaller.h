// What the sequences serve the libraries below them: the sequence elements of room layers, the
// sprites that carry a sequence of their own (their loading, their frames and their animation on
// layers and instances).
#pragma once

// Fills those slots (once, at start-up).
void Sequence_InstallHooks();
