/*
 * Gives stdio-like access to a file that is held whole in memory. Opening loads the bytes into a
 * grow buffer, and reads, writes and seeks then work on that buffer and its position. Nothing
 * reaches the disk until LoadSave_FClose, which saves the used part of the buffer if the file was
 * opened for writing and then frees everything. The buffer's m_Size bounds reading, while
 * m_UsedSize decides how much is saved.
 */
#include "data/LoadSaveFile.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "data/Buffer.h"
#include "data/CText.h"
#include "data/Files.h"
#include "platform/MemoryManager.h"

namespace {

char* Copy(const char* text)
{
    // Allocated with QV_ALLOC because LoadSave_FClose frees the path with QV_FREE.
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, text, length + 1);
    return copy;
}

LoadSaveFile* NewFile(IBuffer* contents)
{
    // Only contents is set here. LoadSaveFile_FromBytes adds nothing more, so it depends on this
    // allocation leaving path null and writeFlag 0.
    auto* file = static_cast<LoadSaveFile*>(QV_ALLOC(sizeof(LoadSaveFile), true));
    file->contents = contents;
    return file;
}

// The number characters strtod may take, so that the copy handed to it is bounded.
bool MayBeInNumber(unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace

LoadSaveFile* LoadSaveFile_Open(const char* name, const char* mode)
{
    if (name == nullptr || name[0] == '\0' || mode == nullptr) return nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    const bool append = std::strchr(mode, 'a') != nullptr;
    // Append reads as well, since the old contents must be in the buffer to be saved again with
    // the new. "w" and "w+" do not read and start empty.
    const bool read = std::strchr(mode, 'r') != nullptr || append;
    const bool write = std::strchr(mode, 'w') != nullptr || append || std::strchr(mode, '+') != nullptr;
    IBuffer* contents = nullptr;
    if (read) {
        int64_t length = 0;
        uint8_t* bytes = LoadSave_ReadBundleFile(name, &length);
        if (bytes == nullptr) bytes = LoadSave_ReadSaveFile(name, &length);
        if (bytes != nullptr && length > kBufferMaxSize) {
            // Too large for a 32-bit buffer: it cannot be held, so it is not opened.
            QV_FREE(bytes);
            // This holds for append too: going on with an empty buffer would replace the large
            // file by the new data on closing.
            return nullptr;
        }
        if (bytes != nullptr) {
            // The block read is the contents (its size exactly the file's); nothing counts as
            // written yet.
            contents = new Buffer_Standard(bytes, static_cast<int32_t>(length), buffer_grow, 1, true);
            // Only the position moves; the signature stays in the contents, so offsets still count
            // it.
            if (text && length > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) contents->m_Position = 3;
        }
    }
    // A file that is not found fails for plain reading, but "a" and "r+" go on with an empty one.
    if (contents == nullptr && !write) return nullptr;
    if (contents == nullptr) contents = new Buffer_Standard(0, buffer_grow, 1);
    LoadSaveFile* file = NewFile(contents);
    file->textMode = text;
    if (write) {
        if (append) contents->m_Position = contents->m_Size;
        // The used size is what closing saves. Appending to a file of 100 bytes puts the position
        // at 100 and so raises it to 100, which keeps the old bytes even when nothing is added.
        contents->m_UsedSize = std::min(std::max(contents->m_Position, contents->m_UsedSize), contents->m_Size);
        file->path = Copy(name);
        file->writeFlag = 1;
    }
    return file;
}

LoadSaveFile* LoadSaveFile_FromBytes(const void* bytes, int32_t length)
{
    auto* contents = new Buffer_Standard(std::max(length, 0), buffer_grow, 1);
    // Skipped for an empty length, when bytes may be null.
    if (length > 0) std::memcpy(contents->m_pData, bytes, static_cast<size_t>(length));
    return NewFile(contents);
}

void LoadSave_FClose(LoadSaveFile* file)
{
    if (file == nullptr) return;
    // Saves the used size and not m_Size, as a grow buffer can be larger than the data in it. This
    // must come before the path and the contents are freed.
    if (file->writeFlag == 1 && file->path != nullptr) file->contents->SaveToFile(file->path, 0, file->contents->m_UsedSize);
    QV_FREE(file->path);
    delete file->contents;
    QV_FREE(file);
}

int32_t LoadSave_FRead(void* destination, int32_t elementSize, int32_t count, LoadSaveFile* file)
{
    return file != nullptr ? file->contents->Read(destination, elementSize, count) : 0;
}

int32_t LoadSave_FWrite(const void* bytes, int32_t elementSize, int32_t count, LoadSaveFile* file)
{
    return file != nullptr ? file->contents->Write(bytes, elementSize, count) : 0;
}

int32_t LoadSave_FSeek(LoadSaveFile* file, int32_t offset, int32_t base)
{
    if (file == nullptr) return 0;
    // An unknown base moves nothing and answers the present position.
    if (base < buffer_seek_start || base > buffer_seek_end) return file->contents->m_Position;
    return file->contents->Seek(base, offset);
}

int32_t LoadSave_FTell(LoadSaveFile* file) { return file != nullptr ? file->contents->m_Position : 0; }

int32_t LoadSave_FSize(LoadSaveFile* file) { return file != nullptr ? file->contents->m_Size : 0; }

// A null file counts as ended, so a loop that reads until the end stops. The position can lie
// beyond the size after LoadSave_FGetC.
bool LoadSave_FEof(LoadSaveFile* file) { return file == nullptr || file->contents->m_Position >= file->contents->m_Size; }

bool LoadSave_FEoln(LoadSaveFile* file)
{
    // The end of the file counts as the end of a line, and this test also keeps the index below
    // inside the contents.
    if (LoadSave_FEof(file)) return true;
    const uint8_t c = file->contents->m_pData[file->contents->m_Position];
    return c == '\r' || c == '\n';
}

int32_t LoadSave_FGetC(LoadSaveFile* file)
{
    if (file == nullptr) return 0xFF;
    IBuffer* b = file->contents;
    if (b->m_Position >= b->m_Size) {
        // The limit stops the position from overflowing when a caller goes on reading at the end.
        // A stored byte 0xFF gives the same answer as the end, so LoadSave_FEof has to be asked
        // before the call.
        if (b->m_Position < INT32_MAX) ++b->m_Position;
        return 0xFF;
    }
    return b->m_pData[b->m_Position++];
}

int32_t LoadSave_FPuts(LoadSaveFile* file, const char* text)
{
    if (file == nullptr || text == nullptr || text[0] == '\0') return 0;
    std::string out;
    for (const char* c = text; *c != '\0'; ++c) {
        // "a\nb" goes out as 4 bytes, while "a\r\n" stays as it is. The test for the first
        // character keeps c[-1] inside the text.
        if (*c == '\n' && (c == text || c[-1] != '\r')) out += '\r';
        out += *c;
    }
    return LoadSave_FWrite(out.data(), 1, static_cast<int32_t>(out.size()), file);
}

int32_t LoadSave_FReadReal(LoadSaveFile* file, double* out)
{
    *out = 0;
    if (file == nullptr) return 0;
    IBuffer* b = file->contents;
    int64_t at = std::max(b->m_Position, 0);
    const int64_t size = b->m_Size;
    while (at < size && std::isspace(b->m_pData[at])) ++at;
    int64_t end = at;
    while (end < size && MayBeInNumber(b->m_pData[end])) ++end;
    // The contents have no terminator: strtod reads a bounded copy.
    const std::string number(reinterpret_cast<const char*>(b->m_pData + at), static_cast<size_t>(end - at));
    char* stop = nullptr;
    // The copy may hold more than the number: for 12abc all five characters are copied and the
    // conversion stops after 12.
    const double value = CText_ToReal(number.c_str(), &stop);
    const int64_t used = stop - number.c_str();
    // The position has not been changed yet, so without a number the white space is not skipped
    // either.
    if (used == 0) return 0;
    *out = value;
    // The white space counts: from position 0, "  12.5 x" has its number at 2 with 4 characters,
    // so 6 is answered and the position becomes 6.
    const int64_t total = at + used - b->m_Position;
    b->m_Position = static_cast<int32_t>(at + used);
    return static_cast<int32_t>(total);
}
