// The splash screen shown during start-up: "splash.png" from the game's files, or the
// built-in picture when the header asks for it, letterboxed into the window over five frames.
#pragma once

#include <cstdint>

// "Splash!": shows the splash when there is one (never headless).
void Game_Splash();
// True when a splash is to be shown.
bool Splash_HasImage();
// Draws splash frame 0-4 (every frame after the process's first waits half a second);
// -1 releases the splash.
void Splash_DrawFrame(int frame);
// Splash frames drawn since the process started.
int Splash_FrameCount();

// The splash's wait, replaceable for tests; null puts back the real one.
using SplashSleep = void (*)(int64_t microseconds);
void Splash_SetSleep(SplashSleep sleep);

// The hooks behind the splash built-ins: nothing to show on this platform; each answers true.
bool Splash_ShowImage();
bool Splash_ShowVideo();
bool Splash_ShowText();
