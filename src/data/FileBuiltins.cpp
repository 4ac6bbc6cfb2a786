/*
 * Gives scripts numbered handles for binary and text files. Two fixed tables hold the open files:
 * an open call finds a free id, maps the name to a path, opens it and fills the slot, and later
 * calls turn their id argument back into that slot and pass its file to the LoadSave functions.
 * The slot's open flag or state decides whether the id is free and which operations accept it, so
 * it changes together with the file pointer. Registration and shut-down both go through
 * FileOpen_Shutdown, which closes what is open and empties the tables.
 */
#include "data/FileBuiltins.h"

#include <cstring>
#include <string>

#include "data/BuiltinRows.h"
#include "data/Buffer.h"
#include "data/CText.h"
#include "data/FileGroup.h"
#include "data/Files.h"
#include "data/LoadSaveFile.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "value/Arguments.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

// The binary and text tables each have this many slots, so 31 files of each sort can be open at
// once and the same number may name one of each.
constexpr int32_t kFileSlots = 32;  // ids 1 to 31; 0 is never used

// A default-constructed slot is a free one. The file pointer is usable only while open is true,
// and the path is kept because F_FileBinRewrite opens the file a second time.
struct BinaryFileSlot {
    std::string path;
    int32_t mode = 0;  // 0 read, 1 write, 2 read and write
    LoadSaveFile* file = nullptr;
    bool open = false;
};

// The state serves as both the in-use flag and the direction: any value but 0 means that file
// holds something to close.
struct TextFileSlot {
    std::string path;
    LoadSaveFile* file = nullptr;
    int32_t state = 0;  // 0 closed, 1 reading, 2 writing
};

BinaryFileSlot g_binary[kFileSlots];
TextFileSlot g_text[kFileSlots];

// The lowest free id, or -1 after the error.
template <typename Slot, typename IsFree>
int32_t FreeId(const Slot (&slots)[kFileSlots], IsFree isFree)
{
    // Starting at 1 keeps id 0 from being handed out. Nothing is reserved here; the caller takes
    // the slot by setting its open flag or state once the file is open.
    for (int32_t id = 1; id < kFileSlots; ++id)
        if (isFree(slots[id])) return id;
    VM_Error("Cannot open another file (maximum exceeded).");
    return -1;
}

int32_t IdArg(RValue* args, int32_t argc) { return Arg_GetInt32(args, argc, 0); }

// The open binary file of the id argument; null after the error.
BinaryFileSlot* OpenBinary(RValue* args, int32_t argc, const char* error = "File is not opened.")
{
    const int32_t id = IdArg(args, argc);
    // The range is tested before the table is indexed: an id of 32 stops at the second test and
    // never reaches g_binary[32].
    if (id < 1 || id >= kFileSlots || !g_binary[id].open) {
        VM_Error("%s", error);
        return nullptr;
    }
    return &g_binary[id];
}

// The wanted state must match exactly, so a read call on a file opened for writing fails with the
// same message as one on a closed id.
TextFileSlot* TextIn(RValue* args, int32_t argc, int32_t state, const char* error)
{
    const int32_t id = IdArg(args, argc);
    if (id < 1 || id >= kFileSlots || g_text[id].state != state) {
        VM_Error("%s", error);
        return nullptr;
    }
    return &g_text[id];
}

TextFileSlot* TextReading(RValue* args, int32_t argc) { return TextIn(args, argc, 1, "File is not opened for reading."); }
// State 2 covers files opened for appending as well as those opened for writing.
TextFileSlot* TextWriting(RValue* args, int32_t argc) { return TextIn(args, argc, 2, "File not opened for writing."); }

// Where a file to open is: the save area when it is there, else the bundle when it is there,
// else (save is set) the save area; "" when the name is refused.
std::string ReadPath(const char* name, bool elseSave)
{
    // FileNameArg answers null for a refused name, which becomes the empty path here.
    if (name == nullptr) return {};
    if (LoadSave_SaveFileExists(name)) return LoadSave_SavePathOf(name);
    if (File_ExistsInSandbox(name)) return LoadSave_BundlePathOf(name);
    return elseSave ? LoadSave_SavePathOf(name) : std::string();
}

// ---- binary files ----

