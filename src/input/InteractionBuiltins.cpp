// The interaction built-ins: keyboard and mouse queries and clearing, the keyboard map,
// synthetic keys and Num Lock, the modal and asynchronous dialogs, the high-score table, and
// the splash and show functions this platform keeps only as settings. Every modal dialog ends
// with the input state cleared, so nothing pressed in it reaches the game.
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "input/BuiltinSupport.h"
#include "input/Gesture.h"
#include "input/Input.h"
#include "input/InputHooks.h"
#include "input/InputState.h"
#include "input/InputText.h"
#include "input/KeyCodes.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/MessageBox.h"
#include "platform/TextRoutines.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/RuntimeError.h"

namespace {

// Functions for game scripts: each handler reads its arguments, calls the input state, a hook in
// g_InputData or a function in g_InputGame, and stores a result where it has one. Those hooks may
// be null, and the handler then falls back to an empty text, 0, -1 or doing nothing. Modal dialogs
// block inside the call under a ModalDialog object, while the asynchronous ones return a request
// id. Scripts reach the handlers by the names in the table at the end, which IO_RegisterBuiltins
// hands over.
constexpr int kKeyControl = 17, kKeyMenu = 18, kKeyLeftControl = 162, kKeyLeftMenu = 164, kKeyNumLock = 144;
constexpr int32_t kDebuggerMessageCategory = 1;

// ---- helpers ----

void PumpMessages()
{
    if (g_VMGameServices.processMessages != nullptr) g_VMGameServices.processMessages();
}

// Any value as text, the way string conversion makes it; in the older format "#" is a line
// break.
std::string TextArg(int32_t argc, RValue* args, int32_t index)
{
    // A missing argument gives an empty text. The converted text is copied into a block of its own
    // because the "#" replacement edits the characters in place; the returned string ends at the
    // first zero byte.
    ValueTextBuffer buffer;
    if (index < argc) RValue_AppendText(&buffer, &args[index]);
    char* text = Input_CopyText(buffer.Text(), buffer.Length());
    Support_HashToNewline(text);
    std::string result = text;
    QV_FREE(text);
    return result;
}

// A debuggerDisabled hook that is not set counts as not disabled. In the older format no message
// goes out at all.
bool DebuggerMessagesAllowed()
{
    return TextRoutines_IsNewerFormat() && (g_InputData.debuggerDisabled == nullptr || !g_InputData.debuggerDisabled());
}

void DebuggerMessage(const char* text)
{
    if (g_InputData.debuggerMessage != nullptr) g_InputData.debuggerMessage(text, kDebuggerMessageCategory);
}

// The frame of every modal dialog: the debugger is served while the dialog blocks, and the
// input state is cleared when it closes.
class ModalDialog {
public:
    // The connection is read once, so dialogOpening and dialogClosed stay paired even if a
    // debugger connects or leaves while the dialog is up. The input and file dialogs pass false
    // for announce and send no message.
    explicit ModalDialog(bool announce) : m_debugger(VM_DebuggerConnected())
    {
        if (!m_debugger) return;
        if (announce && DebuggerMessagesAllowed()) DebuggerMessage("Show modal dialog");
        if (g_InputData.dialogOpening != nullptr) g_InputData.dialogOpening();
    }
    // Runs wherever the scope ends, early returns included, so a caller cannot leave without the
    // input being cleared.
    ~ModalDialog()
    {
        if (m_debugger && g_InputData.dialogClosed != nullptr) g_InputData.dialogClosed();
        IO_Clear();
    }
    // A copy would report the close and clear the input a second time.
    ModalDialog(const ModalDialog&) = delete;
    ModalDialog& operator=(const ModalDialog&) = delete;

private:
    bool m_debugger;
};

// The three cases of the key and button queries: "none", "any", or one.
template <typename Test>
bool CheckKey(int32_t key, Test&& test)
{
    // With key 65 held, 1 and 65 answer true and 0 answers false. Slots 0 and 1 count in the scan
    // but cannot be asked for alone, and a key below 0 or above 255 is false.
    if (key == 0 || key == 1) {
        bool any = false;
        for (int k = 0; k < kKeyCount && !any; ++k) any = test(k);
        return key == 0 ? !any : any;
    }
    return key >= 2 && key < kKeyCount && test(key);
}

// "Any" is -1 here, not 1 as for keys, because 1 is a real button. Only device 0 is asked: with
// button 2 down, -1 and 2 are true while 0 and 1 are false.
template <typename Test>
bool CheckButton(int32_t button, Test&& test)
{
    if (button == 0 || button == -1) {
        bool any = false;
        for (int b = 1; b <= kMouseButtons; ++b) any = any || test(b, 0);
        return button == 0 ? !any : any;
    }
    return IO_ValidButton(button) && test(button, 0);
}

// A synthetic key reaches the game window as the system would deliver it: Control and Alt
// also as their left key.
void SyntheticKey(int key, bool down)
{
    // 17 brings 162 along and 18 brings 164; other keys go alone. The reports take the window's
    // own path, so the key map applies and the queries see the change after the next IO_Update. On
    // a press the left key is sent last and so becomes the current key.
    const int side = key == kKeyControl ? kKeyLeftControl : key == kKeyMenu ? kKeyLeftMenu : 0;
    if (down) {
        IO_KeyDownEvent(key, 0, false);
        if (side != 0) IO_KeyDownEvent(side, 0, false);
    } else {
        IO_KeyUpEvent(key, 0);
        if (side != 0) IO_KeyUpEvent(side, 0);
    }
}

// The number at the start of a text (blanks, a sign, digits, a fraction, an exponent); 0 when
// there is none.
double LeadingNumber(const char* text)
{
    // The number is cut out first because strtod by itself would also accept forms such as "0x1F"
    // or "inf". "-3.5e2abc" gives -350, "12 apples" gives 12 and ".5" gives 0.5.
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* start = p;
    if (*p == '+' || *p == '-') ++p;
    bool digits = false;
    while (*p >= '0' && *p <= '9') { ++p; digits = true; }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') { ++p; digits = true; }
    }
    // A sign or a point without any digit, such as "-" or ".", is no number.
    if (!digits) return 0.0;
    if (*p == 'e' || *p == 'E') {
        // The exponent counts only when a digit follows: "5e+" leaves p on the "e" and gives 5.
        const char* e = p + 1;
        if (*e == '+' || *e == '-') ++e;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') ++e;
            p = e;
        }
    }
    const std::string number(start, static_cast<size_t>(p - start));
    return std::strtod(number.c_str(), nullptr);
}

