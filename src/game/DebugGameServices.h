// Gives the remote debugger what it reads of the game and the switches it turns.
#pragma once

void Game_InstallDebugServices();
// What the debugger keeps of the game header, once the header is read.
void Game_TellDebuggerTheHeader();
