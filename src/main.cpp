/*
 * Hands the command line to QV_Main, whose result becomes the exit code.
 */
#include "game/ProcessEntry.h"

int main(int argc, char** argv) { return QV_Main(argc, argv); }