// ---- keyboard ----

QV_INPUT_BUILTIN(KeyboardCheck) { Result_Real(result, CheckKey(Arg_GetInt32(args, argc, 0), IO_KeyDown) ? 1 : 0); }
// With 0 this is true in a step without a new press, even while keys are held.
QV_INPUT_BUILTIN(KeyboardCheckPressed) { Result_Real(result, CheckKey(Arg_GetInt32(args, argc, 0), IO_KeyPressed) ? 1 : 0); }
QV_INPUT_BUILTIN(KeyboardCheckReleased) { Result_Real(result, CheckKey(Arg_GetInt32(args, argc, 0), IO_KeyReleased) ? 1 : 0); }
// Asks IO_SystemKeyDown instead of the live copy, so the "none" and "any" cases of CheckKey are
// not applied here.
QV_INPUT_BUILTIN(KeyboardCheckDirect) { Result_Real(result, IO_SystemKeyDown(Arg_GetInt32(args, argc, 0)) ? 1 : 0); }

QV_INPUT_BUILTIN(KeyboardClear)
{
    const int32_t key = Arg_GetInt32(args, argc, 0);
    // Waiting messages go first: a key-down among them that arrived after the clear would set the
    // key again.
    PumpMessages();
    IO_ClearKey(key);
}