void F_FileBinOpen(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The failure answer is stored first, so the early returns below need not set it.
    Result_Real(result, -1);
    const int32_t id = FreeId(g_binary, [](const BinaryFileSlot& s) { return !s.open; });
    if (id < 0) return;
    const char* name = FileNameArg(args, argc, 0);
    const int32_t mode = Arg_GetInt32(args, argc, 1);
    BinaryFileSlot& slot = g_binary[id];
    slot.path = ReadPath(name, true);
    // Reading creates nothing, so the folder is only made for the writing modes.
    if (mode != 0) File_CreateDirectoryForFile(slot.path.c_str());
    slot.file = LoadSaveFile_Open(slot.path.c_str(), mode == 0 ? "rb" : mode == 1 ? "wb" : "rw");
    // open is still false here, so clearing the path is enough to leave the slot free.
    if (slot.file == nullptr) {
        slot.path.clear();
        DebugConsole->Output("Error opening binary file %s\n", name != nullptr ? name : "");
        return;
    }
    slot.open = true;
    // Any mode other than 0 or 1 was opened as "rw" and is stored as 2; a mode of 7, for example,
    // becomes 2.
    slot.mode = mode == 0 || mode == 1 ? mode : 2;
    Result_Real(result, id);
}

// Closes the file and opens its path anew under the same id, so the script's handle stays valid.
// The slot then counts as write-only: file_bin_write_byte works even if the file was first opened
// for reading, and file_bin_read_byte reports an error.
void F_FileBinRewrite(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    BinaryFileSlot* slot = OpenBinary(args, argc, "Trying to rewrite unopened file.");
    if (slot == nullptr) return;
    LoadSave_FClose(slot->file);
    slot->file = LoadSaveFile_Open(slot->path.c_str(), "wb+");
    slot->mode = 1;
    // The old file is already closed, so a failed reopening has to free the slot; otherwise later
    // calls would use a null file.
    if (slot->file == nullptr) {
        slot->open = false;
        slot->path.clear();
    }
}

// Resetting the slot frees the id. A second close of the same id is an error, unlike in
// F_FileTextClose.
void F_FileBinClose(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    BinaryFileSlot* slot = OpenBinary(args, argc, "Trying to close unopened file.");
    if (slot == nullptr) return;
    LoadSave_FClose(slot->file);
    *slot = BinaryFileSlot{};
}

void F_FileBinPosition(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    BinaryFileSlot* slot = OpenBinary(args, argc);
    if (slot != nullptr) Result_Real(result, LoadSave_FTell(slot->file));
}

void F_FileBinSize(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    BinaryFileSlot* slot = OpenBinary(args, argc);
    if (slot != nullptr) Result_Real(result, LoadSave_FSize(slot->file));
}

// The offset is absolute, counted from the start of the file, and is read as a 32-bit integer.
void F_FileBinSeek(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    BinaryFileSlot* slot = OpenBinary(args, argc);
    if (slot != nullptr) LoadSave_FSeek(slot->file, Arg_GetInt32(args, argc, 1), buffer_seek_start);
}

void F_FileBinReadByte(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    BinaryFileSlot* slot = OpenBinary(args, argc);
    if (slot == nullptr) return;
    uint8_t byte = 0;
    // Mode 1 is tested first, so nothing is read from a write-only file. That case and a read that
    // yields no byte end alike: result 0 and an error.
    if (slot->mode == 1 || LoadSave_FRead(&byte, 1, 1, slot->file) != 1) {
        Result_Real(result, 0);
        VM_Error("Error reading byte.");
        return;
    }
    Result_Real(result, byte);
}

void F_FileBinWriteByte(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    BinaryFileSlot* slot = OpenBinary(args, argc);
    // Writing to a file opened for reading is ignored without an error.
    if (slot == nullptr || slot->mode == 0) return;
    // Only the low eight bits are written: 256 gives 0, 257 gives 1 and -1 gives 255.
    const uint8_t byte = static_cast<uint8_t>(Arg_GetInt32(args, argc, 1));
    LoadSave_FWrite(&byte, 1, 1, slot->file);
}

// ---- text files ----

