#include "platform/MessageBox.h"

#include "platform/ChildProcess.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Platform.h"
#include "platform/Signals.h"

#include <SDL.h>

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_captionLock;
std::string g_caption;
std::atomic<MessageBoxPrepareHook> g_prepareHook{nullptr};

// Set in the environment of the box process (below).
constexpr const char* kBoxProcessVariable = "QUORVANE_BOX_PROCESS";
constexpr const char* kAnswerFormat = "button %d\n";
// A box text of more is no box anyone reads; the box process refuses it.
constexpr int64_t kLargestRequest = 16 * 1024 * 1024;

int WriteToStandardError(const char* text, const char* title)
{
    if (*title != '\0') std::fprintf(stderr, "%s: ", title);
    size_t length = std::strlen(text);
    std::fputs(text, stderr);
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    return kMessageBoxOK;
}

// Runs show with SDL's video started, handing it the video driver's name; false when there is
// no display to show a box on. The windowless drivers count as none: SDL would otherwise open a
// box on whatever display the environment names, and a run meant to be windowless would wait
// for a click.
template <typename Show>
bool WithDisplay(Show show)
{
    bool startedVideo = false;
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
        startedVideo = true;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    bool shown = false;
    if (driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) shown = show(driver);
    if (startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
}

// The box as the box process reads it: flags, title, text, the button count, then per button
// its flags, id and text; numbers as 32-bit little-endian words, each text as its length and
// its bytes with a closing NUL.
std::string EncodeBox(const SDL_MessageBoxData& box)
{
    std::string out;
    auto word = [&](uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
    };
    auto text = [&](const char* t) {
        const size_t length = std::strlen(t);
        word(static_cast<uint32_t>(length));
        out.append(t, length);
        out.push_back('\0');
    };
    word(box.flags);
    text(box.title);
    text(box.message);
    word(static_cast<uint32_t>(box.numbuttons));
    for (int i = 0; i < box.numbuttons; ++i) {
        word(box.buttons[i].flags);
        word(static_cast<uint32_t>(box.buttons[i].buttonid));
        text(box.buttons[i].text);
    }
    return out;
}

// A text of the request, left where it is in the request's block.
const char* ReadText(DataReader& r)
{
    const uint32_t length = r.ReadU32();
    const int64_t at = r.Position();
    if (!r.Ok() || !r.Contains(at, static_cast<int64_t>(length) + 1) || r.Base()[at + length] != '\0' ||
        !r.Skip(static_cast<int64_t>(length) + 1)) {
        r.Fail();
        return nullptr;
    }
    return reinterpret_cast<const char*>(r.Base() + at);
}

// The box process: this program started again with kBoxProcessVariable set and the box on its
// standard input. It shows the box, writes the chosen button in kAnswerFormat to its standard
// output and ends before main, so every program that links this module can be one (tests as
// well as the game). It runs alone in a fresh process: the program that started it may have
// threads and a window, which a forked copy must not touch. Only C allocation here; the
// program's own allocator may not be set up yet.
[[gnu::constructor, gnu::used]] void RunAsBoxProcess()
{
    if (std::getenv(kBoxProcessVariable) == nullptr) return;
    int64_t size = 0;
    uint8_t* request = nullptr;
    for (int64_t capacity = 0;;) {
        if (size == capacity) {
            if (capacity >= kLargestRequest) _exit(2);
            capacity = capacity == 0 ? 4096 : capacity * 2;
            auto* grown = static_cast<uint8_t*>(std::realloc(request, static_cast<size_t>(capacity)));
            if (grown == nullptr) _exit(2);
            request = grown;
        }
        const ssize_t n = read(0, request + size, static_cast<size_t>(capacity - size));
        if (n == 0) break;
        if (n < 0) _exit(2);
        size += n;
    }

    DataReader r(request, size);
    SDL_MessageBoxData box{};
    box.flags = r.ReadU32();
    box.title = ReadText(r);
    box.message = ReadText(r);
    const uint32_t count = r.ReadU32();
    // Each button takes at least 13 bytes of the request.
    if (!r.Ok() || count == 0 || count > static_cast<uint64_t>(r.Remaining()) / 13) _exit(2);
    auto* buttons = static_cast<SDL_MessageBoxButtonData*>(std::calloc(count, sizeof(SDL_MessageBoxButtonData)));
    if (buttons == nullptr) _exit(2);
    for (uint32_t i = 0; i < count; ++i) {
        buttons[i].flags = r.ReadU32();
        buttons[i].buttonid = r.ReadI32();
        buttons[i].text = ReadText(r);
    }
    if (!r.Ok()) _exit(2);
    box.numbuttons = static_cast<int>(count);
    box.buttons = buttons;

    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) _exit(3);
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) _exit(4);
    char answer[32];
    const int length = std::snprintf(answer, sizeof answer, kAnswerFormat, chosen);
    if (write(1, answer, static_cast<size_t>(length)) != length) _exit(5);
    _exit(0);
}