// A key outside 0 to 255 comes back unchanged.
QV_INPUT_BUILTIN(KeyboardGetMap) { Result_Real(result, IO_MapKey(Arg_GetInt32(args, argc, 0))); }
// A key out of range is ignored, but the value is stored as given; reports mapped to a value
// outside 0 to 255 are then dropped, which silences that key.
QV_INPUT_BUILTIN(KeyboardSetMap) { IO_SetKeyMap(Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1)); }
// Resets the whole map, not a single entry.
QV_INPUT_BUILTIN(KeyboardUnsetMap) { IO_ResetKeyMap(); }
QV_INPUT_BUILTIN(KeyboardKeyPress) { SyntheticKey(Arg_GetInt32(args, argc, 0), true); }
QV_INPUT_BUILTIN(KeyboardKeyRelease) { SyntheticKey(Arg_GetInt32(args, argc, 0), false); }

QV_INPUT_BUILTIN(KeyboardGetNumlock)
{
    // Counts as on only while the Num Lock key itself is up.
    const bool on = (SDL_GetModState() & KMOD_NUM) != 0 && !IO_SystemKeyDown(kKeyNumLock);
    Result_Real(result, on ? 1 : 0);
}

QV_INPUT_BUILTIN(KeyboardSetNumlock)
{
    const bool on = Arg_GetBool(args, argc, 0);
    const SDL_Keymod mod = SDL_GetModState();
    // Already as wanted: neither the modifier nor the key state is touched, so repeating the call
    // sends no further key reports.
    if (((mod & KMOD_NUM) != 0) == on) return;
    // The states differ here, so flipping the bit sets it as wanted. SDL_SetModState changes SDL's
    // modifier flags and sends no key event, so the two reports below show the change to the game.
    // If key 144 was up before, the next update has it pressed and released with held 0.
    SDL_SetModState(static_cast<SDL_Keymod>(mod ^ KMOD_NUM));
    SyntheticKey(kKeyNumLock, true);
    SyntheticKey(kKeyNumLock, false);
}

// No on-screen keyboard on this platform; no result is set.
QV_INPUT_BUILTIN(Nothing) {}

// ---- mouse and the input state ----

QV_INPUT_BUILTIN(MouseCheckButton) { Result_Real(result, CheckButton(Arg_GetInt32(args, argc, 0), IO_ButtonDown) ? 1 : 0); }
QV_INPUT_BUILTIN(MouseCheckButtonPressed) { Result_Real(result, CheckButton(Arg_GetInt32(args, argc, 0), IO_ButtonPressed) ? 1 : 0); }
QV_INPUT_BUILTIN(MouseCheckButtonReleased) { Result_Real(result, CheckButton(Arg_GetInt32(args, argc, 0), IO_ButtonReleased) ? 1 : 0); }
QV_INPUT_BUILTIN(MouseWheelUp) { Result_Real(result, IO_WheelUp(0) ? 1 : 0); }
QV_INPUT_BUILTIN(MouseWheelDown) { Result_Real(result, IO_WheelDown(0) ? 1 : 0); }

QV_INPUT_BUILTIN(MouseClear)
{
    // -1 clears all three buttons; any other value outside 1 to 3 matches no b and clears nothing.
    // The current button, the last button and the wheel stay, unlike with io_clear.
    const int32_t button = Arg_GetInt32(args, argc, 0);
    PumpMessages();
    for (int b = 1; b <= kMouseButtons; ++b)
        if (button == -1 || button == b) IO_ClearMouseButton(b, 0);
}

bool g_doubleClickEnabled = false;
QV_INPUT_BUILTIN(DoubleClickEnable) { g_doubleClickEnabled = Arg_GetBool(args, argc, 0); }

QV_INPUT_BUILTIN(IoClear)
{
    // The order matters as in KeyboardClear. This clear also empties the typed text.
    PumpMessages();
    IO_Clear();
}

// ---- dialogs ----

std::string DialogCaption() { return MessageBox_GetCaption(); }

QV_INPUT_BUILTIN(ShowMessage)
{
    const std::string text = TextArg(argc, args, 0);
    ModalDialog dialog(true);
    Base_ShowMessage(text.c_str());
}

