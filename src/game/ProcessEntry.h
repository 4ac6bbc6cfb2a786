// Process entry of the run time.
#pragma once

// Runs the program; answers the process exit code.
int QV_Main(int argc, char** argv);
