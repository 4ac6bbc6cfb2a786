// The input, question, message and login dialogs. The blocking forms answer their caller; the
// asynchronous forms answer later as asynchronous event 63 through the request list, one dialog
// on screen at a time in the order they were asked for. The dialogs are shown by a separate
// program ("zenity", else "kdialog"), started with an argument vector, never through a shell;
// without one (or on a display that cannot show windows) every dialog answers as cancelled.
#pragma once

#include <cstdint>
#include <string>

#include "net/AsyncRequests.h"

enum DialogKind : int32_t { kDialogInput = 0, kDialogQuestion = 1, kDialogMessage = 2, kDialogLogin = 3 };

class DIALOG_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
public:
    DIALOG_REQ_CONTEXT(DialogKind kind, const char* text1, const char* text2, const char* text3, AsyncCompletion completion);
    ~DIALOG_REQ_CONTEXT() override;

    DIALOG_REQ_CONTEXT* m_pNextDialog = nullptr;  // the next older queued dialog
    char* m_pText1 = nullptr;  // caption; the login dialog's default user name
    char* m_pText2 = nullptr;  // prompt; the login dialog's default password
    char* m_pText3 = nullptr;  // the input dialog's default answer
    DialogKind m_kind;
};

// What a dialog shows and what came back.
struct DialogRequest {
    DialogKind kind;
    std::string caption, prompt, defaultText;  // login: defaultText the user name
    std::string defaultPassword;
};
struct DialogAnswer {
    bool ok = false;       // OK or Yes
    std::string text;      // the entered text; login: the user name
    std::string password;  // login
};

// How dialogs reach the screen. run shows one and waits for it (false: none could be shown);
// open starts one without waiting (false: none could be shown), poll gives its answer once it
// has one, close ends one still open.
struct DialogBackend {
    bool (*run)(const DialogRequest& request, DialogAnswer* answer);
    bool (*open)(int32_t id, const DialogRequest& request);
    bool (*poll)(int32_t id, DialogAnswer* answer);
    void (*close)(int32_t id);
};
// Null puts back the system's dialogs.
void Dialog_SetBackend(const DialogBackend* backend);

// The asynchronous dialogs: each answers its request id.
int32_t InputQuery_StartAsync(const char* caption, const char* prompt, const char* defaultText);
int32_t Dialog_StartQuestionAsync(const char* caption, const char* question);
int32_t Dialog_StartMessageAsync(const char* caption, const char* text);
int32_t Dialog_StartLoginAsync(const char* user, const char* password);
// Opens the oldest queued dialog; nothing when none is queued or one is open.
void Dialog_ShowNext();
// Completes the request of the id with the answer (nothing when no record has it).
void Dialog_SetResult(int32_t id, int32_t status, const char* text);
// text is the user name, '#' and the password.
void Dialog_SetLoginResult(int32_t id, int32_t userLength, const char* text);
// The open dialog's answer, when it has one, written into its request (asynchronous phase).
void Dialog_Poll();

// The blocking forms. On OK the input dialog frees *text and gives it a new copy of the answer
// (memory manager) and answers true. The question answers 1 for Yes, 0 for No.
bool InputQuery_Show(const char* caption, const char* prompt, const char* defaultText, char** text);
int Dialog_ShowQuestion(const char* caption, const char* question);

// Dialogs queued (tests).
int32_t Dialog_QueueLength();
