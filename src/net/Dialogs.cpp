/*
 * Queues dialog requests, shows them one at a time and turns each answer into an asynchronous
 * event. A start call pushes a record on g_queue, and Dialog_ShowNext hands the oldest one to the
 * backend. Dialog_Poll later fetches the answer and writes it into the record, whose completion
 * function builds the event's map, takes the record off the queue and shows the next. HttpLock
 * guards g_queue and g_openId and is taken again by nested calls, so it has to be re-entrant. The
 * blocking calls go straight to the backend's run and leave the queue alone.
 */
#include "net/Dialogs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "data/DsServices.h"
#include "net/Network.h"
#include "platform/ChildProcess.h"
#include "platform/Console.h"
#include "platform/FileDialog.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"

extern char** environ;

namespace {

// Defaults are cut to this many bytes, as the dialogs' edit fields take no more.
constexpr size_t kDefaultTextMax = 8193;

DIALOG_REQ_CONTEXT* g_queue = nullptr;  // newest first; the tail is on screen
int32_t g_openId = -1;                  // the request the open dialog answers

// The copy comes from malloc, so the record's destructor has to release it with std::free and not
// with QV_FREE. A null text stays null, which RequestOf later reads as an empty string.
char* CopyText(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

std::string Cut(const char* text)
{
    std::string s = text != nullptr ? text : "";
    if (s.size() > kDefaultTextMax) s.resize(kDefaultTextMax);
    return s;
}

// ---- the system's dialogs: a separate program ----

bool DisplayCanShowWindows()
{
    // The test and headless drivers have no screen for another program's window.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    // An unset variable counts as a real screen; just the two named drivers rule the dialogs out.
    return driver == nullptr || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0);
}

// The program and its argument vectors (one per stage: kdialog asks for a login in two).
std::vector<std::vector<std::string>> Commands(const DialogRequest& r)
{
    // The path that comes back belongs to this function, so it is copied into a string and freed
    // at once. An empty result tells the callers that no dialog can be shown.
    char* found = DisplayCanShowWindows() ? FileDialog_FindProgram() : nullptr;
    if (found == nullptr) return {};
    const std::string program(found);
    QV_FREE(found);
    // Just the last six characters are compared, so a full path ending in "zenity" matches too.
    // Any other program is driven with kdialog's options.
    const bool zenity = program.size() >= 6 && program.compare(program.size() - 6, 6, "zenity") == 0;
    if (zenity) {
        // Option and value in one argument, so that no text can pass for an option.
        std::vector<std::string> a{program};
        switch (r.kind) {
        case kDialogInput: a.insert(a.end(), {"--entry", "--title=" + r.caption, "--text=" + r.prompt, "--entry-text=" + r.defaultText}); break;
        case kDialogQuestion: a.insert(a.end(), {"--question", "--no-markup", "--title=" + r.caption, "--text=" + r.prompt, "--ok-label=Yes", "--cancel-label=No"}); break;
        case kDialogMessage: a.insert(a.end(), {"--info", "--no-markup", "--title=" + r.caption, "--text=" + r.prompt}); break;
        case kDialogLogin:
            // Its forms cannot start with a text in a field, so the login asks in two stages.
            // The hidden entry shows no default password: zenity takes a default only on its
            // command line, which every user of the machine can read.
            a.insert(a.end(), {"--entry", "--title=Login", "--text=Username", "--entry-text=" + r.defaultText});
            return {a, {program, "--entry", "--title=Login", "--text=Password", "--hide-text"}};
        }
        return {a};
    }
    // kdialog takes its texts as separate arguments: one that starts with '-' would be read as
    // an option, so it gets a leading space.
    auto text = [](const std::string& s) { return !s.empty() && s[0] == '-' ? " " + s : s; };
    // With the helper above, a prompt of "-5 or 5?" is passed as " -5 or 5?". The program path and
    // the option names are fixed here and need no such care.
    switch (r.kind) {
    case kDialogInput: return {{program, "--title", text(r.caption), "--inputbox", text(r.prompt), text(r.defaultText)}};
    case kDialogQuestion: return {{program, "--title", text(r.caption), "--yesno", text(r.prompt)}};
    case kDialogMessage: return {{program, "--title", text(r.caption), "--msgbox", text(r.prompt)}};
    case kDialogLogin:
        // Its password box takes no default text.
        return {{program, "--title", "Login", "--inputbox", "Username", text(r.defaultText)},
                {program, "--title", "Login", "--password", "Password"}};
    }
    return {};
}

std::string WithoutLineEnd(std::string s)
{
    // One line end is taken off, the one the program prints after the answer: "abc\n" gives "abc",
    // while "abc\n\n" keeps its first line end.
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// The answer from the programs' outputs (one per stage) and whether each ended with 0.
void AnswerFrom(const DialogRequest& r, const std::vector<std::string>& outputs, bool ok, DialogAnswer* answer)
{
    // A cancelled dialog leaves text and password as they were, which is empty for a fresh
    // DialogAnswer, even if an earlier stage gave output.
    answer->ok = ok;
    if (!ok) return;
    // Stage order fixes the meaning: the first output is the user name, the second the password.
    if (r.kind == kDialogLogin && outputs.size() == 2) {
        answer->text = WithoutLineEnd(outputs[0]);
        answer->password = WithoutLineEnd(outputs[1]);
    } else if (!outputs.empty()) {
        answer->text = WithoutLineEnd(outputs[0]);
    }
}

// Runs the stages one after another and blocks until the last has ended. False means that a
// program could not be run to its end; a cancelled dialog is still a true result, with ok false in
// the answer.
bool SystemRun(const DialogRequest& request, DialogAnswer* answer)
{
    const auto commands = Commands(request);
    if (commands.empty()) return false;
    std::vector<std::string> outputs;
    for (const auto& args : commands) {
        ChildProgram program;
        program.args = args;
        std::string output;
        int status = 0;
        if (ChildProcess_Run(program, &output, &status) != ChildOutcome::Exited) return false;
        outputs.push_back(output);
        // A non-zero exit code is how the programs report Cancel or No. It ends the whole dialog,
        // so a login cancelled at the user name never asks for the password.
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            AnswerFrom(request, outputs, false, answer);
            return true;
        }
    }
    AnswerFrom(request, outputs, true, answer);
    return true;
}

// A modeless dialog: its program runs while the game goes on, and each poll reads what it wrote.
struct OpenDialog {
    DialogRequest request;
    // One argument vector per stage. Spawn points into these strings, so they stay unchanged while
    // a stage is being started.
    std::vector<std::vector<std::string>> commands;
    // Index into commands of the stage that is running.
    size_t stage = 0;
    // One entry per started stage; Drain appends to the last one.
    std::vector<std::string> outputs;
    // Also the id of the program's process group; -1 once the program has been reaped.
    pid_t pid = -1;
    // The read end of the pipe on the program's standard output, or -1 when closed.
    int fd = -1;
};
// Keyed by request id. An entry lives from a successful SystemOpen until SystemPoll gives the
// answer or SystemClose ends the dialog.
std::map<int32_t, OpenDialog> g_open;

// Starts the program of the current stage with its output on a new pipe. On failure the pipe is
// closed again and d keeps its old pid, fd and outputs.
bool Spawn(OpenDialog* d)
{
    int fds[2];
    // Close-on-exec keeps both pipe ends out of other programs started meanwhile. The copy that
    // dup2 puts on descriptor 1 does not carry the flag, so the dialog program can still write its
    // answer.
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new process group whose id is the child's own pid. SystemClose relies on
    // this to end the program together with helpers it started in that group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    // The pointers refer to the strings in d->commands, so nothing is copied; posix_spawn needs
    // the null pointer after the last one.
    for (const std::string& a : d->commands[d->stage]) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first argument has to be a usable path to the
    // program.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end has to go whether or not the start succeeded; while it
    // stayed open, the pipe could never report its end.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return false;
    }
    // Without this, Drain would wait inside read while the user is still typing, and the game
    // would stand still.
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    d->pid = pid;
    d->fd = fds[0];
    d->outputs.emplace_back();
    return true;
}

