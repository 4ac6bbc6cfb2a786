// The command line: its tokens, the parameter list the scripts read, and the option table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Option values that no lower subsystem keeps itself. Texts are empty when not given.
struct CommandLineOptions {
    bool debug = false;                // "-debug" (or "Debug" in "options.ini")
    bool trace = false;                // "-trace": script calls are logged
    bool vmTrace = false;              // "-vmtrace": the interpreter's instruction trace switch
    bool inAWindow = false;            // "-inawindow": fullscreen forced off
    bool minidump = false;             // crash dumps on ("-minidump", "-fullminidump", "-headless")
    bool fullMinidump = false;
    bool steam = false;                // "-steam": as header info flag 0x1000
    bool recording = false;            // "-record"
    bool playback = false;             // "-playback"
    bool sleepMarginGiven = false;     // "SleepMargin" in "options.ini" is then ignored
    bool vertexBufferMethodGiven = false;  // "-multivb", "-novb"
    bool manualVSync = false;          // "-manualvsync"
    std::string minidumpDir;
    std::string exitFile;              // game data file to run after this one ends
    std::string dir;                   // "-dir": kept, no effect
    std::string kxdebugPath;           // "-kxdebugpath": kept, no effect
    std::string recordFile;            // shared by "-record" and "-playback"
    std::string profileDumpFile;
    int32_t profileFrames = 0;
};
extern CommandLineOptions g_CommandLine;

// Splits off the next token of a command-line text: skips characters below "!", then collects
// characters up to the end or the next character below "!" outside double quotes; a quote
// toggles quoting and is not copied. Answers the position after the token; the token is empty
// when the text is exhausted.
const char* Game_NextToken(const char* position, std::string* token);
// All tokens of a text.
std::vector<std::string> Game_SplitCommandLine(const char* text);

// Parses the command line of a pass: applies the per-parse resets, rebuilds the parameter list
// from the tokens and acts on every option (matched exactly, case and all; unknown tokens are
// ignored; an option's argument is the next token whatever it looks like, empty at the end).
void Game_ParseCommandLineTokens(const std::vector<std::string>& tokens);
// The same for a text; a null text only applies the resets.
void Game_ParseCommandLine(const char* text);
