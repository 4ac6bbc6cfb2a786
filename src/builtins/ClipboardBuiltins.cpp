// clipboard_has_text, clipboard_set_text and clipboard_get_text over SDL's clipboard, which
// belongs to its video layer: without a running one there is no clipboard and the built-ins
// answer as for an empty one.
#include <SDL.h>

#include "builtins/BuiltinSupport.h"
#include "builtins/MiscHandlers.h"

namespace {

bool ClipboardReady() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

void F_ClipboardHasText(BUILTIN_ARGS) { Result_Real(result, ClipboardReady() && SDL_HasClipboardText() == SDL_TRUE ? 1 : 0); }

void F_ClipboardSetText(BUILTIN_ARGS)
{
    const char* text = ARG_TEXT(0);
    if (ClipboardReady()) SDL_SetClipboardText(text);
}

void F_ClipboardGetText(BUILTIN_ARGS)
{
    char* text = ClipboardReady() ? SDL_GetClipboardText() : nullptr;
    Result_Text(result, text != nullptr ? text : "");
    SDL_free(text);
}

}  // namespace

void Clipboard_RegisterBuiltins()
{
    static const BuiltinEntry kClipboard[] = {
        {"clipboard_has_text", F_ClipboardHasText, 0},
        {"clipboard_set_text", F_ClipboardSetText, 1},
        {"clipboard_get_text", F_ClipboardGetText, 0},
    };
    Code_Function_AddAll(kClipboard);
}