// Takes whatever the pipe holds now. An empty pipe, its end and a read error all stop the loop
// alike, because SystemPoll learns from waitpid, not from here, whether the program is done.
void Drain(OpenDialog* d)
{
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(d->fd, buffer, sizeof buffer);
        if (n > 0) {
            d->outputs.back().append(buffer, static_cast<size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// Forgets the pid as well as the descriptor: once a process has been reaped, the system may give
// its number to another one.
void Finish(OpenDialog* d)
{
    if (d->fd >= 0) close(d->fd);
    d->fd = -1;
    d->pid = -1;
}

// The entry is stored only after the first stage has started, so a failure leaves nothing behind
// for SystemPoll or SystemClose.
bool SystemOpen(int32_t id, const DialogRequest& request)
{
    OpenDialog d;
    d.request = request;
    d.commands = Commands(request);
    if (d.commands.empty() || !Spawn(&d)) return false;
    g_open[id] = std::move(d);
    return true;
}

// True exactly once per dialog, when its answer is ready; the entry is erased then. An unknown id
// gives false, just like a dialog still open.
bool SystemPoll(int32_t id, DialogAnswer* answer)
{
    auto it = g_open.find(id);
    if (it == g_open.end()) return false;
    OpenDialog& d = it->second;
    // Emptying the pipe on each poll also keeps a long answer from filling it, which would block
    // the program in its write and keep it from ending.
    Drain(&d);
    int status = 0;
    const pid_t done = waitpid(d.pid, &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) return false;
    // A program that was killed by a signal or that waitpid cannot report on counts as cancelled.
    const bool ok = done == d.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // The program may have written its answer between the first Drain and its exit, so the pipe is
    // read once more before it is closed.
    Drain(&d);
    Finish(&d);
    // A login has two commands. After stage 0, 0 + 1 < 2 starts the password stage and the poll
    // reports no answer yet; after stage 1, 2 < 2 fails and the answer is built.
    if (ok && d.stage + 1 < d.commands.size()) {
        ++d.stage;
        if (Spawn(&d)) return false;
        // The next stage could not be started, so the dialog ends as cancelled.
        AnswerFrom(d.request, d.outputs, false, answer);
    } else {
        AnswerFrom(d.request, d.outputs, ok, answer);
    }
    g_open.erase(it);
    return true;
}

void SystemClose(int32_t id)
{
    auto it = g_open.find(id);
    if (it == g_open.end()) return;
    OpenDialog& d = it->second;
    // The test matters: with a pid of -1 the negated value would be 1, and the signal would go to
    // process 1 instead of a dialog's group.
    if (d.pid > 0) {
        kill(-d.pid, SIGKILL);
        int status = 0;
        // Reaps the killed program so that it does not stay behind as a zombie; a wait cut short
        // by a signal is repeated.
        while (waitpid(d.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    Finish(&d);
    g_open.erase(it);
}

constexpr DialogBackend kSystemBackend = {SystemRun, SystemOpen, SystemPoll, SystemClose};
// Never null: Dialog_SetBackend turns null into the system's backend, so the calls through it need
// no check.
const DialogBackend* g_backend = &kSystemBackend;

const HookTable kDialogHooks("Dialogs", {HookSlot{"backend", [] { return g_backend != &kSystemBackend; },
                                                  "the system's dialog programs serve by default; tests put a scripted backend in their place"}});

// ---- the queue ----

DialogRequest RequestOf(const DIALOG_REQ_CONTEXT* d)
{
    DialogRequest r;
    r.kind = d->m_kind;
    // A login record keeps its two defaults where the other kinds keep caption and prompt, so it
    // needs a fixed caption and its own mapping.
    if (d->m_kind == kDialogLogin) {
        r.caption = "Login";
        r.defaultText = Cut(d->m_pText1);
        r.defaultPassword = Cut(d->m_pText2);
    } else {
        r.caption = d->m_pText1 != nullptr ? d->m_pText1 : "";
        r.prompt = d->m_pText2 != nullptr ? d->m_pText2 : "";
        r.defaultText = Cut(d->m_pText3);
    }
    return r;
}

// What each dialog writes into its request for an answer.
void Answer(int32_t id, DialogKind kind, const DialogAnswer& a)
{
    switch (kind) {
    case kDialogInput: Dialog_SetResult(id, a.ok ? 1 : 0, a.ok ? a.text.c_str() : ""); break;
    case kDialogQuestion:
        DebugConsole->Output(a.ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
        // The text "1" makes Dialog_InputCompletion report the value 1 for Yes; the empty text for
        // No gives 0.
        Dialog_SetResult(id, a.ok ? 1 : 0, a.ok ? "1" : "");
        break;
    case kDialogMessage: Dialog_SetResult(id, a.ok ? 1 : 0, a.ok ? "OK" : ""); break;
    case kDialogLogin:
        if (a.ok) {
            // The length of the name goes along because a name may itself hold '#': for "a#b" and
            // "pw" the joined text is "a#b#pw", and the length 3 marks the right separator.
            const std::string joined = a.text + "#" + a.password;
            Dialog_SetLoginResult(id, static_cast<int32_t>(a.text.size()), joined.c_str());
        } else {
            Dialog_SetLoginResult(id, 0, "");
        }
        break;
    }
}

void RemoveFromQueue(int32_t id)
{
    // Walking over the links instead of the records lets the head be removed the same way as one
    // in the middle. The record itself is only unlinked, not deleted.
    for (DIALOG_REQ_CONTEXT** link = &g_queue; *link != nullptr; link = &(*link)->m_pNextDialog) {
        if ((*link)->m_id == id) {
            *link = (*link)->m_pNextDialog;
            break;
        }
    }
    if (g_openId == id) g_openId = -1;
}

// The text as the C run time reads the number at its start (0 when none).
double LeadingNumber(const char* text)
{
    if (text == nullptr) return 0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // "12 apples" gives 12 and "apples" gives 0. strtod also takes forms such as "0x10", which
    // gives 16.
    return end == text ? 0 : value;
}

const char* AnswerText(const HTTP_REQ_CONTEXT* record)
{
    return record->m_pData != nullptr ? reinterpret_cast<const char*>(record->m_pData) : "";
}

// After each answer's map is built, the next queued dialog is shown.
int Done(HTTP_REQ_CONTEXT* record, int32_t map, int32_t* mapId)
{
    *mapId = map;
    // The record has to leave the queue first: Dialog_ShowNext would otherwise find it as the
    // oldest, see that it is complete and open nothing.
    RemoveFromQueue(record->m_id);
    Dialog_ShowNext();
    return kAsyncEventDialog;
}

// Serves the input and the question dialog. An input of "12 apples" gives the result "12 apples",
// the value 12 and the status 1; in the strings array, null marks the entries that carry a number.
int Dialog_InputCompletion(HTTP_REQ_CONTEXT* record, void*, int32_t* mapId)
{
    const char* text = AnswerText(record);
    const char* keys[] = {"id", "result", "value", "status"};
    const double reals[] = {static_cast<double>(record->m_id), 0, LeadingNumber(text), static_cast<double>(record->m_httpStatus)};
    const char* strings[] = {nullptr, text, nullptr, nullptr};
    return Done(record, DsMap_CreateWithPairs(4, keys, reals, strings), mapId);
}

int Dialog_MessageCompletion(HTTP_REQ_CONTEXT* record, void*, int32_t* mapId)
{
    const char* keys[] = {"id", "status"};
    const double reals[] = {static_cast<double>(record->m_id), static_cast<double>(record->m_httpStatus)};
    return Done(record, DsMap_CreateWithPairs(2, keys, reals, nullptr), mapId);
}

int Dialog_LoginCompletion(HTTP_REQ_CONTEXT* record, void*, int32_t* mapId)
{
    const char* data = AnswerText(record);
    const int64_t used = record->m_used.load();
    // The length is held between 0 and the data's capacity, so the user name cannot be read from
    // beyond the buffer.
    const std::string user(data, static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(used, record->m_capacity))));
    // The password starts one byte past the user name; a cancelled login has none.
    const char* password = used + 1 < record->m_capacity ? data + used + 1 : "";
    const char* keys[] = {"id", "username", "password", "status"};
    const double reals[] = {static_cast<double>(record->m_id), 0, 0, static_cast<double>(record->m_httpStatus)};
    const char* strings[] = {nullptr, user.c_str(), password, nullptr};
    return Done(record, DsMap_CreateWithPairs(4, keys, reals, strings), mapId);
}

int32_t Start(DialogKind kind, const char* text1, const char* text2, const char* text3, AsyncCompletion completion)
{
    HttpLock lock;
    auto* record = new DIALOG_REQ_CONTEXT(kind, text1, text2, text3, completion);
    // Looked at before the new record goes in. If others are queued, Done brings this one up when
    // its turn comes.
    const bool wasEmpty = g_queue == nullptr;
    record->m_pNextDialog = g_queue;
    g_queue = record;
    if (wasEmpty) Dialog_ShowNext();
    return record->m_id;
}

// The request's data becomes a copy of the text.
void Fill(HTTP_REQ_CONTEXT* record, int32_t status, const char* text, int64_t textLength, int64_t used)
{
    // The old data is freed before the text is copied, so text must not point into the record's
    // own data.
    QV_FREE(record->m_pData);
    record->m_pData = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(textLength) + 1, false));
    std::memcpy(record->m_pData, text, static_cast<size_t>(textLength));
    record->m_pData[textLength] = 0;
    // Counts the closing zero byte. For a login, used holds the length of the user name; for the
    // other dialogs it is the text's length plus one.
    record->m_capacity = textLength + 1;
    record->m_used.store(used);
    record->m_httpStatus = status;
    record->m_status.store(kAsyncComplete, std::memory_order_release);
}

}  // namespace

// The record has no URL and starts with a buffer size of 0; Fill gives it data once there is an
// answer. The texts are copied, so the caller's may go away after the call.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(DialogKind kind, const char* text1, const char* text2, const char* text3,
                                       AsyncCompletion completion)
    : HTTP_REQ_CONTEXT(nullptr, 0, completion, nullptr, nullptr, false), m_pText1(CopyText(text1)), m_pText2(CopyText(text2)),
      m_pText3(CopyText(text3)), m_kind(kind)
{
}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT()
{
    std::free(m_pText1);
    std::free(m_pText2);
    std::free(m_pText3);
}

// Just the pointer is kept, so the backend has to outlive its use. Poll and close go to whichever
// backend is set at that moment, so switch only while no dialog is open.
void Dialog_SetBackend(const DialogBackend* backend) { g_backend = backend != nullptr ? backend : &kSystemBackend; }

int32_t InputQuery_StartAsync(const char* caption, const char* prompt, const char* defaultText)
{
    return Start(kDialogInput, caption, prompt, defaultText != nullptr ? defaultText : "", Dialog_InputCompletion);
}
int32_t Dialog_StartQuestionAsync(const char* caption, const char* question)
{
    return Start(kDialogQuestion, caption, question, nullptr, Dialog_InputCompletion);
}
int32_t Dialog_StartMessageAsync(const char* caption, const char* text)
{
    return Start(kDialogMessage, caption, text, nullptr, Dialog_MessageCompletion);
}
int32_t Dialog_StartLoginAsync(const char* user, const char* password)
{
    return Start(kDialogLogin, user, password, nullptr, Dialog_LoginCompletion);
}

void Dialog_ShowNext()
{
    HttpLock lock;
    if (g_queue == nullptr || g_openId >= 0) return;
    DIALOG_REQ_CONTEXT* oldest = g_queue;
    while (oldest->m_pNextDialog != nullptr) oldest = oldest->m_pNextDialog;
    // An answered dialog waits in the queue for its event; the next one opens after it.
    if (oldest->m_status.load() == kAsyncComplete) return;
    // The record stays in the queue while its dialog is open; g_openId alone tells Dialog_Poll and
    // Dialog_Shutdown which one that is.
    g_openId = oldest->m_id;
    if (!g_backend->open(oldest->m_id, RequestOf(oldest))) {
        // Nothing can show it: it answers as cancelled.
        g_openId = -1;
        // The answer completes the record but does not remove it, so a failed dialog also holds
        // back the next one until its event has gone out.
        Answer(oldest->m_id, oldest->m_kind, DialogAnswer{});
    }
}

void Dialog_SetResult(int32_t id, int32_t status, const char* text)
{
    HttpLock lock;
    HTTP_REQ_CONTEXT* record = Async_FindRequest(id);
    if (record == nullptr) return;
    if (text == nullptr) text = "";
    const int64_t length = static_cast<int64_t>(std::strlen(text));
    Fill(record, status, text, length, length + 1);
}

void Dialog_SetLoginResult(int32_t id, int32_t userLength, const char* text)
{
    HttpLock lock;
    HTTP_REQ_CONTEXT* record = Async_FindRequest(id);
    if (record == nullptr) return;
    if (text == nullptr) text = "";
    const int64_t length = static_cast<int64_t>(std::strlen(text));
    // A length that does not fit the text is treated as no user name, which keeps the write of the
    // zero byte below inside the buffer.
    if (userLength < 0 || userLength > length) userLength = 0;
    Fill(record, 0, text, length, userLength);
    if (userLength != 0) {
        record->m_pData[userLength] = 0;  // the '#' after the user name
        // The offset of the password. "bob#pw" with length 3 becomes "bob", a zero byte and "pw",
        // with status 4; a cancelled login keeps 0.
        record->m_httpStatus = userLength + 1;
    }
}

void Dialog_Poll()
{
    int32_t id = -1;
    DialogKind kind = kDialogInput;
    {
        HttpLock lock;
        if (g_openId < 0) return;
        id = g_openId;
        // The kind is copied out under the lock, as the backend is polled without it and the
        // record is not touched again until Answer looks it up by id.
        for (DIALOG_REQ_CONTEXT* d = g_queue; d != nullptr; d = d->m_pNextDialog)
            if (d->m_id == id) kind = d->m_kind;
    }
    DialogAnswer answer;
    if (!g_backend->poll(id, &answer)) return;
    HttpLock lock;
    // Answered; it stays queued until its event has gone out, so that the next one follows it.
    g_openId = -1;
    Answer(id, kind, answer);
}

bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, char** text)
{
    DialogRequest request{kDialogInput, caption != nullptr ? caption : "", prompt != nullptr ? prompt : "", Cut(defaultText), {}};
    DialogAnswer answer;
    if (!g_backend->run(request, &answer) || !answer.ok) return false;
    if (text != nullptr) {
        // *text has to be initialised by the caller and come from the memory manager if it holds a
        // text. On Cancel or failure it is left unchanged.
        QV_FREE(*text);
        *text = static_cast<char*>(QV_ALLOC(answer.text.size() + 1, false));
        std::memcpy(*text, answer.text.c_str(), answer.text.size() + 1);
    }
    return true;
}

int Dialog_ShowQuestion(const char* caption, const char* question)
{
    DialogRequest request{kDialogQuestion, caption != nullptr ? caption : "", question != nullptr ? question : "", {}, {}};
    DialogAnswer answer;
    // With no dialog to show, the result is 0 as for No, but no line goes to the console.
    if (!g_backend->run(request, &answer)) return 0;
    DebugConsole->Output(answer.ok ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return answer.ok ? 1 : 0;
}

int32_t Dialog_QueueLength()
{
    HttpLock lock;
    int32_t n = 0;
    for (DIALOG_REQ_CONTEXT* d = g_queue; d != nullptr; d = d->m_pNextDialog) ++n;
    return n;
}

void Dialog_Shutdown()
{
    HttpLock lock;
    // Closed first, while g_openId still names it; the queued dialogs behind it were never opened
    // and need no closing.
    if (g_openId >= 0) g_backend->close(g_openId);
    g_openId = -1;
    // The records themselves go with the request list.
    g_queue = nullptr;
}
