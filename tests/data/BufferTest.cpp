// Binary buffers from bytecode (every type and alignment, the three kinds at the end of the
// block, the fast kind, seek and tell, files through the save area, zlib, base64 and the
// digests of a region) and the buffer object's own rules where bytecode cannot see them.
#include "DataTestSupport.h"

#include <bit>
#include <cmath>

#include "support/ConsoleCapture.h"
#include "data/BufferValueStream.h"
#include "support/DataFixtures.h"
#include "support/ValueTrees.h"
#include "value/GC.h"

namespace {

// One script and its expected answer. `script` is appended to the line that makes `$b`, and
// `expected` is the result as described text: the kind's name, a space and the value, or "error: "
// and the message. So "int32 1" and "real 1" are different answers, and a change of the result's
// kind fails a case as surely as a change of its value.
struct ScriptCase {
    const char* what;
    const char* script;
    const char* expected;
};

// One buffer b of 16 bytes is made before each script (kind and alignment given per case).
const ScriptCase kBufferCases[] = {
    // every type: what is written reads back as the type's kind
    {"u8 keeps the low 8 bits", "buffer_write($b, buffer_u8, 257)\nreturn buffer_peek($b, 0, buffer_u8)", "int32 1"},
    {"s8 sign-extends", "buffer_write($b, buffer_s8, 255)\nreturn buffer_peek($b, 0, buffer_s8)", "int32 -1"},
    {"u16", "buffer_write($b, buffer_u16, 65535)\nreturn buffer_peek($b, 0, buffer_u16)", "int32 65535"},
    {"s16 sign-extends", "buffer_write($b, buffer_s16, 65535)\nreturn buffer_peek($b, 0, buffer_s16)", "int32 -1"},
    {"u32 reads back as int64", "buffer_write($b, buffer_u32, 4294967295)\nreturn buffer_peek($b, 0, buffer_u32)", "int64 4294967295"},
    {"s32 of the same bits", "buffer_write($b, buffer_u32, 4294967295)\nreturn buffer_peek($b, 0, buffer_s32)", "int32 -1"},
    {"f16 rounds to half precision", "buffer_write($b, buffer_f16, 0.333333)\nreturn buffer_peek($b, 0, buffer_f16)", "real 0.333251953125"},
    {"f32 rounds to single precision", "buffer_write($b, buffer_f32, 0.1)\nreturn buffer_peek($b, 0, buffer_f32)", "real 0.10000000149011612"},
    {"f64 keeps every bit", "buffer_write($b, buffer_f64, 0.1)\nreturn buffer_peek($b, 0, buffer_f64)", "real 0.10000000000000001"},
    {"bool stores 1", "buffer_write($b, buffer_bool, 5)\nreturn buffer_peek($b, 0, buffer_bool)", "int32 1"},
    {"string with its terminator", "buffer_write($b, buffer_string, \"hi\")\nreturn buffer_tell($b)", "real 3"},
    {"string reads back", "buffer_write($b, buffer_string, \"hi\")\nbuffer_seek($b, buffer_seek_start, 0)\nreturn buffer_read($b, buffer_string)", "string hi"},
    {"text without a terminator", "buffer_write($b, buffer_text, \"hi\")\nreturn buffer_tell($b)", "real 2"},
    {"u64 keeps 64 bits", "buffer_write($b, buffer_u64, 4294967296)\nreturn buffer_peek($b, 0, buffer_u64)", "int64 4294967296"},
    {"unknown type", "return buffer_write($b, 14, 1)", "real -1"},
    {"sizeof", "return buffer_sizeof(buffer_f64)", "real 8"},
    {"sizeof a text type", "return buffer_sizeof(buffer_string)", "real 0"},
    // alignment
    {"u32 at 1 with alignment 4 goes to 4", "buffer_write($b, buffer_u8, 1)\nbuffer_write($b, buffer_u32, 7)\nreturn buffer_tell($b)", "real 8"},
    {"the aligned element's bytes", "buffer_write($b, buffer_u8, 1)\nbuffer_write($b, buffer_u32, 7)\nreturn buffer_peek($b, 4, buffer_u32)", "int64 7"},
    {"reads align the same way", "buffer_seek($b, buffer_seek_start, 1)\nbuffer_poke($b, 4, buffer_u16, 9)\nreturn buffer_read($b, buffer_u16)", "int32 9"},
    {"peek ignores alignment", "buffer_poke($b, 1, buffer_u16, 513)\nreturn buffer_peek($b, 1, buffer_u16)", "int32 513"},
    // end of the block
    {"a fixed buffer refuses at the end", "buffer_seek($b, buffer_seek_start, 16)\nreturn buffer_write($b, buffer_u8, 1)", "real -2"},
    {"a read past the end of a fixed buffer", "buffer_seek($b, buffer_seek_start, 14)\nreturn buffer_read($b, buffer_u32)", "error: Attempting to read from outside the buffer, returning 0"},
    {"seek to the end counts back", "return buffer_seek($b, buffer_seek_end, 3)", "real 13"},
    {"seek to the end clamps", "return buffer_seek($b, buffer_seek_end, -2)", "real 16"},
    {"relative seeks clamp at 0", "return buffer_seek($b, buffer_seek_relative, -5)", "real 0"},
    {"get_size", "return buffer_get_size($b)", "real 16"},
    {"resize at or below the position moves it to 0", "buffer_seek($b, buffer_seek_start, 10)\nbuffer_resize($b, 8)\nreturn buffer_tell($b)", "real 0"},
    // regions: fill, digests, base64 and a copy
    {"fill u8 on the alignment grid", "buffer_fill($b, 0, buffer_u8, 255, 10)\nreturn buffer_base64_encode($b, 0, 10)", "string /wAAAP8AAAD/AA=="},
    {"md5 of a region", "buffer_write($b, buffer_text, \"abc\")\nreturn buffer_md5($b, 0, 3)", "string 900150983cd24fb0d6963f7d28e17f72"},
    {"sha1 of a region", "buffer_write($b, buffer_text, \"abc\")\nreturn buffer_sha1($b, 0, 3)", "string a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"crc32 of a region", "buffer_write($b, buffer_text, \"abc\")\nreturn buffer_crc32($b, 0, 3)", "real 3403398717"},
    {"base64 of the used bytes", "buffer_write($b, buffer_text, \"abc\")\nreturn buffer_base64_encode($b, 0, -1)", "string YWJj"},
    {"base64 decodes into a new buffer", "$c = buffer_base64_decode(\"YWJj\")\nreturn buffer_peek($c, 2, buffer_u8)", "int32 99"},
    {"a copy into a grow buffer", "$c = buffer_create(2, buffer_grow, 1)\nbuffer_poke($b, 5, buffer_u8, 42)\nbuffer_copy($b, 0, 8, $c, 4)\nreturn buffer_get_size($c)", "real 12"},
    {"a copy into itself", "return buffer_copy($b, 0, 4, $b, 8)", "error: Source and Destination buffers can't be the same"},
    {"compress and decompress (the fill keeps the grid of 4)", "buffer_fill($b, 0, buffer_u8, 7, 16)\n$c = buffer_compress($b, 0, 16)\n$d = buffer_decompress($c)\nreturn buffer_md5($d, 0, 16) ", "string 1eaca4d850c8504dfc7f31d43876cdfb"},
    {"decompressing bytes that are no zlib stream", "buffer_fill($b, 0, buffer_u8, 7, 16)\nreturn buffer_decompress($b)", "real -1"},
    // ids
    {"exists of a number text", "return buffer_exists(\"0\")", "bool 1"},
    {"exists of a free id", "return buffer_exists(9)", "bool 0"},
    {"a bad id", "return buffer_tell(9)", "error: Illegal Buffer Index 9"},
    {"delete then reuse the lowest id", "$c = buffer_create(1, buffer_grow, 1)\nbuffer_delete($b)\nreturn buffer_create(1, buffer_grow, 1)", "real 0"},
    {"an illegal size", "return buffer_create(-1, buffer_grow, 1)", "error: buffer_create: Illegal size -1"},
    {"an illegal alignment", "return buffer_create(16, buffer_grow, 0)", "error: buffer_create: Illegal alignment size 0"},
    {"an unknown type", "return buffer_create(16, 9, 1)", "error: Unknown buffer type, should be one of buffer_fixed, buffer_grow, buffer_wrap, buffer_fast, buffer_vbuffer"},
    {"get_type and get_alignment never raise", "return buffer_get_alignment(99)", "real -1"},
};

// Each script runs on a fixed buffer with alignment 4 (the cases that test other kinds make
// their own buffers); kinds that behave alike here give the same answers.
TEST_F(DataTest, BufferScriptsGiveTheirResults)
{
    // `Buffer_FreeAll` closes each round because the id cases rely on an empty table: `$b` must
    // get id 0 for `buffer_exists("0")` to find it, and for the create after `buffer_delete($b)`
    // to answer 0 again. A buffer left over from an earlier case would shift these ids.
    // `EXPECT_EQ` lets the remaining cases run after a failure, and `c.what` names the one that
    // failed.
    for (const ScriptCase& c : kBufferCases) {
        const std::string script = std::string("$b = buffer_create(16, buffer_fixed, 4)\n") + c.script;
        EXPECT_EQ(Eval(script), c.expected) << c.what;
        Buffer_FreeAll();
    }
}

// Like `ScriptCase`, with the buffer's kind added. `kind` is the name of a constant, pasted as
// text into the `buffer_create` call, so it must be a key of `DataConstants`.
struct KindCase {
    const char* what;
    const char* kind;
    const char* script;
    const char* expected;
};

// In the wrap cases three u32 take offsets 0, 4 and 8, and the third has only bytes 8 and 9 before
// the end, so its other two go to 0 and 1 and the position is 2. For 16909060 (0x01020304) the low
// bytes 4 and 3 stand at 8 and 9, and 2 and 1 at 0 and 1, which a u16 peek reads as 0x0102 = 258.
// The fourth u32 starts at 2 and ends at 6; aligning the bare position 2 to 4 would end at 8.
const KindCase kKindCases[] = {
    {"a grow buffer doubles for a typed write", "buffer_grow", "buffer_seek($b, buffer_seek_start, 4)\nbuffer_write($b, buffer_f64, 1)\nreturn buffer_get_size($b)", "real 20"},
    {"a grow buffer reads stop at the end", "buffer_grow", "buffer_seek($b, buffer_seek_start, 10)\nreturn buffer_read($b, buffer_u8)", "error: Attempting to read from outside the buffer, returning 0"},
    {"a wrap buffer's third u32 wraps", "buffer_wrap", "buffer_write($b, buffer_u32, 1)\nbuffer_write($b, buffer_u32, 2)\nbuffer_write($b, buffer_u32, 3)\nreturn buffer_tell($b)", "real 2"},
    {"the wrapped bytes", "buffer_wrap", "buffer_write($b, buffer_u32, 1)\nbuffer_write($b, buffer_u32, 2)\nbuffer_write($b, buffer_u32, 16909060)\nreturn buffer_peek($b, 0, buffer_u16)", "int32 258"},
    {"the next element keeps the grid across laps", "buffer_wrap", "buffer_write($b, buffer_u32, 1)\nbuffer_write($b, buffer_u32, 2)\nbuffer_write($b, buffer_u32, 3)\nbuffer_write($b, buffer_u32, 4)\nreturn buffer_tell($b)", "real 6"},
    {"a relative seek back wraps", "buffer_wrap", "buffer_seek($b, buffer_seek_start, 1)\nreturn buffer_seek($b, buffer_seek_relative, -3)", "real 8"},
    {"peek wraps its offset", "buffer_wrap", "buffer_poke($b, 12, buffer_u8, 5)\nreturn buffer_peek($b, 2, buffer_u8)", "int32 5"},
    {"a fast buffer takes bytes", "buffer_fast", "buffer_write($b, buffer_u8, 200)\nbuffer_seek($b, buffer_seek_start, 0)\nreturn buffer_read($b, buffer_u8)", "real 200"},
    {"a fast buffer refuses other types", "buffer_fast", "return buffer_write($b, buffer_s16, 1)", "real -4"},
    {"a fast buffer reads past its end without an error", "buffer_fast", "buffer_seek($b, buffer_seek_start, 10)\nreturn buffer_read($b, buffer_u8)", "real 0"},
    {"a compressed fast buffer stands at its end", "buffer_fast", "buffer_fill($b, 0, buffer_u8, 1, 10)\n$c = buffer_compress($b, 0, 10)\n$d = buffer_decompress($c)\nreturn buffer_tell($d)", "real 10"},
    {"a compressed grow buffer stands at 0", "buffer_grow", "buffer_fill($b, 0, buffer_u8, 1, 10)\n$c = buffer_compress($b, 0, 10)\nreturn buffer_tell($c)", "real 0"},
};

// Buffers of 10 bytes with alignment 4, of the case's kind.
TEST_F(DataTest, BufferKindsAtTheEndOfTheBlock)
{
    // The size 10 is no multiple of the alignment 4, and the cases need that: an element at 8 then
    // straddles the end, and a second lap no longer falls on the offsets of the first. It also
    // shows growth by doubling, since an f64 at 4 needs 12 bytes and the block becomes 20.
    for (const KindCase& c : kKindCases) {
        EXPECT_EQ(Eval(std::string("$b = buffer_create(10, ") + c.kind + ", 4)\n" + c.script), c.expected) << c.what;
        Buffer_FreeAll();
    }
}

// The fixture keeps the current folder, the save area and the game folder apart, so each check can
// tell which of them a plain relative name reached. Buffers made by one `Eval` live on into the
// next, which is why the scripts use the id held in their own local instead of a fixed number.
TEST_F(DataTest, SaveAndLoadGoThroughTheSaveArea)
{
    // The text type adds no terminator, so the four letters are the whole file. The string read
    // further down therefore meets no zero byte and has to stop at the end of the loaded block.
    EXPECT_EQ(Eval("$b = buffer_create(4, buffer_grow, 1)\nbuffer_write($b, buffer_text, \"data\")\nreturn buffer_save($b, \"saves/b.bin\")"), "real 0");
    EXPECT_EQ(TempDir::Read(save + "/saves/b.bin"), "data");
    // The current folder is `work`, so a save that took the name as an ordinary relative path
    // would leave its file here.
    EXPECT_FALSE(std::filesystem::exists(work + "/saves/b.bin"));
    EXPECT_EQ(Eval("$c = buffer_load(\"saves/b.bin\")\nreturn buffer_read($c, buffer_string)"), "string data");
    // A file shipped with the game loads too; the save area's copy of a name comes first.
    TempDir::Write(bundle + "/level.bin", "ship");
    EXPECT_EQ(Eval("$c = buffer_load(\"level.bin\")\nreturn buffer_read($c, buffer_string)"), "string ship");
    TempDir::Write(save + "/level.bin", "mine");
    EXPECT_EQ(Eval("$c = buffer_load(\"level.bin\")\nreturn buffer_read($c, buffer_string)"), "string mine");
    // Two bytes from offset 1 of "mine" are "in", and they go to offset 1 of the buffer. The used
    // bytes are then 0, 'i', 'n', which is "AGlu" in base64. The buffer began with 2 bytes, so the
    // load also had to make it grow.
    EXPECT_EQ(Eval("$c = buffer_create(2, buffer_grow, 1)\nbuffer_load_partial($c, \"level.bin\", 1, 2, 1)\nreturn buffer_base64_encode($c, 0, -1)"), "string AGlu");
    // An empty buffer writes an empty file; a missing file gives -1 and a log line.
    EXPECT_EQ(Eval("$b = buffer_create(4, buffer_grow, 1)\nreturn buffer_save($b, \"empty.bin\")"), "real 0");
    // The buffer has 4 bytes allocated but none written. The length of the file follows the used
    // bytes, not the allocated size.
    EXPECT_EQ(TempDir::Read(save + "/empty.bin"), "");
    DebugConsoleCapture capture;
    EXPECT_EQ(Eval("return buffer_load(\"none.bin\")"), "real -1");
    EXPECT_NE(capture.Text().find("ERROR!!! :: Failed to open file: none.bin for buffer_load()\n"), std::string::npos);
    // The name carries a web scheme, and this load leaves the buffer at its 2 bytes even though
    // the save area holds a file called level.bin.
    EXPECT_EQ(Eval("$c = buffer_create(2, buffer_grow, 1)\nbuffer_load_ext($c, \"https://x/level.bin\", 0)\nreturn buffer_get_size($c)"), "real 2");
}

// The fuzz target's seeds, loaded from the save area: the typed file reads back its elements,
// the zlib stream inflates, the cut one is refused.
TEST_F(DataTest, TheSeedFilesLoadAndDecode)
{
    for (const fixtures::NamedInput& seed : fixtures::BufferFiles()) TempDir::Write(save + "/" + seed.name, seed.bytes);
    // Each read moves the position past its element, so the first two calls matter only for where
    // they leave the third. Their results are dropped by the assembled script.
    EXPECT_EQ(Eval("$b = buffer_load(\"typed.bin\")\nbuffer_read($b, buffer_u8)\nbuffer_read($b, buffer_s16)\nreturn buffer_read($b, buffer_u32)"), "int64 4294967295");
    // A seek straight to the text's offset skips the elements in between, so this check doesn't
    // depend on reading them in order.
    EXPECT_EQ(Eval("$b = buffer_load(\"typed.bin\")\nbuffer_seek($b, buffer_seek_start, 23)\nreturn buffer_read($b, buffer_string)"), "string text");
    EXPECT_EQ(Eval("$b = buffer_load(\"zlib.bin\")\n$c = buffer_decompress($b)\nreturn buffer_get_size($c)"), "real 300");
    DebugConsoleCapture quiet;
    EXPECT_EQ(Eval("$b = buffer_load(\"truncated-zlib.bin\")\nreturn buffer_decompress($b)"), "real -1");
    // The refusal shows in two ways, as the -1 returned to the script and as a line on the debug
    // console, which `quiet` collects.
    EXPECT_NE(quiet.Text().find("inflate failed with error:"), std::string::npos);
    EXPECT_EQ(Eval("$b = buffer_load(\"empty.bin\")\nreturn buffer_get_size($b)"), "real 0");
}

TEST_F(DataTest, DeletingABufferInUseIsRefused)
{
    EXPECT_EQ(Eval("return buffer_create(4, buffer_grow, 1)"), "real 0");
    // The count is set on the object itself because the scripts here have no call that holds a
    // buffer in use. Id 0 is known because the fixture's table starts empty and the line above
    // made the first buffer.
    Buffer_Get(0)->m_RefCount = 1;
    EXPECT_EQ(Eval("return buffer_delete(0)"), "error: Cannot delete buffer, it's in use by 1 others");
    EXPECT_NE(Buffer_Get(0), nullptr);
    // The count must be back at 0 before the second delete, or it would be refused like the first.
    // Its result is dropped, and the lookup below proves that the buffer is gone.
    Buffer_Get(0)->m_RefCount = 0;
    Eval("return buffer_delete(0)");
    EXPECT_EQ(Buffer_Get(0), nullptr);
}

TEST_F(DataTest, TheTableStartsAt32SlotsAndDoubles)
{
    // Ids run from 0 to 32, so the last buffer is the first that doesn't fit in 32 slots and
    // forces the table to 64. `ASSERT_EQ` ends the test at the first wrong id, since the checks
    // below name slots by number.
    for (int i = 0; i < 33; ++i) ASSERT_EQ(Buffer_Create(1, buffer_grow, 1), i);
    EXPECT_EQ(Buffer_CountLive(), 33);
    Buffer_Free(3);
    // The freed slot is taken before a new one at the end, so the answer is 3 and not 33, and the
    // live count returns to 33.
    EXPECT_EQ(Buffer_Create(1, buffer_grow, 1), 3);
    EXPECT_NE(Buffer_Get(32), nullptr);
    // 64 is one past the last slot after a single doubling. A lookup beyond the table answers
    // null, just as one of an empty slot does.
    EXPECT_EQ(Buffer_Get(64), nullptr);
    // With errors captured an unknown type keeps no slot.
    Value_SetErrorCapture(true);
    EXPECT_EQ(Buffer_Create(1, 7, 1), -1);
    // The capture setting outlives this call, so it is switched off again; otherwise later code
    // that expects a raised error would get a plain return value.
    Value_SetErrorCapture(false);
    EXPECT_EQ(Buffer_CountLive(), 33);
}

// ---- the buffer object ----

TEST(HalfFloat, RoundsAndSaturatesAsBinary16)
{
    // The rows sit on the edges of the format. 1.00048828125 is 1 + 2^-11, exactly halfway between
    // 0x3C00 and 0x3C01, and goes up. 65504 is the largest finite half; 65519 still falls back to
    // it, while 65520 becomes infinity. Below the normal range the fraction is dropped: 0.00001 is
    // about 167.8 steps of 2^-24 and gives 0x00A7, which is 167, and 2^-25, half a step, gives 0.
    const struct {
        float value;
        uint16_t half;
    } cases[] = {
        {1.00048828125f, 0x3C01}, {65504.0f, 0x7BFF}, {65519.0f, 0x7BFF}, {65520.0f, 0x7C00}, {70000.0f, 0x7C00},
        {0.00001f, 0x00A7},       {std::ldexp(1.0f, -25), 0}, {-2.0f, 0xC000}, {INFINITY, 0x7C00}, {NAN, 0x7E00},
        {std::ldexp(1.0f, -24), 0x0001},
    };
    // Both conversions work on the bit pattern of a float held in a `uint32_t`, not on a float
    // value, hence the casts on the way in and out.
    for (const auto& c : cases) EXPECT_EQ(Half_FromFloat(std::bit_cast<uint32_t>(c.value)), c.half) << c.value;
    EXPECT_EQ(std::bit_cast<float>(Half_ToFloat(0x3555)), 0.333251953125f);
    EXPECT_EQ(std::bit_cast<float>(Half_ToFloat(0x0001)), std::ldexp(1.0f, -24));
    EXPECT_EQ(std::bit_cast<float>(Half_ToFloat(0x7C00)), INFINITY);
    // Compared as bits, because -0.0 == 0.0 holds for floats and a lost sign would go unnoticed.
    EXPECT_EQ(Half_ToFloat(0x8000), 0x80000000u);
    // Covers zero and the positive finite halves, subnormal ones included, and stops short of
    // 0x7C00, which is infinity. Widening a half to a float loses nothing, so converting back must
    // give the same pattern. `ASSERT_EQ` stops at the first mismatch instead of printing
    // thousands.
    for (uint32_t h = 0; h < 0x7C00; ++h) ASSERT_EQ(Half_FromFloat(Half_ToFloat(static_cast<uint16_t>(h))), h) << h;
}

TEST(BufferObject, WrapOffsetKeepsElementsOnTheGridAcrossLaps)
{
    Buffer_Standard b(10, buffer_wrap, 4);
    RValue v;
    RValue_InitReal(&v, 0x04030201);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(b.WriteValue(buffer_u32, &v), 0);
    EXPECT_EQ(b.m_Position, 2);
    // One lap of 10 bytes shifts the grid of 4 by 10 mod 4 = 2. Position 2 plus this offset is 4,
    // which is on the grid, so the next u32 may start at 2 without padding.
    EXPECT_EQ(b.m_WrapOffset, 2);
    // The value is stored low byte first as 1, 2, 3, 4. The first two writes fill bytes 0 to 7;
    // the third puts 1, 2 at 8 and 9 and then 3, 4 over bytes 0 and 1.
    const uint8_t expected[10] = {3, 4, 3, 4, 1, 2, 3, 4, 1, 2};
    EXPECT_EQ(std::memcmp(b.m_pData, expected, 10), 0);
}

TEST(BufferObject, RefusedOperationsTouchNothing)
{
    Buffer_Standard fixed(8, buffer_fixed, 1);
    RValue v;
    RValue_InitReal(&v, 1);
    // Six plus the four bytes of a u32 is 10, past the 8 of the block. Two bytes would have
    // fitted, but a refused write stores no part of the element, and neither it nor the seek
    // raises the used size.
    fixed.Seek(buffer_seek_start, 6);
    EXPECT_EQ(fixed.WriteValue(buffer_u32, &v), -2);
    EXPECT_EQ(fixed.m_UsedSize, 0);
    // A string read over bytes without a zero takes the rest and stands one past the end.
    std::memset(fixed.m_pData, 'a', 8);
    fixed.Seek(buffer_seek_start, 5);
    RValue out;
    RValue_InitUndefined(&out);
    EXPECT_EQ(fixed.ReadValue(buffer_string, &out), 0);
    EXPECT_STREQ(RValue_GetStringPtr(&out), "aaa");
    // The start 5, three letters, and one more for the terminator that isn't there: the position
    // moves as if a zero had been read.
    EXPECT_EQ(fixed.m_Position, 9);
    // `out` holds a string at this point and is handed to further calls below, so the string is
    // released first.
    RValue_Release(&out);
    // A wrap buffer of size 0 ends every operation without touching memory.
    Buffer_Standard empty(0, buffer_wrap, 4);
    EXPECT_EQ(empty.WriteValue(buffer_u8, &v), -2);
    EXPECT_EQ(empty.ReadValue(buffer_u8, &out), -1);
    // Offset 3 has no byte to wrap to in a block of size 0, so neither call may turn it into an
    // address. They return nothing to check; the test is that they come back.
    empty.Peek(3, buffer_u8, &out);
    empty.Poke(3, buffer_u8, &v);
    EXPECT_EQ(empty.Seek(buffer_seek_relative, -7), 0);
    EXPECT_EQ(empty.Write("ab", 1, 2), 0);
    empty.Md5(&out, 0, -1);
    // With no bytes to digest the result is a real, not the hex string that a region with bytes
    // gives.
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    empty.Crc32(&out, 0, 5);
    // This is 0xFFFFFFFF, the start value of a CRC-32, handed back without the usual final
    // inversion. The script case for "abc" agrees: it expects 3403398717, the bitwise complement
    // of the common CRC-32 of that text, 891568578.
    EXPECT_EQ(out.val, 4294967295.0);
    // Negative and huge sizes are refused.
    fixed.Resize(-1);
    fixed.Resize(INT32_MAX);
    EXPECT_EQ(fixed.m_Size, 8);
}

TEST(BufferObject, CopiesWrapAndGrowAsTheRangesSay)
{
    const uint8_t source[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Buffer_Standard wrap(6, buffer_wrap, 1);
    // Eight bytes go into a block of six from offset 4. 1 and 2 land at 4 and 5, 3 to 6 at 0 to 3,
    // and then 7 and 8 replace 1 and 2. The result is the offset after the last byte, (4 + 8) mod
    // 6 = 0.
    EXPECT_EQ(Buffer_CopyFromMemory(&wrap, source, 8, 0, 8, 4, false, true, false), 0);
    const uint8_t wrapped[6] = {3, 4, 5, 6, 7, 8};
    EXPECT_EQ(std::memcmp(wrap.m_pData, wrapped, 6), 0);
    Buffer_Standard grow(4, buffer_grow, 1);
    uint8_t ten[10] = {};
    // Ten bytes at offset 2 end at 12, which is both the result and the new size. A copy grows the
    // block to exactly what it needs, whereas a typed write doubles it.
    EXPECT_EQ(Buffer_CopyFromMemory(&grow, ten, 10, 0, 10, 2, true, false, false), 12);
    EXPECT_EQ(grow.m_Size, 12);
    // Offsets outside a block that may not grow give -1, counts are cut to the block.
    Buffer_Standard fixed(4, buffer_fixed, 1);
    EXPECT_EQ(Buffer_CopyFromMemory(&fixed, source, 8, 0, 8, 4, false, false, false), -1);
    // Only two bytes are left after offset 6 of the source, so the count of 100 becomes 2 and the
    // copy ends at 1 + 2 = 3.
    EXPECT_EQ(Buffer_CopyFromMemory(&fixed, source, 8, 6, 100, 1, false, false, false), 3);
    uint8_t block[4] = {};
    // The source offset -5 is taken as 0 and isn't wrapped to 3, so the first byte copied is 1. It
    // goes to offset 3 of the block, the next two wrap to 0 and 1, and the copy ends at 2.
    EXPECT_EQ(Buffer_CopyMemory(block, 4, source, 8, -5, 3, 3, true, false), 2);
    EXPECT_EQ(block[3], 1);
    EXPECT_EQ(block[0], 2);
}

TEST(BufferObject, FillsStrideAndAlignmentGaps)
{
    Buffer_Standard b(5, buffer_fixed, 1);
    // The block is filled with 0xEE first, so that a byte the fill failed to write can't pass for
    // a zero it should have written.
    std::memset(b.m_pData, 0xEE, 5);
    RValue v;
    RValue_InitReal(&v, 0x0102);
    b.Fill(0, -1, buffer_u16, &v, -1, true);
    // The size -1 covers the whole block, and the stride -1 packs the elements at this alignment
    // of 1. Two u16 take four bytes, low byte first; the fifth can't hold another and is zeroed.
    const uint8_t two[5] = {2, 1, 2, 1, 0};
    EXPECT_EQ(std::memcmp(b.m_pData, two, 5), 0);
    // The fill takes u32 through the signed getter: 4294967295 is out of its range.
    Buffer_Standard c(4, buffer_fixed, 1);
    RValue big;
    RValue_InitReal(&big, 4294967295.0);
    c.Fill(0, 4, buffer_u32, &big, -1, true);
    uint32_t filled = 0;
    std::memcpy(&filled, c.m_pData, 4);
    EXPECT_EQ(filled, 0xFFFFFFFFu);  // the low 32 bits of the 64-bit truncation
    EXPECT_EQ(c.WriteValue(buffer_u32, &big), 0);
    // With a stride, elements stand stride bytes apart and the gaps are zeroed.
    Buffer_Standard d(8, buffer_fixed, 1);
    std::memset(d.m_pData, 0xEE, 8);
    RValue one;
    RValue_InitReal(&one, 9);
    d.Fill(0, 8, buffer_u8, &one, 3, true);
    // Elements start at 0, 3 and 6. Byte 7 belongs to the last gap, which the end of the region
    // cuts short.
    const uint8_t strided[8] = {9, 0, 0, 9, 0, 0, 9, 0};
    EXPECT_EQ(std::memcmp(d.m_pData, strided, 8), 0);
    // The used size reaches the end of the filled region, so the zeroed gap after the last element
    // counts as used.
    EXPECT_EQ(d.m_UsedSize, 8);
}

TEST(BufferObject, WriteStringOfNullReadsBackAsTheMarkerText)
{
    // The block starts with no bytes at all, so the write must also cope with growth from 0, which
    // doubling alone can't provide.
    Buffer_Standard b(0, buffer_grow, 1);
    EXPECT_EQ(b.WriteString(nullptr), 0);
    b.Seek(buffer_seek_start, 0);
    char* text = b.ReadString();
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "\x04");
    // `ReadString` hands over a text of its own that the caller has to free, unlike `ReadValue`,
    // which puts it in an `RValue`.
    QV_FREE(text);
}

}  // namespace

namespace {

// The value layer's binary form through a buffer: what is written reads back, and a cut buffer
// fails the read instead of reading past its end.
TEST(BufferValueStream, CarriesTheBinaryFormOfValues)
{
    Buffer_Standard b(0, buffer_grow, 1);
    BufferValueStream stream(&b);
    RValue array;
    // The array value is put together field by field: the new array, no flags, and the kind that
    // tells readers which member is in use.
    array.pArray = Array_Create();
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    EXPECT_TRUE(Array_Resize(array.pArray, 3));
    RValue_InitReal(&array.pArray->m_Array[0], 2.5);
    RValue_SetString(&array.pArray->m_Array[1], "text");
    // -(2^40) doesn't fit in 32 bits, so a stream that carried only the low half of an int64 would
    // be caught.
    RValue_InitInt64(&array.pArray->m_Array[2], -(1LL << 40));
    ASSERT_TRUE(RValue_WriteToBuffer(&array, &stream));
    // Writing started at 0, so the position is the length of the binary form. It must be taken
    // before the seek, and the loop over the cuts needs it.
    const int32_t written = b.m_Position;
    b.Seek(buffer_seek_start, 0);
    RValue back;
    RValue_InitUndefined(&back);
    ASSERT_TRUE(RValue_ReadFromBuffer(&back, &stream));
    ValueTextBuffer a;
    ValueTextBuffer c;
    // The values are compared by their text because arrays compare by identity: `RValue_Compare`
    // calls two arrays with equal contents different.
    RValue_AppendText(&a, &array);
    RValue_AppendText(&c, &back);
    EXPECT_STREQ(a.Text(), c.Text());
    FreeValueTree(back);
    // Every cut of the bytes is refused.
    for (int32_t cut = 0; cut < written; ++cut) {
        // A fixed block of exactly `cut` bytes gives the read nothing beyond the cut, from an
        // empty block up to one byte short of the whole.
        Buffer_Standard part(cut, buffer_fixed, 1);
        std::memcpy(part.m_pData, b.m_pData, static_cast<size_t>(cut));
        BufferValueStream partStream(&part);
        RValue v;
        // `v` is freed whether or not the read got as far as storing something in it, so it needs
        // a valid value beforehand.
        RValue_InitUndefined(&v);
        EXPECT_FALSE(RValue_ReadFromBuffer(&v, &partStream)) << cut;
        FreeValueTree(v);
    }
    FreeValueTree(array);
    // Arrays a refused read had begun are the collector's: they go as it would free them.
    GC_FreeAllObjects();
}

}  // namespace