void F_FileTextOpenFromString(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const int32_t id = FreeId(g_text, [](const TextFileSlot& s) { return s.state == 0; });
    if (id < 0) return;
    // Other kinds are not converted to text, and pRefString may only be used once the kind is
    // known to be a string.
    if (argc < 1 || args[0].Kind() != VALUE_STRING) {
        DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const RefString* text = args[0].pRefString;
    TextFileSlot& slot = g_text[id];
    // A string value without a text object counts as empty. The length comes from the string
    // itself, not from a search for a zero byte.
    slot.file = LoadSaveFile_FromBytes(text != nullptr ? text->m_thing : "", text != nullptr ? text->m_size : 0);
    // Only a label, not a place on disk.
    slot.path = "FileFromString";
    slot.state = 1;
    Result_Real(result, id);
}

// Opens a text slot on the path with the mode; the id, or -1 after the log line.
void OpenText(RValue* result, int32_t id, const std::string& path, const char* mode, int32_t state)
{
    // An empty path stands for a refused name and is never opened. The callers have already stored
    // -1, so a failure only needs the log line.
    LoadSaveFile* file = path.empty() ? nullptr : LoadSaveFile_Open(path.c_str(), mode);
    if (file == nullptr) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    // The slot is filled after the open has succeeded, so a failure leaves the id free.
    TextFileSlot& slot = g_text[id];
    slot.file = file;
    slot.path = path;
    slot.state = state;
    Result_Real(result, id);
}

void F_FileTextOpenRead(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const int32_t id = FreeId(g_text, [](const TextFileSlot& s) { return s.state == 0; });
    if (id < 0) return;
    const char* name = FileNameArg(args, argc, 0);
    const std::string path = ReadPath(name, false);
    // Handled here rather than in OpenText so that the log shows the name the script gave, not an
    // empty path.
    if (path.empty()) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name != nullptr ? name : "");
        return;
    }
    OpenText(result, id, path, "rt", 1);
}

void F_FileTextOpenWrite(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const int32_t id = FreeId(g_text, [](const TextFileSlot& s) { return s.state == 0; });
    if (id < 0) return;
    // Writing goes to the save area even when the bundle has a file of that name; ReadPath then
    // finds the new file first.
    const std::string path = LoadSave_SavePathOf(FileNameArg(args, argc, 0));
    File_CreateDirectoryForFile(path.c_str());
    OpenText(result, id, path, "w", 2);
}

void F_FileTextOpenAppend(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const int32_t id = FreeId(g_text, [](const TextFileSlot& s) { return s.state == 0; });
    if (id < 0) return;
    const char* name = FileNameArg(args, argc, 0);
    const std::string path = LoadSave_SavePathOf(name);
    // A file already in the save area must not be overwritten by the shipped one, or text appended
    // earlier would be lost. Without the copy the new file would hold only the appended text and
    // hide the shipped contents from later reads.
    if (!path.empty() && !LoadSave_SaveFileExists(name) && File_ExistsInSandbox(name)) {
        // A shipped file is appended to in a copy of it in the save area.
        int64_t length = 0;
        uint8_t* bytes = LoadSave_ReadBundleFile(name, &length);
        if (bytes != nullptr) LoadSave_WriteFileAtomic(path.c_str(), bytes, length);
        QV_FREE(bytes);
    }
    File_CreateDirectoryForFile(path.c_str());
    OpenText(result, id, path, "a+", 2);
}

void F_FileTextClose(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = IdArg(args, argc);
    // Only an id outside the table is an error; closing an id that is not open does nothing.
    if (id < 1 || id >= kFileSlots) {
        VM_Error("Trying to close text file that has not been opened.");
        return;
    }
    TextFileSlot& slot = g_text[id];
    if (slot.state != 1 && slot.state != 2) return;
    LoadSave_FClose(slot.file);
    slot = TextFileSlot{};
}

// Reads to the end of the line but leaves the line end unread. With "ab\r\ncd" it gives "ab",
// file_text_readln then gives "\r\n", and the next call gives "cd". Called again while on a line
// end, it gives the empty text and does not advance.
void F_FileTextReadString(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextFileSlot* slot = TextReading(args, argc);
    if (slot == nullptr) return;
    std::string text;
    for (;;) {
        const int32_t c = LoadSave_FGetC(slot->file);
        if (c == '\r' || c == '\n') {
            // Steps back over the line end so that file_text_eoln can see it and file_text_readln
            // can consume it.
            LoadSave_FSeek(slot->file, -1, buffer_seek_relative);
            break;
        }
        // The value 0xFF is left out of the text; leaving the loop at the end of the file rests on
        // LoadSave_FEof, not on this value.
        if (c != 0xFF) text += static_cast<char>(c);
        if (LoadSave_FEof(slot->file)) break;
    }
    Result_Text(result, text.c_str());
}

