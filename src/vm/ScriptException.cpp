#include "vm/ScriptException.h"

#include <cstdlib>

#include "platform/Console.h"

void VM_HandleUnhandledException(const KXQVLException&)
{
    // not built yet: the game's handler, the long message and its stack trace. The program
    // still ends as an unhandled exception must end it.
    OutputConsole->Output("Unhandled exception\n");
    std::exit(1);
}