// An asynchronous dialog of a text: its request id, -1 when none can be started.
void StartTextDialog(RValue* result, int32_t argc, RValue* args, int32_t (*start)(const char* caption, const char* text))
{
    const std::string text = TextArg(argc, args, 0);
    // The caption and the text live only until start returns, so a dialog that outlasts the call
    // needs its own copies. There is no ModalDialog here, so the input state is not cleared.
    Result_Real(result, start != nullptr ? start(DialogCaption().c_str(), text.c_str()) : -1);
}

QV_INPUT_BUILTIN(ShowMessageAsync) { StartTextDialog(result, argc, args, g_InputData.messageAsync); }

QV_INPUT_BUILTIN(ShowQuestion)
{
    const std::string text = TextArg(argc, args, 0);
    // Only an answer of 1 counts as yes. Without a hook it stays 0, and the inner scope closes the
    // dialog before the result is stored.
    int answer = 0;
    {
        ModalDialog dialog(true);
        if (g_InputData.question != nullptr) answer = g_InputData.question(DialogCaption().c_str(), text.c_str());
    }
    Result_Real(result, answer == 1 ? 1 : 0);
}

QV_INPUT_BUILTIN(ShowQuestionAsync) { StartTextDialog(result, argc, args, g_InputData.questionAsync); }

// The text is the error's own text, never a format.
QV_INPUT_BUILTIN(ShowError)
{
    const std::string text = TextArg(argc, args, 0);
    Arg_GetBool(args, argc, 1);
    // Posted first: the error leaves this call.
    if (DebuggerMessagesAllowed()) DebuggerMessage("Show error");
    VM_RaiseText(text.c_str());
}

// The modal input dialog; true for OK with the answer.
bool InputQuery(const std::string& prompt, const std::string& defaultText, std::string* answer)
{
    // When the dialog is cancelled or has no hook, *answer stays as the caller set it.
    ModalDialog dialog(false);
    char* entered = nullptr;
    if (g_InputData.inputQuery == nullptr || !g_InputData.inputQuery(DialogCaption().c_str(), prompt.c_str(), defaultText.c_str(), &entered))
        return false;
    *answer = entered != nullptr ? entered : "";
    // The text belongs to this function once the hook succeeds, and QV_FREE requires that the hook
    // took it from the memory manager. It is freed only after the copy above.
    QV_FREE(entered);
    return true;
}

QV_INPUT_BUILTIN(GetInteger)
{
    std::string answer;
    // The fraction is kept: "3.7" gives 3.7, "12abc" gives 12, and an empty answer gives 0. On
    // cancel no result is set here.
    if (InputQuery(TextArg(argc, args, 0), TextArg(argc, args, 1), &answer)) Result_Real(result, LeadingNumber(answer.c_str()));
}

QV_INPUT_BUILTIN(GetString)
{
    std::string answer;
    // The return value can be ignored: after a cancel the answer is still empty, and the script
    // gets an empty text.
    InputQuery(TextArg(argc, args, 0), TextArg(argc, args, 1), &answer);
    Result_Text(result, answer.c_str());
}

// Serves get_integer_async and get_string_async alike, so the hook is not told which kind of
// answer is wanted.
QV_INPUT_BUILTIN(GetInputAsync)
{
    const std::string prompt = TextArg(argc, args, 0), defaultText = TextArg(argc, args, 1);
    const int32_t id = g_InputData.inputAsync != nullptr ? g_InputData.inputAsync(DialogCaption().c_str(), prompt.c_str(), defaultText.c_str()) : -1;
    Result_Real(result, id);
}

QV_INPUT_BUILTIN(GetLoginAsync)
{
    const std::string user = TextArg(argc, args, 0), password = TextArg(argc, args, 1);
    // This hook takes no caption, unlike the other asynchronous dialogs.
    const int32_t id = g_InputData.loginAsync != nullptr ? g_InputData.loginAsync(user.c_str(), password.c_str()) : -1;
    Result_Real(result, id);
}

