/*
 * Turns INI text into a linked list of sections, each with its own list of keys, answers lookups
 * on it and writes it out again. Parse moves one cursor, m_Position, over m_Text; ReadSection and
 * ReadKey share that cursor, and SkipBlanks carries it past blanks and comments. Nodes and their
 * texts are separate blocks from the memory manager, owned by the object. New nodes are linked at
 * the head of their list, so a lookup meets the newest of several equal names first. Changes only
 * mark the object in m_Dirty, and GetText is the one place that writes the file.
 */
#include "platform/IniFile.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"

namespace {

char* CopyText(const char* text, size_t length)
{
    // The block is zero-filled and one byte longer than the text, so the terminator is already
    // there after the copy.
    auto* copy = static_cast<char*>(QV_ALLOC(length + 1, true));
    if (copy != nullptr && length > 0) std::memcpy(copy, text, length);
    return copy;
}

char* CopyText(const char* text) { return CopyText(text, std::strlen(text)); }

// The comment marks count as blanks too, so a caller that must skip a whole comment has to test
// for them before asking here.
bool IsBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '#' || c == ';'; }

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

void FreeKey(IniKey* key)
{
    // Also takes a key that NewKey could only half build, where a text that failed to copy is
    // still null.
    QV_FREE(key->name);
    QV_FREE(key->value);
    QV_FREE(key);
}

void FreeSection(IniSection* section)
{
    for (IniKey* key = section->keys; key != nullptr;) {
        // The link is read before the key that holds it is freed.
        IniKey* next = key->next;
        FreeKey(key);
        key = next;
    }
    QV_FREE(section->name);
    QV_FREE(section);
}

IniSection* NewSection(const char* name, size_t length)
{
    // Zero filling leaves next and keys null, so the section starts with no keys and is in no list
    // until the caller links it.
    auto* section = static_cast<IniSection*>(QV_ALLOC(sizeof(IniSection), true));
    if (section == nullptr) return nullptr;
    section->name = CopyText(name, length);
    if (section->name == nullptr) {
        QV_FREE(section);
        return nullptr;
    }
    return section;
}

IniKey* NewKey(const char* name, size_t nameLength, const char* value, size_t valueLength)
{
    auto* key = static_cast<IniKey*>(QV_ALLOC(sizeof(IniKey), true));
    if (key == nullptr) return nullptr;
    key->name = CopyText(name, nameLength);
    key->value = CopyText(value, valueLength);
    if (key->name == nullptr || key->value == nullptr) {
        FreeKey(key);
        return nullptr;
    }
    return key;
}

// Numbers are read by the rules of the "C" locale whatever locale the program runs in, so "1.5"
// has a decimal point everywhere. It is created on the first call and kept for the rest of the
// run.
locale_t ClassicLocale()
{
    static locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    return classic;
}

}  // namespace

IniFile::IniFile(const char* fileName, bool load)
{
    m_FileName = CopyText(fileName != nullptr ? fileName : "");
    if (load) Parse();
}

IniFile::~IniFile()
{
    for (IniSection* section = m_Sections; section != nullptr;) {
        IniSection* next = section->next;
        FreeSection(section);
        section = next;
    }
    QV_FREE(m_FileName);
    QV_FREE(m_Text);
}

bool IniFile::ParseText(const char* text)
{
    if (text == nullptr) return false;
    QV_FREE(m_Text);
    m_TextLength = static_cast<int64_t>(std::strlen(text));
    // Parse frees m_Text when it is done, so it must work on a copy and not on the caller's text.
    m_Text = CopyText(text, static_cast<size_t>(m_TextLength));
    if (m_Text == nullptr) m_TextLength = 0;
    return Parse();
}

bool IniFile::Parse()
{
    // A text set by ParseText is used as it is; with none waiting, the file is read by name.
    if (m_Text == nullptr) {
        m_Text = SaveArea_ReadFile(m_FileName, &m_TextLength);
        if (m_Text == nullptr) {
            m_TextLength = 0;
            return false;
        }
    }
    m_Position = 0;
    m_Line = 0;
    // Skips the three bytes of a UTF-8 byte order mark, which would otherwise stand before the
    // first section.
    if (m_TextLength > 2 && static_cast<unsigned char>(m_Text[0]) == 0xEF &&
        static_cast<unsigned char>(m_Text[1]) == 0xBB && static_cast<unsigned char>(m_Text[2]) == 0xBF)
        m_Position = 3;

    IniSection* current = ReadSection();
    // ReadKey returns null for an unusable entry as well as at a new section, so null alone does
    // not end the loop. Only a "[" under the cursor switches sections, and an entry with no value
    // is passed over and reading goes on.
    while (current != nullptr && m_Position < m_TextLength) {
        if (IniKey* key = ReadKey()) {
            key->next = current->keys;
            current->keys = key;
        } else if (m_Position < m_TextLength && m_Text[m_Position] == '[') {
            current = ReadSection();
        }
    }
    QV_FREE(m_Text);
    m_Text = nullptr;
    m_TextLength = 0;
    return true;
}

