/*
 * Provides the script functions for INI files, which share one open file kept in memory through
 * g_ini. Opening another file or text closes the one before; reads, writes and deletions then act
 * on the object until ini_close hands its text back to the script. Each of those first asks Open,
 * which raises an error when there is no file. Changes stay in memory until CloseIni runs, so
 * Ini_Shutdown has to come before the program ends.
 */
#include <cstring>

#include "data/BuiltinRows.h"
#include "data/CText.h"
#include "data/FileGroup.h"
#include "platform/IniFile.h"
#include "platform/MemoryManager.h"
#include "value/Arguments.h"
#include "value/StringToNumber.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

// The one open INI file.
IniFile* g_ini = nullptr;

// Closes the open file: its text (written first when it changed and has a name), which the
// caller frees; null when none is open.
char* CloseIni()
{
    if (g_ini == nullptr) return nullptr;
    // Taken before the object is deleted; the text is a block of its own that the caller releases
    // with QV_FREE.
    char* text = g_ini->GetText();
    delete g_ini;
    // Reset so that a second close finds nothing and returns null instead of deleting the object
    // twice.
    g_ini = nullptr;
    return text;
}

// Opens nothing: it tells whether a file is open and raises the given error if not. Callers return
// on false before they touch g_ini.
bool Open(const char* error)
{
    if (g_ini != nullptr) return true;
    VM_Error("%s", error);
    return false;
}

constexpr const char* kReadError = "Trying to read from undefined INI file";
constexpr const char* kWriteError = "Trying to write to undefined INI file";
constexpr const char* kChangeError = "Trying to change undefined INI file";

void F_IniOpenFromString(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* text = argc > 0 ? Arg_GetString(args, argc, 0) : "";
    QV_FREE(CloseIni());
    // There is no file name, so changes go back to the script only as the text ini_close returns.
    g_ini = new IniFile(nullptr, false);
    g_ini->ParseText(text);
}

void F_IniOpen(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (argc < 1) return;
    const char* name = FileNameArg(args, argc, 0);
    // A missing name leaves the file opened earlier open and unchanged.
    if (name == nullptr || name[0] == '\0') return;
    // Closed before the new object is made, so that changes to the same file are written before it
    // is opened again.
    QV_FREE(CloseIni());
    g_ini = new IniFile(name, true);
}

void F_IniClose(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    // No error is raised when nothing is open, unlike in the reading and writing functions.
    char* text = CloseIni();
    Result_Text(result, text);
    QV_FREE(text);
}

void F_IniReadString(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Open(kReadError)) return;
    const IniKey* key = g_ini->FindKey(Arg_GetString(args, argc, 0), Arg_GetString(args, argc, 1));
    if (key != nullptr) {
        Result_Text(result, key->value);
        return;
    }
    ValueTextBuffer text;
    // The default may be any value and is turned into text; this happens only when the key is
    // missing.
    if (argc > 2) RValue_AppendText(&text, &args[2]);
    Result_Text(result, text.Text());
}

void F_IniReadReal(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const double fallback = Arg_GetReal(args, argc, 2);
    // Set before any test, so the default stands both when no file is open and when the key is
    // missing.
    Result_Real(result, fallback);
    if (!Open(kReadError)) return;
    const IniKey* key = g_ini->FindKey(Arg_GetString(args, argc, 0), Arg_GetString(args, argc, 1));
    // The default covers only a missing key: one that holds "abc" gives 0, and "12abc" gives 12.
    if (key == nullptr) return;
    // atof: the number at the start of the value, 0 when there is none.
    double value = 0;
    if (!String_ParseReal(key->value, &value)) value = 0;
    Result_Real(result, value);
}

void F_IniWriteString(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Open(kWriteError)) return;
    g_ini->WriteString(Arg_GetString(args, argc, 0), Arg_GetString(args, argc, 1), Arg_GetString(args, argc, 2));
}

void F_IniWriteReal(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Open(kWriteError)) return;
    // "%f" of the largest doubles takes over 300 characters.
    char text[512];
    // "%f" keeps six decimals: 0.5 is stored as "0.500000", while 0.0000001 becomes "0.000000" and
    // reads back as 0.
    CText_Format(text, sizeof text, "%f", Arg_GetReal(args, argc, 2));
    g_ini->WriteString(Arg_GetString(args, argc, 0), Arg_GetString(args, argc, 1), text);
}

void F_IniKeyExists(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Open(kReadError)) return;
    // Only presence counts, so a key with an empty value exists too.
    Result_Real(result, g_ini->FindKey(Arg_GetString(args, argc, 0), Arg_GetString(args, argc, 1)) != nullptr ? 1 : 0);
}

void F_IniSectionExists(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Open(kReadError)) return;
    Result_Real(result, g_ini->FindSection(Arg_GetString(args, argc, 0)) != nullptr ? 1 : 0);
}

void F_IniKeyDelete(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Open(kChangeError)) return;
    // No result is set, so the script is not told whether the key was there.
    g_ini->DeleteKey(Arg_GetString(args, argc, 0), Arg_GetString(args, argc, 1));
}

void F_IniSectionDelete(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Open(kChangeError)) return;
    g_ini->DeleteSection(Arg_GetString(args, argc, 0));
}

// The number in each row is the function's argument count.
constexpr BuiltinRow kIniBuiltins[] = {
    {"ini_open_from_string", F_IniOpenFromString, 1},
    {"ini_open", F_IniOpen, 1},
    {"ini_close", F_IniClose, 0},
    {"ini_read_string", F_IniReadString, 3},
    {"ini_read_real", F_IniReadReal, 3},
    {"ini_write_string", F_IniWriteString, 3},
    {"ini_write_real", F_IniWriteReal, 3},
    {"ini_key_exists", F_IniKeyExists, 2},
    {"ini_section_exists", F_IniSectionExists, 1},
    {"ini_key_delete", F_IniKeyDelete, 2},
    {"ini_section_delete", F_IniSectionDelete, 1},
};

}  // namespace

void Ini_RegisterBuiltins()
{
    BuiltinRows_Register(kIniBuiltins);
}

// Nobody reads the returned text here, so it is only freed. With no file open, or on a second
// call, CloseIni gives null.
void Ini_Shutdown()
{
    // A changed file still open is written: its changes exist only in memory.
    QV_FREE(CloseIni());
}