// The file dialogs: the chosen path (empty when cancelled), which the sandbox then allows.
void FileDialog(RValue* result, int32_t argc, RValue* args, bool save, bool extended)
{
    const std::string filter = TextArg(argc, args, 0), name = TextArg(argc, args, 1);
    // The plain forms have no folder or caption argument; the hook then gets empty texts, not
    // null.
    const std::string folder = extended ? TextArg(argc, args, 2) : std::string();
    const std::string caption = extended ? TextArg(argc, args, 3) : std::string();
    char* path = nullptr;
    {
        // Lives only in this inner scope, so the dialog is closed and the input cleared before the
        // path is used.
        ModalDialog dialog(false);
        auto* run = save ? g_InputData.saveFileDialog : g_InputData.openFileDialog;
        if (run != nullptr) path = run(filter.c_str(), name.c_str(), folder.c_str(), caption.c_str());
    }
    // A cancelled dialog gives no access. A save dialog allows the path for writing and an open
    // dialog for reading, not both.
    if (path != nullptr && path[0] != '\0') {
        if (save && g_InputData.allowWrite != nullptr) g_InputData.allowWrite(path);
        if (!save && g_InputData.allowRead != nullptr) g_InputData.allowRead(path);
    }
    // The result is taken from the path's block, so the block is freed last. The dialog hook must
    // allocate it from the memory manager.
    Result_Text(result, path != nullptr ? path : "");
    QV_FREE(path);
}

QV_INPUT_BUILTIN(GetOpenFilename) { FileDialog(result, argc, args, false, false); }
QV_INPUT_BUILTIN(GetOpenFilenameExt) { FileDialog(result, argc, args, false, true); }
QV_INPUT_BUILTIN(GetSaveFilename) { FileDialog(result, argc, args, true, false); }
QV_INPUT_BUILTIN(GetSaveFilenameExt) { FileDialog(result, argc, args, true, true); }

QV_INPUT_BUILTIN(LoadInfo)
{
    DebugConsole->Output("load_info(str) not supported\n");
    Result_Real(result, 0);
}

QV_INPUT_BUILTIN(ShowInfo)
{
    DebugConsole->Output("show_info(str) not supported\n");
    // Nothing is shown, but the input is cleared as after a real dialog.
    IO_Clear();
}

// ---- high scores ----

QV_INPUT_BUILTIN(HighscoreAdd)
{
    const std::string name = TextArg(argc, args, 0);
    const int32_t score = Arg_GetInt32(args, argc, 1);
    if (g_InputGame.highscoreAdd != nullptr) g_InputGame.highscoreAdd(name.c_str(), score);
}

QV_INPUT_BUILTIN(HighscoreClear)
{
    if (g_InputGame.highscoreClear != nullptr) g_InputGame.highscoreClear();
}

QV_INPUT_BUILTIN(HighscoreName)
{
    const int32_t place = Arg_GetInt32(args, argc, 0);
    // The place goes on as given, with no range check here; the same holds for HighscoreValue.
    Result_Text(result, g_InputGame.highscoreName != nullptr ? g_InputGame.highscoreName(place) : "");
}

QV_INPUT_BUILTIN(HighscoreValue)
{
    const int32_t place = Arg_GetInt32(args, argc, 0);
    Result_Real(result, g_InputGame.highscoreValue != nullptr ? g_InputGame.highscoreValue(place) : 0);
}