void IniFile::SkipBlanks()
{
    while (m_Position < m_TextLength) {
        char c = m_Text[m_Position];
        // Stops at the line end without consuming it, so that the code below still counts the
        // line.
        if (c == '#' || c == ';') {
            while (m_Position < m_TextLength && !IsLineEnd(m_Text[m_Position])) ++m_Position;
            continue;
        }
        if (!IsBlank(c)) break;
        // Only the line feed counts, which makes CR LF one line. ReadKey relies on this count to
        // notice that a value is missing.
        if (c == '\n') ++m_Line;
        ++m_Position;
    }
}

// The next "[name]" from here, linked at the head of the section list; null when there is
// none or it has no closing bracket (which ends the parse).
IniSection* IniFile::ReadSection()
{
    // Leading comments are passed whole, so a "[" inside them opens no section.
    SkipBlanks();
    while (m_Position < m_TextLength && m_Text[m_Position] != '[') ++m_Position;
    if (m_Position >= m_TextLength) return nullptr;
    int64_t start = m_Position + 1;
    int64_t close = start;
    while (close < m_TextLength && m_Text[close] != ']') ++close;
    if (close >= m_TextLength) {
        // Moving the cursor to the end leaves nothing for a later read to pick up.
        m_Position = m_TextLength;
        return nullptr;
    }
    IniSection* section = NewSection(m_Text + start, static_cast<size_t>(close - start));
    m_Position = close + 1;
    if (section == nullptr) {
        m_Position = m_TextLength;
        return nullptr;
    }
    // A name that appears twice makes two sections, and FindSection then returns the later one.
    section->next = m_Sections;
    m_Sections = section;
    return section;
}

// The next "name = value" from here, or null: at the end, at "[", without "=" before the
// end (the rest is used up), or when the value is empty or only a comment on its line.
IniKey* IniFile::ReadKey()
{
    SkipBlanks();
    if (m_Position >= m_TextLength || m_Text[m_Position] == '[') return nullptr;
    int64_t nameStart = m_Position;
    int64_t equals = nameStart;
    while (equals < m_TextLength && m_Text[equals] != '=') ++equals;
    if (equals >= m_TextLength) {
        m_Position = m_TextLength;
        return nullptr;
    }
    // Drops the blanks between name and "=": "speed  = 5" gives the name "speed".
    int64_t nameEnd = equals;
    while (nameEnd > nameStart && IsBlank(m_Text[nameEnd - 1])) --nameEnd;

    m_Position = equals + 1;
    int line = m_Line;
    SkipBlanks();
    // A changed line count means SkipBlanks ran past the end of the line without meeting a value.
    // For "a=" followed by "b=1" the cursor now stands on "b", so the next call reads that key
    // intact.
    if (m_Line != line) return nullptr;

    int64_t valueStart = m_Position;
    int64_t valueEnd = m_Position;
    // Within quotes blanks, "#" and ";" belong to the value, which ends at the same quote
    // character or at the line end. After a closing quote the rest of the line is ignored.
    if (m_Position < m_TextLength && (m_Text[m_Position] == '"' || m_Text[m_Position] == '\'')) {
        char quote = m_Text[m_Position];
        valueStart = valueEnd = m_Position + 1;
        while (valueEnd < m_TextLength && m_Text[valueEnd] != quote && !IsLineEnd(m_Text[valueEnd])) ++valueEnd;
        m_Position = valueEnd;
        if (valueEnd < m_TextLength && m_Text[valueEnd] == quote) {
            while (m_Position < m_TextLength && !IsLineEnd(m_Text[m_Position])) ++m_Position;
        }
    } else {
        // Without quotes a comment mark ends the value: "5 ; fast" is cut at ";" and then trimmed
        // to "5". The cursor stays on the mark, so the next SkipBlanks drops the comment.
        while (valueEnd < m_TextLength && !IsLineEnd(m_Text[valueEnd]) && m_Text[valueEnd] != '#' &&
               m_Text[valueEnd] != ';')
            ++valueEnd;
        m_Position = valueEnd;
        while (valueEnd > valueStart && (m_Text[valueEnd - 1] == ' ' || m_Text[valueEnd - 1] == '\t')) --valueEnd;
    }
    return NewKey(m_Text + nameStart, static_cast<size_t>(nameEnd - nameStart), m_Text + valueStart,
                  static_cast<size_t>(valueEnd - valueStart));
}

IniSection* IniFile::FindSection(const char* section) const
{
    if (section == nullptr) return nullptr;
    for (IniSection* s = m_Sections; s != nullptr; s = s->next)
        if (std::strcmp(s->name, section) == 0) return s;
    return nullptr;
}

IniKey* IniFile::FindKey(const char* section, const char* key) const
{
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return nullptr;
    for (IniKey* k = s->keys; k != nullptr; k = k->next)
        if (std::strcmp(k->name, key) == 0) return k;
    return nullptr;
}

