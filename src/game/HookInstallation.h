// Where the program connects its libraries: every installer of the calls that go up runs here,
// once, in the order of the libraries, and after start-up the list of hook tables is checked.
#pragma once

// Fills every slot that a higher library serves in a lower one's table.
void Game_InstallHooks();
// Names each required slot that start-up left empty ("-debugoutput" shows them).
void Game_CheckHooks();