// Shows the box and answers whether it was closed by the user, with the chosen button's id. The
// box is shown by a process of its own, which this one can give up on when a termination request
// comes (then the answer is false): shown here, the box would hold the main thread until a click,
// SDL's own child process for it being waited for without a break. Only when no such process can
// be started is the box shown here, as the last resort.
bool ShowBox(const SDL_MessageBoxData& box, const char* driver, int* chosen)
{
    // A program that is ending asks nothing more.
    if (Signals_TerminationRequested()) return false;
    const int input = memfd_create("message box", MFD_CLOEXEC);
    const std::string request = EncodeBox(box);
    if (input < 0 || write(input, request.data(), request.size()) != static_cast<ssize_t>(request.size()) ||
        lseek(input, 0, SEEK_SET) != 0) {
        if (input >= 0) close(input);
        return SDL_ShowMessageBox(&box, chosen) == 0;
    }
    ChildProgram program;
    program.args = {"/proc/self/exe"};
    // The box process uses the driver that found a display here.
    program.environment = {std::string(kBoxProcessVariable) + "=1", std::string("SDL_VIDEODRIVER=") + driver};
    program.input = input;
    std::string answer;
    int status = 0;
    const ChildOutcome outcome = ChildProcess_Run(program, &answer, &status);
    close(input);
    if (outcome == ChildOutcome::NotStarted) return SDL_ShowMessageBox(&box, chosen) == 0;
    if (outcome == ChildOutcome::Abandoned) return false;
    return std::sscanf(answer.c_str(), kAnswerFormat, chosen) == 1;
}

bool ShowSystemBox(const char* text, const char* title)
{
    // What SDL_ShowSimpleMessageBox shows: one OK button that Return and Escape both choose.
    const SDL_MessageBoxButtonData ok{SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "OK"};
    const SDL_MessageBoxData box{0, nullptr, title, text, 1, &ok, nullptr};
    int chosen = -1;
    return WithDisplay([&](const char* driver) { return ShowBox(box, driver, &chosen); });
}

}  // namespace

int Base_ShowMessageTitled(const char* text, const char* title)
{
    if (text == nullptr) text = "";
    if (title == nullptr) title = "";
    if (Platform_IsHeadless()) return WriteToStandardError(text, title);
    if (MessageBoxPrepareHook hook = g_prepareHook.load()) hook();
    if (ShowSystemBox(text, title)) return kMessageBoxOK;
    return WriteToStandardError(text, title);
}

int Base_ShowMessage(const char* text)
{
    std::string caption;
    {
        std::lock_guard<std::mutex> lock(g_captionLock);
        caption = g_caption;
    }
    return Base_ShowMessageTitled(text, caption.c_str());
}

int MessageBox_ShowButtons(const char* text, const char* title, const MessageBoxButton* buttons, int count)
{
    if (Platform_IsHeadless() || buttons == nullptr || count <= 0) return -1;
    if (text == nullptr) text = "";
    if (title == nullptr) title = "";
    if (MessageBoxPrepareHook hook = g_prepareHook.load()) hook();
    std::vector<SDL_MessageBoxButtonData> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) data[static_cast<size_t>(i)] = SDL_MessageBoxButtonData{0, buttons[i].id, buttons[i].text};
    data.front().flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
    const SDL_MessageBoxData box{SDL_MESSAGEBOX_ERROR, nullptr, title, text, count, data.data(), nullptr};
    int chosen = -1;
    if (!WithDisplay([&](const char* driver) { return ShowBox(box, driver, &chosen); })) return -1;
    return chosen;
}

bool MessageBox_CanShow()
{
    return !Platform_IsHeadless() && WithDisplay([](const char*) { return true; });
}

bool MessageBox_SetClipboardText(const char* text)
{
    // The clipboard belongs to the video layer; without a running one there is none to fill.
    if (Platform_IsHeadless() || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
    return SDL_SetClipboardText(text != nullptr ? text : "") == 0;
}

void MessageBox_SetCaption(const char* caption)
{
    std::lock_guard<std::mutex> lock(g_captionLock);
    g_caption = caption == nullptr ? "" : caption;
}

std::string MessageBox_GetCaption()
{
    std::lock_guard<std::mutex> lock(g_captionLock);
    return g_caption;
}

void MessageBox_SetPrepareForDialogHook(MessageBoxPrepareHook hook) { g_prepareHook.store(hook); }

static void ShowFatalMemoryMessage(const char* text, const char* title) { Base_ShowMessageTitled(text, title); }

void MessageBox_InstallFatalHook() { MemoryManager_FatalMessageHook = &ShowFatalMemoryMessage; }
