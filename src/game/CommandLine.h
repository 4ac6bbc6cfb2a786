// The command line of the run time.
#pragma once

// Applies the options the platform layer needs: "-debugoutput <file>", "-output <file>",
// "-outputdebugstring", "-sleepmargin <ms>" and "-headless".
// not built yet: the rest of the option table (game file, debugger, trace, audio, ...).
void Game_ParseCommandLine(int argc, char** argv);
