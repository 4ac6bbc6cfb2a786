// An INI file held in memory: sections of keys with text values, read from the save area
// (else the game folder) or from a text, changed key by key and written back to the save
// area as a whole. Names compare byte for byte, with case.
#pragma once

#include <cstddef>
#include <cstdint>

struct IniKey {
    IniKey* next;
    char* name;
    char* value;
};

struct IniSection {
    IniSection* next;
    IniKey* keys;
    char* name;
};

class IniFile {
public:
    // Copies the name (null is taken as empty); with load, reads the whole file (save area
    // first, else the game folder) and parses it. A missing file gives an empty object.
    IniFile(const char* fileName, bool load);
    // Frees everything; does not write the file.
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Parses a copy of the text; sections and keys are added to those already held.
    bool ParseText(const char* text);

    IniSection* FindSection(const char* section) const;
    IniKey* FindKey(const char* section, const char* key) const;
    // The stored value (not a copy), or the default when the key is absent.
    const char* ReadString(const char* section, const char* key, const char* defaultValue) const;
    // The value as a decimal integer (leading blanks and a sign allowed, stops at the first
    // other character; 0 when there are no digits), or the default when the key is absent.
    int ReadInt(const char* section, const char* key, int defaultValue) const;
    // The value as a decimal real narrowed to single precision, or the default.
    float ReadReal(const char* section, const char* key, float defaultValue) const;

    // Creates or replaces a key (a null value stores an empty text). Section
    // "SYSTEM_COMMAND" is a command: key "INI_FILE_FLUSH" with value "NOW" writes the file at
    // once. False only for a null section or key.
    bool WriteString(const char* section, const char* key, const char* value);
    bool DeleteKey(const char* section, const char* key);
    bool DeleteSection(const char* section);

    // The whole file as a new zero-terminated text from the memory manager (the caller frees
    // it with QV_FREE): CR LF line ends, every value in double quotes, sections and keys in
    // list order (newest first). When the object changed and has a file name, the text is
    // also written to the save area; a failed write is logged and leaves the object changed.
    char* GetText();

    bool IsDirty() const { return m_Dirty != 0; }
    const char* GetFileName() const { return m_FileName; }
    IniSection* GetSections() const { return m_Sections; }

private:
    bool Parse();
    void SkipBlanks();
    IniSection* ReadSection();
    IniKey* ReadKey();

    char* m_FileName = nullptr;
    int64_t m_TextLength = 0;
    IniSection* m_Sections = nullptr;
    int64_t m_Position = 0;
    int m_Line = 0;
    char* m_Text = nullptr;
    uint8_t m_Dirty = 0;
};