// Names from x1, scores ending at x2, one place per tenth of the height.
QV_INPUT_BUILTIN(DrawHighscore)
{
    const int32_t x1 = Arg_GetInt32(args, argc, 0), y1 = Arg_GetInt32(args, argc, 1), x2 = Arg_GetInt32(args, argc, 2),
                  y2 = Arg_GetInt32(args, argc, 3);
    if (g_InputGame.drawText == nullptr) return;
    // Widened first because y2 - y1 can overflow 32 bits. From 100 to 300 the step is 20 and the
    // lines stand at 100, 120 and so on to 280. The division drops any remainder, and y2 below y1
    // gives a negative step.
    const int64_t step = (static_cast<int64_t>(y2) - y1) / 10;
    int64_t y = y1;
    for (int32_t place = 1; place <= 10; ++place, y += step) {
        const char* name = g_InputGame.highscoreName != nullptr ? g_InputGame.highscoreName(place) : "";
        const int32_t value = g_InputGame.highscoreValue != nullptr ? g_InputGame.highscoreValue(place) : 0;
        // The longest value, -2147483648, needs 11 characters and the zero.
        char score[16];
        std::snprintf(score, sizeof score, "%d", value);
        // The width moves the score left so that it ends at x2: 40 wide with x2 = 500 starts at
        // 460. Without the hook the width is 0 and the score starts at x2.
        const float width = g_InputGame.textWidth != nullptr ? g_InputGame.textWidth(score) : 0.0f;
        g_InputGame.drawText(static_cast<float>(x1), static_cast<float>(y), name != nullptr ? name : "");
        g_InputGame.drawText(static_cast<float>(x2) - width, static_cast<float>(y), score);
    }
}

// ---- splash and show: settings only ----

struct SplashSettings {
    // Two pairs are easy to mix up: fullscreen and mainWindow are set by ShowSettings,
    // splashFullscreen and main by the splash_set functions.
    bool fullscreen = false, mainWindow = true, border = false, adapt = false, top = false, cursor = false;
    bool interrupt = false, stopKey = false, stopMouse = false, main = false, splashFullscreen = false;
    int32_t colour = 0;
    double scale = 1.0;
    int32_t width = 0, height = 0;
    std::string caption;
};
SplashSettings g_splash;

// Reads argument 1 and keeps mainWindow the opposite of fullscreen.
void ShowSettings(int32_t argc, RValue* args)
{
    const bool full = Arg_GetBool(args, argc, 1);
    g_splash.fullscreen = full;
    g_splash.mainWindow = !full;
}

QV_INPUT_BUILTIN(ShowImage)
{
    ShowSettings(argc, args);
    IO_Clear();
}

QV_INPUT_BUILTIN(ShowText)
{
    ShowSettings(argc, args);
    // Shares the field with splash_set_color, so the later call wins.
    g_splash.colour = Arg_GetInt32(args, argc, 2);
    IO_Clear();
}

// Stands for the image, text and video forms alike; the arguments are not read.
QV_INPUT_BUILTIN(SplashShow) { IO_Clear(); }
QV_INPUT_BUILTIN(SplashSetCaption) { g_splash.caption = TextArg(argc, args, 0); }

// Each use defines one handler that stores its first argument in the given field of g_splash. A
// new flag also needs a row in kInteractionBuiltins before scripts can call it.
#define QV_SPLASH_FLAG(name, field) \
    QV_INPUT_BUILTIN(name) { g_splash.field = Arg_GetBool(args, argc, 0); }
QV_SPLASH_FLAG(SplashSetFullscreen, splashFullscreen)
QV_SPLASH_FLAG(SplashSetBorder, border)
QV_SPLASH_FLAG(SplashSetAdapt, adapt)
QV_SPLASH_FLAG(SplashSetTop, top)
QV_SPLASH_FLAG(SplashSetCursor, cursor)
QV_SPLASH_FLAG(SplashSetInterrupt, interrupt)
QV_SPLASH_FLAG(SplashSetStopKey, stopKey)
QV_SPLASH_FLAG(SplashSetStopMouse, stopMouse)
QV_SPLASH_FLAG(SplashSetMain, main)

QV_INPUT_BUILTIN(SplashSetColour) { g_splash.colour = Arg_GetInt32(args, argc, 0); }
// Stored as given, zero and negative values included.
QV_INPUT_BUILTIN(SplashSetScale) { g_splash.scale = Arg_GetReal(args, argc, 0); }

QV_INPUT_BUILTIN(SplashSetSize)
{
    g_splash.width = Arg_GetInt32(args, argc, 0);
    g_splash.height = Arg_GetInt32(args, argc, 1);
}

