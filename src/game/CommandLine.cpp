/*
 * Turns a command-line text into tokens and the tokens into settings. The text is split at blanks
 * outside double quotes; a parse then resets some switches, copies every token into the parameter
 * list and walks the tokens once, left to right, with each option pulling its arguments from the
 * same reader. Results land in g_CommandLine or directly in the switches of other subsystems.
 * Recording and playback are handed over last, when both flags and their shared file name are
 * final.
 */
#include "game/CommandLine.h"

#include <cstdlib>
#include <cstring>

#include "audio/Audio.h"
#include "data/Parameters.h"
#include "ext/Extensions.h"
#include "game/DebugOverlay.h"
#include "game/ProcessEntry.h"
#include "input/Input.h"
#include "net/Network.h"
#include "physics/Physics.h"
#include "platform/Console.h"
#include "platform/Platform.h"
#include "platform/Timing.h"
#include "vm/CodeExecution.h"
#include "value/Collector.h"
#include "vm/RuntimeError.h"

CommandLineOptions g_CommandLine;

const char* Game_NextToken(const char* position, std::string* token)
{
    token->clear();
    // Read as unsigned, so bytes from 0x80 up compare above '!' and belong to tokens; as signed
    // characters they would be negative and pass for blanks.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(position);
    while (*p != '\0' && *p < '!') ++p;
    bool quoted = false;
    // A quote switches the mode without ending the token, so ab"c d"e f gives abc de and stops at
    // the blank before f. A quote left open runs to the end of the text.
    while (*p != '\0' && (quoted || *p >= '!')) {
        if (*p == '"') {
            quoted = !quoted;
        } else {
            token->push_back(static_cast<char>(*p));
        }
        ++p;
    }
    return reinterpret_cast<const char*>(p);
}

std::vector<std::string> Game_SplitCommandLine(const char* text)
{
    std::vector<std::string> tokens;
    if (text == nullptr) return tokens;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    std::string token;
    for (;;) {
        while (*p != '\0' && *p < '!') ++p;
        // Only blanks were left: no further token (a pair of quotes is an empty one).
        if (*p == '\0') break;
        // Here p stands on a character that is not a blank, so each call consumes at least one and
        // the loop ends.
        p = reinterpret_cast<const unsigned char*>(Game_NextToken(reinterpret_cast<const char*>(p), &token));
        tokens.push_back(token);
    }
    return tokens;
}

