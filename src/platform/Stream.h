// A growable little-endian byte buffer with a read/write position, embedded (optionally
// deflated) sub-streams and a hexadecimal text form, which is how data structures are stored
// in strings. Lengths and positions that come from the data are never trusted: reads stop at
// the end of the data and lengths are cut to what is there.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream {
public:
    // A buffer of initialSize zero bytes (none for 0 or less); position 0.
    explicit CStream(int64_t initialSize = 0);
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    unsigned char* GetMemory() const { return m_Data; }
    // Size and position as 32-bit values (their low 32 bits).
    int32_t GetSize() const { return static_cast<int32_t>(m_Size); }
    int32_t GetPosition() const { return static_cast<int32_t>(m_Position); }
    int64_t GetSize64() const { return m_Size; }
    int64_t GetPosition64() const { return m_Position; }
    // True while the bytes belong to another owner.
    bool IsView() const { return m_View != 0; }

    // Positions below 0 become 0.
    void SetPosition(int64_t position);
    // origin 0: from the start, 1: from the position, 2: from the size; any other origin
    // leaves the position. Answers the new position (never below 0; past the end is allowed).
    int64_t Seek(int64_t offset, int origin);

    // Copies count bytes in at the position, growing the buffer; answers count, or 0 for a
    // null source, a count of 0 or less, or a buffer that cannot grow.
    int64_t WriteBuffer(const void* bytes, int64_t count);
    void WriteInteger(int32_t value);
    void WriteBoolean(bool flag);
    void WriteInt64(int64_t value);
    void WriteReal(double value);
    // The length in bytes as a 32-bit word (0 for null), then the bytes without terminator.
    void WriteString(const char* text);

    // Copies up to count bytes (as many as remain before the size); answers the number copied.
    int64_t ReadBuffer(void* destination, int64_t count);
    // Fixed-size reads answer 0 (false, 0.0) at the end of the data; a value cut off by the end
    // takes its missing bytes as zero.
    int32_t ReadInteger();
    bool ReadBoolean();
    int64_t ReadInt64();
    double ReadReal();
    // A 32-bit length n, then n bytes into a new zero-terminated text from the memory manager
    // (the caller frees it with QV_FREE); null for n = 0. n is cut to the bytes that remain.
    // Answers the number of text bytes read.
    int64_t ReadString(char** text);
    // A 32-bit length n, then a new stream (the caller deletes it) holding a copy of the next
    // n bytes (cut to what remains); n = 0 copies the whole of this stream (see CopyFrom).
    CStream* ReadStream();

    // count 0: the whole of source is written in at this position and source's position ends
    // at its size. view (count not 0): this stream becomes a view of count bytes of source
    // from its position, with its own position at the end; nothing is copied. Otherwise count
    // bytes from source's position are copied in. count is cut to what remains in source;
    // source's position advances by it. Answers the count.
    int64_t CopyFrom(CStream* source, int64_t count, bool view);

    // The whole buffer of source, deflated, as a 32-bit length and the bytes. Source's
    // position is kept.
    void WriteCompressedStream(CStream* source);
    // Reads what WriteCompressedStream wrote and answers the inflated stream (position 0; the
    // caller deletes it), or null when the data does not inflate.
    CStream* ReadCompressedStream();

    // Each byte before the position as two upper-case hexadecimal digits, in a new text from
    // the memory manager (the caller frees it); null for a position of 0 or less.
    void ConvertToHex(char** text);
    // Replaces the contents with the bytes of a hexadecimal text: pairs of digits up to the
    // first pair that is not one; position 0. An empty text leaves the stream unchanged.
    void ConvertFromHex(const char* text);

    // Replaces the contents with the bytes of a file (save area first, else the game folder)
    // from skip on; position 0. Answers false (and leaves the stream empty) when the file
    // is in neither place.
    bool LoadFromFile(const char* fileName, int64_t skip);

private:
    // Makes room for count bytes at the position; false when the buffer cannot grow.
    bool Reserve(int64_t count);
    // A view takes a private copy of its bytes before it changes its buffer.
    bool MakeOwned();
    void ReleaseBuffer();
    // Reads up to size bytes into a zeroed little-endian field and decodes it.
    uint64_t ReadField(int size);
    // A 32-bit length word read from the data, cut to the bytes that remain after it.
    int64_t ReadLength();

    int32_t m_View = 0;
    int64_t m_Size = 0;
    int64_t m_Position = 0;
    unsigned char* m_Data = nullptr;
};

// zlib deflate of source from its position to its size into destination at the given level
// (or Z_DEFAULT_COMPRESSION); 0 done, -1 when destination cannot take the output, else the
// zlib error.
int CStream_Deflate(CStream* source, CStream* destination, int level);
// zlib inflate of source from its position into destination; 0 at the end of the zlib
// stream, a zlib error code (Z_DATA_ERROR when the input ends first), -1 when destination
// cannot take the output.
int CStream_Inflate(CStream* source, CStream* destination);

// Whole-file access to the save area and the game folder for the platform layer's readers
// (CStream::LoadFromFile, IniFile). The file-name layer installs its mappings at start-up;
// until then a name is a UTF-8 path opened as it stands, in both places.
struct SaveAreaFileRoutines {
    // A new zero-terminated block from the memory manager with the whole file and its length,
    // or null when the file cannot be opened.
    char* (*readSaveFile)(const char* name, int64_t* length);
    char* (*readBundleFile)(const char* name, int64_t* length);
    // Creates the folders on the path and writes the bytes as the whole file (truncating);
    // false when that fails.
    bool (*writeSaveFile)(const char* name, const void* bytes, int64_t length);
};
// Installs the routines (null puts back the plain-path ones). Called during start-up,
// before any other thread runs.
void SaveArea_InstallFileRoutines(const SaveAreaFileRoutines* routines);
// The whole file from the save area when it is there, else from the game folder; null when
// it is in neither.
char* SaveArea_ReadFile(const char* name, int64_t* length);
// Writes the whole file into the save area; false when that fails.
bool SaveArea_WriteFile(const char* name, const void* bytes, int64_t length);