// Several names may share a handler: Nothing stands under five, SplashShow under three, and
// ShowImage and GetInputAsync under two each.
constexpr InputBuiltinEntry kInteractionBuiltins[] = {
    {"keyboard_check", KeyboardCheck, 1},
    {"keyboard_check_pressed", KeyboardCheckPressed, 1},
    {"keyboard_check_released", KeyboardCheckReleased, 1},
    {"keyboard_check_direct", KeyboardCheckDirect, 1},
    {"keyboard_clear", KeyboardClear, 1},
    {"keyboard_get_map", KeyboardGetMap, 1},
    {"keyboard_set_map", KeyboardSetMap, 2},
    {"keyboard_unset_map", KeyboardUnsetMap, 0},
    {"keyboard_key_press", KeyboardKeyPress, 1},
    {"keyboard_key_release", KeyboardKeyRelease, 1},
    {"keyboard_get_numlock", KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", KeyboardSetNumlock, 1},
    {"keyboard_virtual_show", Nothing, 4},
    {"keyboard_virtual_hide", Nothing, 0},
    {"keyboard_virtual_status", Nothing, 0},
    {"keyboard_virtual_height", Nothing, 0},
    {"mouse_check_button", MouseCheckButton, 1},
    {"mouse_check_button_pressed", MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", MouseWheelUp, 0},
    {"mouse_wheel_down", MouseWheelDown, 0},
    {"mouse_clear", MouseClear, 1},
    {"device_mouse_dbclick_enable", DoubleClickEnable, 1},
    {"io_clear", IoClear, 0},
    {"browser_input_capture", Nothing, 1},
    {"show_message", ShowMessage, 1},
    {"show_message_async", ShowMessageAsync, 1},
    {"show_question", ShowQuestion, 1},
    {"show_question_async", ShowQuestionAsync, 1},
    {"show_error", ShowError, 2},
    {"get_integer", GetInteger, 2},
    {"get_integer_async", GetInputAsync, 2},
    {"get_string", GetString, 2},
    {"get_string_async", GetInputAsync, 2},
    {"get_login_async", GetLoginAsync, 2},
    {"get_open_filename", GetOpenFilename, 2},
    {"get_open_filename_ext", GetOpenFilenameExt, 4},
    {"get_save_filename", GetSaveFilename, 2},
    {"get_save_filename_ext", GetSaveFilenameExt, 4},
    {"load_info", LoadInfo, 1},
    {"show_info", ShowInfo, 0},
    {"highscore_add", HighscoreAdd, 2},
    {"highscore_clear", HighscoreClear, 0},
    {"highscore_name", HighscoreName, 1},
    {"highscore_value", HighscoreValue, 1},
    {"draw_highscore", DrawHighscore, 4},
    {"show_image", ShowImage, 3},
    {"show_text", ShowText, 4},
    {"show_video", ShowImage, 3},
    {"splash_show_image", SplashShow, 2},
    {"splash_show_text", SplashShow, 2},
    {"splash_show_video", SplashShow, 2},
    {"splash_set_caption", SplashSetCaption, 1},
    {"splash_set_fullscreen", SplashSetFullscreen, 1},
    {"splash_set_border", SplashSetBorder, 1},
    {"splash_set_adapt", SplashSetAdapt, 1},
    {"splash_set_top", SplashSetTop, 1},
    {"splash_set_cursor", SplashSetCursor, 1},
    {"splash_set_interrupt", SplashSetInterrupt, 1},
    {"splash_set_stop_key", SplashSetStopKey, 1},
    {"splash_set_stop_mouse", SplashSetStopMouse, 1},
    {"splash_set_main", SplashSetMain, 1},
    {"splash_set_color", SplashSetColour, 1},
    {"splash_set_scale", SplashSetScale, 1},
    {"splash_set_size", SplashSetSize, 2},
};
// Stops the build when a row is added or lost without this number being changed too.
static_assert(sizeof kInteractionBuiltins / sizeof kInteractionBuiltins[0] == 65);

}  // namespace

// The interaction group, then the gesture settings (a group of their own).
void IO_RegisterBuiltins()
{
    // The table has static storage, so pointers to its rows stay valid after this call.
    Input_RegisterBuiltins(kInteractionBuiltins);
    Gesture_RegisterBuiltins();
}
