// Gives the remote debugger what it reads of the game and the switches it turns.
#pragma once

void Game_InstallDebugServices();