namespace {

// The resets that every parse applies before its first token.
void ResetPerParse()
{
    // Only the switches below go back to their defaults; the trace and dump switches, the file
    // names and the other options stay as an earlier parse left them.
    g_CommandLine.debug = false;
    DebugOverlay_Switches = 0;
    External_Disabled = false;
    g_CommandLine.recording = false;
    g_CommandLine.playback = false;
    Code_ExecutionEnabled = true;
    Audio_Disabled = false;
    g_CommandLine.inAWindow = false;
}

// atoi's reading: leading blanks, an optional sign, decimal digits; 0 when there are none.
int32_t DecimalValue(const std::string& text) { return static_cast<int32_t>(std::atoi(text.c_str())); }

class TokenReader {
public:
    explicit TokenReader(const std::vector<std::string>& tokens) : m_tokens(tokens) {}
    bool Done() const { return m_next >= m_tokens.size(); }
    // Past the end it answers the empty member rather than a temporary, so the returned reference
    // stays valid as long as the reader does.
    const std::string& Next() { return m_next < m_tokens.size() ? m_tokens[m_next++] : m_empty; }

private:
    const std::vector<std::string>& m_tokens;
    size_t m_next = 0;
    const std::string m_empty;
};

// Takes arguments from the reader that supplied the option, which moves the parse loop past them:
// in "-record -debug" the second token becomes the file name and is not tried as an option.
void ApplyOption(const std::string& option, TokenReader& reader)
{
    CommandLineOptions& o = g_CommandLine;
    if (option == "-debug") {
        // Only before any game file is known (no "data.win" beside the program, no "-game").
        if (Game_GetGameFile() == nullptr) {
            o.debug = true;
            DebugOverlay_Switches = 2;
            Physics_InstallAssertHandler();
        }
    } else if (option == "-trace") {
        // The interpreter's script-call trace.
        o.trace = true;
    } else if (option == "-vmtrace") {
        o.vmTrace = true;
    } else if (option == "-ext") {
        External_Disabled = true;
    } else if (option == "-noerrors") {
        VM_ShowErrors = false;
    } else if (option == "-oldexec") {
        Code_ExecutionEnabled = false;
    } else if (option == "-noaudio") {
        Audio_Disabled = true;
    } else if (option == "-inawindow") {
        o.inAWindow = true;
    } else if (option == "-minidump") {
        o.minidump = true;
    } else if (option == "-fullminidump") {
        o.minidump = true;
        o.fullMinidump = true;
    } else if (option == "-outputdebugstring") {
        Console_SetSystemDebugger(true);
    } else if (option == "-minidumpdir") {
        o.minidumpDir = reader.Next();
    } else if (option == "-game") {
        const std::string& file = reader.Next();
        // An empty name, also what "-game" gets as the last token, is passed on as null.
        Game_SetGameFile(file.empty() ? nullptr : file.c_str());
    } else if (option == "-exit") {
        o.exitFile = reader.Next();
    } else if (option == "-dir") {
        o.dir = reader.Next();
    } else if (option == "-kxdebugpath") {
        o.kxdebugPath = reader.Next();
    } else if (option == "-record") {
        o.recording = true;
        o.recordFile = reader.Next();
    } else if (option == "-steam") {
        o.steam = true;
    } else if (option == "-software" || option == "-intel" || option == "-vanillaGFX" ||
               option == "-compresstextures" || option == "-runTest") {
        // Accepted; no effect.
    } else if (option == "-audiodebug") {
        DebugOverlay_Switches |= 0x10;
    } else if (option == "-networkdebug") {
        Network_DebugOutput = true;
    } else if (option == "-playback") {
        o.playback = true;
        o.recordFile = reader.Next();
    } else if (option == "-output") {
        Console_SetOutputLogFile(reader.Next().c_str());
    } else if (option == "-debugoutput") {
        Console_SetDebugLogFile(reader.Next().c_str());
    } else if (option == "-headless") {
        Platform_SetHeadless(true);
        o.minidump = true;
        GC_Enabled = false;
    } else if (option == "-profiledump") {
        // Two arguments, read in separate statements so that the file name is taken before the
        // frame count.
        o.profileDumpFile = reader.Next();
        o.profileFrames = DecimalValue(reader.Next());
    } else if (option == "-sleepmargin") {
        // A negative margin would lengthen every frame; none is the least there can be.
        const int32_t margin = DecimalValue(reader.Next());
        Timing_SetSleepMargin(margin < 0 ? 0 : margin);
        o.sleepMarginGiven = true;
    } else if (option == "-multivb" || option == "-novb") {
        o.vertexBufferMethodGiven = true;
    } else if (option == "-manualvsync") {
        o.manualVSync = true;
    } else if (option == "-nodirectinput") {
        DirectInput_Disabled = true;
    }
}

}  // namespace

void Game_ParseCommandLineTokens(const std::vector<std::string>& tokens)
{
    ResetPerParse();
    Parameter_Clear();
    for (const std::string& token : tokens) Parameter_Add(token.c_str());
    TokenReader reader(tokens);
    while (!reader.Done()) ApplyOption(reader.Next(), reader);
    // Also called when neither option was given; both flags are then false from ResetPerParse.
    IO_SetRecordPlayback(g_CommandLine.recording, g_CommandLine.playback, g_CommandLine.recordFile.c_str());
}

void Game_ParseCommandLine(const char* text)
{
    // The parameter list keeps its contents on this path, while an empty text goes on and clears
    // it.
    if (text == nullptr) {
        ResetPerParse();
        return;
    }
    Game_ParseCommandLineTokens(Game_SplitCommandLine(text));
}