void F_FileTextReadReal(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextFileSlot* slot = TextReading(args, argc);
    if (slot == nullptr) return;
    double value = 0;
    LoadSave_FReadReal(slot->file, &value);
    Result_Real(result, value);
}

// Takes the rest of the line with its line end included; a '\r' before the '\n' stays in the text.
// The end is tested before each read, so at the end of the file the result is empty.
void F_FileTextReadln(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextFileSlot* slot = TextReading(args, argc);
    if (slot == nullptr) return;
    std::string text;
    while (!LoadSave_FEof(slot->file)) {
        const int32_t c = LoadSave_FGetC(slot->file);
        text += static_cast<char>(c);
        if (c == '\n') break;
    }
    Result_Text(result, text.c_str());
}

void F_FileTextEof(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextFileSlot* slot = TextReading(args, argc);
    if (slot != nullptr) Result_Real(result, LoadSave_FEof(slot->file) ? 1 : 0);
}

void F_FileTextEoln(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextFileSlot* slot = TextReading(args, argc);
    if (slot != nullptr) Result_Real(result, LoadSave_FEoln(slot->file) ? 1 : 0);
}

// Adds no line end; scripts call file_text_writeln for that.
void F_FileTextWriteString(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextFileSlot* slot = TextWriting(args, argc);
    if (slot != nullptr) LoadSave_FPuts(slot->file, Arg_GetString(args, argc, 1));
}

void F_FileTextWriteReal(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextFileSlot* slot = TextWriting(args, argc);
    if (slot == nullptr) return;
    char text[64];
    // The trailing space keeps numbers written one after another apart. %g keeps six significant
    // digits, so 3.14159265 is written as "3.14159 ".
    CText_Format(text, sizeof text, "%g ", Arg_GetReal(args, argc, 1));
    LoadSave_FPuts(slot->file, text);
}

void F_FileTextWriteln(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    TextFileSlot* slot = TextWriting(args, argc);
    if (slot != nullptr) LoadSave_FPuts(slot->file, "\n");
}

// Script name, handler and argument count. The handlers are local to this file, so this table is
// how the script side reaches them.
constexpr BuiltinRow kFileBuiltins[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
};

}  // namespace

const char* FileNameArg(const RValue* args, int32_t argc, int32_t index)
{
    if (args != nullptr && index >= 0 && index < argc && args[index].Kind() == VALUE_STRING) {
        const RefString* s = args[index].pRefString;
        // A zero byte inside the string makes strlen stop short of the stored size: "a.txt", a
        // zero byte and ".png" give 5 against 10, and the name is refused.
        if (s != nullptr && std::strlen(s->m_thing) != static_cast<size_t>(s->m_size)) {
            DebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", s->m_thing);
            return nullptr;
        }
    }
    return Arg_GetString(args, argc, index);
}

void FileOpen_RegisterBuiltins()
{
    // Closes files left from an earlier registration, so a repeated call starts with empty tables
    // and leaks no file.
    FileOpen_Shutdown();
    BuiltinRows_Register(kFileBuiltins);
}

void FileOpen_Shutdown()
{
    // Files still open for writing are written back: their contents exist only in memory.
    for (BinaryFileSlot& slot : g_binary) {
        if (slot.open) LoadSave_FClose(slot.file);
        // The reset makes a repeated shut-down harmless, since no slot is open the second time.
        slot = BinaryFileSlot{};
    }
    for (TextFileSlot& slot : g_text) {
        if (slot.state != 0) LoadSave_FClose(slot.file);
        slot = TextFileSlot{};
    }
}

void File_RegisterBuiltins()
{
    FileOpen_RegisterBuiltins();
    Ini_RegisterBuiltins();
    // The HTTP built-ins of the networking subsystem follow the INI ones in this group.
    FileSystem_RegisterBuiltins();
    Json_RegisterBuiltins();
}

// Ends the parts of the group that keep something open: the file tables, the INI file and the file
// search.
void FileBin_Shutdown()
{
    FileOpen_Shutdown();
    Ini_Shutdown();
    FileSystem_Shutdown();
}
