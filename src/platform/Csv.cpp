#include "platform/Csv.h"

#include <cstring>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"

namespace {

CsvGridTarget g_target;

// A grid is refused when it would hold more cells than this many per byte of its text (and
// more than a million): a short text with a wide first line and many lines must not make a
// huge allocation.
constexpr int64_t kCellsPerByte = 64;
constexpr int64_t kCellsAlwaysAllowed = int64_t{1} << 20;

}  // namespace

void CSV_SetGridTarget(const CsvGridTarget* target) { g_target = target != nullptr ? *target : CsvGridTarget{}; }

int32_t CSV_CountLines(const char* text)
{
    if (text == nullptr || text[0] == '\0') return 0;
    int32_t lines = 0;
    bool afterCr = false;  // the previous character was a CR, or an LF that followed one
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\r') {
            if (!afterCr) ++lines;
            afterCr = true;
        } else if (*p == '\n') {
            if (!afterCr) ++lines;
        } else {
            afterCr = false;
        }
    }
    if (!afterCr) ++lines;
    return lines;
}

char** CSV_SplitLines(char* text, int32_t lineCount, int32_t* splitCount)
{
    *splitCount = 0;
    if (text == nullptr || lineCount <= 0) return nullptr;
    auto** lines = static_cast<char**>(QV_ALLOC(sizeof(char*) * static_cast<size_t>(lineCount), true));
    bool atStart = true;
    bool afterCr = false;
    bool afterEnd = false;  // the last character seen ended a line
    int32_t i = 0;
    char* p = text;
    for (; *p != '\0' && i < lineCount; ++p) {
        if (*p == '\r') {
            *p = '\0';
            if (!afterCr && !atStart) ++i;
            atStart = false;
            afterCr = true;
            afterEnd = true;
        } else if (*p == '\n') {
            *p = '\0';
            if (afterCr || atStart) {
                atStart = true;
                afterCr = false;
            } else {
                ++i;
                atStart = true;
            }
            afterEnd = true;
        } else {
            if (afterCr || atStart) lines[i] = p;
            atStart = afterCr = false;
            afterEnd = false;
        }
    }
    // A line that started last runs to the end of the text.
    if (i < lineCount && lines[i] != nullptr) ++i;
    // A text that ends right after a line end has an empty line there.
    if (*p == '\0' && afterEnd && i < lineCount) lines[i++] = p;
    *splitCount = i;
    return lines;
}

namespace {

// The fields of a line, each handed to take (index, text, length) as it ends.
template <typename Take>
int32_t ParseFields(const char* line, char* buffer, Take&& take)
{
    if (line == nullptr) return 0;
    int32_t field = 0;
    size_t length = 0;
    bool quoted = false;
    bool held = false;
    bool atFieldStart = true;
    for (const char* p = line; *p != '\0'; ++p) {
        const char c = *p;
        if (!quoted && c == ',') {
            take(field++, buffer, length);
            length = 0;
            atFieldStart = true;
            continue;
        }
        if (c == '"') {
            if (!quoted && atFieldStart) {
                quoted = true;
                atFieldStart = false;
                continue;
            }
            if (quoted && (p[1] == ',' || p[1] == '\0')) {
                quoted = false;
                continue;
            }
            // Any other quote: of a pair, the second is stored.
            atFieldStart = false;
            if (!held) {
                held = true;
                continue;
            }
            held = false;
        }
        atFieldStart = false;
        if (buffer != nullptr) buffer[length] = c;
        ++length;
    }
    take(field++, buffer, length);
    return field;
}

}  // namespace

int32_t CSV_CountFields(const char* line)
{
    return ParseFields(line, nullptr, [](int32_t, const char*, size_t) {});
}

void CSV_SetCell(void* grid, int32_t column, int32_t row, const char* text, size_t length)
{
    if (grid == nullptr || text == nullptr || g_target.setCell == nullptr) return;
    g_target.setCell(grid, column, row, text, length);
}

bool CSV_FillGrid(char* const* lines, int32_t lineCount, int32_t gridId)
{
    void* grid = g_target.get != nullptr ? g_target.get(gridId) : nullptr;
    if (grid == nullptr) return false;
    for (int32_t row = 0; row < lineCount; ++row) {
        const char* line = lines[row];
        if (line == nullptr) continue;
        auto* buffer = static_cast<char*>(QV_ALLOC(std::strlen(line) + 1, false));
        ParseFields(line, buffer, [&](int32_t column, const char* text, size_t length) { CSV_SetCell(grid, column, row, text, length); });
        QV_FREE(buffer);
    }
    return true;
}

int32_t CSV_LoadText(char* text, const char* name)
{
    if (text == nullptr) return -1;
    const int64_t textLength = static_cast<int64_t>(std::strlen(text));
    int32_t id = -1;
    int32_t rows = 0;
    char** lines = CSV_SplitLines(text, CSV_CountLines(text), &rows);
    const int32_t width = rows > 0 ? CSV_CountFields(lines[0]) : 0;
    const int64_t cells = static_cast<int64_t>(width) * rows;
    if (width > 0 && rows > 0 && g_target.create != nullptr) {
        if (cells > kCellsAlwaysAllowed && cells > kCellsPerByte * textLength) {
            DebugConsole->Output("load_csv: %s would make a grid of %d x %d cells from %lld bytes\n", name != nullptr ? name : "",
                                 width, rows, static_cast<long long>(textLength));
        } else {
            id = g_target.create(width, rows);
            if (id >= 0 && !CSV_FillGrid(lines, rows, id)) {
                if (g_target.destroy != nullptr) g_target.destroy(id);
                id = -1;
            }
        }
    }
    QV_FREE(lines);
    return id;
}

int32_t Support_LoadCSV(const char* fileName)
{
    int64_t length = 0;
    char* text = SaveArea_ReadFile(fileName, &length);
    if (text == nullptr) return -1;
    const int32_t id = CSV_LoadText(text, fileName);
    QV_FREE(text);
    return id;
}