// The returned pointer lasts until the key is written again or deleted, or the object is
// destroyed.
const char* IniFile::ReadString(const char* section, const char* key, const char* defaultValue) const
{
    IniKey* k = FindKey(section, key);
    return k != nullptr ? k->value : defaultValue;
}

int IniFile::ReadInt(const char* section, const char* key, int defaultValue) const
{
    IniKey* k = FindKey(section, key);
    if (k == nullptr) return defaultValue;
    long value = strtol_l(k->value, nullptr, 10, ClassicLocale());
    // Clamps instead of wrapping: "3000000000" reads as 2147483647.
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

float IniFile::ReadReal(const char* section, const char* key, float defaultValue) const
{
    IniKey* k = FindKey(section, key);
    if (k == nullptr) return defaultValue;
    return static_cast<float>(strtod_l(k->value, nullptr, ClassicLocale()));
}

bool IniFile::WriteString(const char* section, const char* key, const char* value)
{
    // Set before the command is examined, because GetText writes only a changed object; a flush
    // therefore writes even when no key was touched.
    m_Dirty = 1;
    if (section != nullptr && std::strcmp(section, "SYSTEM_COMMAND") == 0) {
        // The text itself is not wanted here; GetText is called for the file it writes, and the
        // result is freed at once.
        if (key != nullptr && std::strcmp(key, "INI_FILE_FLUSH") == 0 && value != nullptr &&
            std::strcmp(value, "NOW") == 0)
            QV_FREE(GetText());
        return true;
    }
    if (section == nullptr || key == nullptr) return false;
    // Copied before anything is changed, so that a failed allocation leaves the old value in
    // place. It also lets value point at the text this very key holds, which is freed below.
    char* copy = CopyText(value != nullptr ? value : "");
    if (copy == nullptr) return false;
    IniKey* k = FindKey(section, key);
    if (k == nullptr) {
        IniSection* s = FindSection(section);
        if (s == nullptr) {
            s = NewSection(section, std::strlen(section));
            if (s == nullptr) {
                QV_FREE(copy);
                return false;
            }
            s->next = m_Sections;
            m_Sections = s;
        }
        // Created with an empty value, so that new and existing keys both take the copy in the
        // same way at the end.
        k = NewKey(key, std::strlen(key), "", 0);
        if (k == nullptr) {
            QV_FREE(copy);
            return false;
        }
        k->next = s->keys;
        s->keys = k;
    }
    QV_FREE(k->value);
    k->value = copy;
    return true;
}

bool IniFile::DeleteKey(const char* section, const char* key)
{
    IniSection* s = FindSection(section);
    if (s == nullptr || key == nullptr) return false;
    // Walks the links rather than the keys, so that removing the first key needs no special case:
    // the link is then the section's own head pointer.
    for (IniKey** link = &s->keys; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, key) != 0) continue;
        IniKey* found = *link;
        *link = found->next;
        FreeKey(found);
        m_Dirty = 1;
        return true;
    }
    return false;
}

bool IniFile::DeleteSection(const char* section)
{
    if (section == nullptr) return false;
    // Removes the first match only; an older section of the same name stays and is found from then
    // on.
    for (IniSection** link = &m_Sections; *link != nullptr; link = &(*link)->next) {
        if (std::strcmp((*link)->name, section) != 0) continue;
        IniSection* found = *link;
        *link = found->next;
        FreeSection(found);
        m_Dirty = 1;
        return true;
    }
    return false;
}

char* IniFile::GetText()
{
    // Adds up the exact length first. A section costs its name plus 4 for the brackets and CR LF,
    // a key its two texts plus 5 for "=", two quotes and CR LF. Section "a" with b = "c" takes 5 +
    // 7 = 12 bytes, and these counts must match the pieces put below.
    size_t size = 0;
    for (IniSection* s = m_Sections; s != nullptr; s = s->next) {
        size += std::strlen(s->name) + 4;
        for (IniKey* k = s->keys; k != nullptr; k = k->next) size += std::strlen(k->name) + std::strlen(k->value) + 5;
    }
    auto* text = static_cast<char*>(QV_ALLOC(size + 1, true));
    if (text == nullptr) return nullptr;
    char* out = text;
    auto put = [&out](const char* part) {
        size_t length = std::strlen(part);
        std::memcpy(out, part, length);
        out += length;
    };
    for (IniSection* s = m_Sections; s != nullptr; s = s->next) {
        put("[");
        put(s->name);
        put("]\r\n");
        for (IniKey* k = s->keys; k != nullptr; k = k->next) {
            put(k->name);
            put("=\"");
            put(k->value);
            put("\"\r\n");
        }
    }
    *out = '\0';
    // An object without a file name only returns its text and stays marked as changed.
    if (m_Dirty != 0 && m_FileName[0] != '\0') {
        // A failed write must not pass for a saved file: the changes stay pending.
        if (SaveArea_WriteFile(m_FileName, text, static_cast<int64_t>(size)))
            m_Dirty = 0;
        else
            DebugConsole->Output("IniFile: could not write \"%s\"\n", m_FileName);
    }
    return text;
}
