// Process-wide switches of the platform layer, set from the command line at start-up.
#pragma once

// "-headless": no message boxes or dialogs are shown.
void Platform_SetHeadless(bool on);
bool Platform_IsHeadless();
