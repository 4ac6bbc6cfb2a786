#include "platform/MessageBox.h"

#include "platform/MemoryManager.h"
#include "platform/Platform.h"

#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex g_captionLock;
std::string g_caption;
std::atomic<MessageBoxPrepareHook> g_prepareHook{nullptr};

int WriteToStandardError(const char* text, const char* title)
{
    if (*title != '\0') std::fprintf(stderr, "%s: ", title);
    size_t length = std::strlen(text);
    std::fputs(text, stderr);
    if (length == 0 || text[length - 1] != '\n') std::fputc('\n', stderr);
    std::fflush(stderr);
    return kMessageBoxOK;
}

// Runs show with SDL's video started; false when there is no display to show a box on. The
// windowless drivers count as none: SDL would otherwise open a box on whatever display the
// environment names, and a run meant to be windowless would wait for a click.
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
    if (driver != nullptr && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0) shown = show();
    if (startedVideo) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return shown;
}

bool ShowSystemBox(const char* text, const char* title)
{
    return WithDisplay([&] { return SDL_ShowSimpleMessageBox(0, title, text, nullptr) == 0; });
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
    if (!WithDisplay([&] { return SDL_ShowMessageBox(&box, &chosen) == 0; })) return -1;
    return chosen;
}

bool MessageBox_CanShow()
{
    return !Platform_IsHeadless() && WithDisplay([] { return true; });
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

void MessageBox_SetPrepareForDialogHook(MessageBoxPrepareHook hook) { g_prepareHook.store(hook); }

static void ShowFatalMemoryMessage(const char* text, const char* title) { Base_ShowMessageTitled(text, title); }

void MessageBox_InstallFatalHook() { MemoryManager_FatalMessageHook = &ShowFatalMemoryMessage; }
