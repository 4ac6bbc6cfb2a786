#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/MemoryManager.h"
#include "vm/SourceLines.h"

namespace {

std::vector<uint8_t> Table(std::initializer_list<std::pair<int32_t, int32_t>> entries)
{
    std::vector<uint8_t> bytes;
    for (auto [offset, position] : entries) {
        const CodeLineEntry e{offset, position};
        const auto* b = reinterpret_cast<const uint8_t*>(&e);
        bytes.insert(bytes.end(), b, b + sizeof e);
    }
    return bytes;
}

int32_t LineAt(const char* text, int32_t position, std::string* name = nullptr)
{
    const CodeLineEntry entry{0, position};
    char* out = nullptr;
    const int32_t line = Code_LineNumberFromText(&entry, text, name != nullptr ? &out : nullptr);
    if (name != nullptr) {
        *name = out != nullptr ? out : "<none>";
        QV_FREE(out);
    }
    return line;
}

std::string SourceLine(const char* text, int32_t position)
{
    const CodeLineEntry entry{0, position};
    return Code_SourceLineText(&entry, text);
}

}  // namespace

TEST(CodeLineTable, FindsTheLastEntryNotAboveTheOffset)
{
    const std::vector<uint8_t> table = Table({{0, 0}, {8, 10}, {8, 11}, {20, 30}, {44, 50}});
    const auto* entries = reinterpret_cast<const CodeLineEntry*>(table.data());
    const int32_t length = static_cast<int32_t>(table.size());
    const struct {
        int32_t offset;
        int index;
    } cases[] = {{0, 0}, {4, 0}, {7, 0}, {8, 2}, {19, 2}, {20, 3}, {43, 3}, {44, 4}, {1000, 4}};
    for (const auto& c : cases) EXPECT_EQ(CodeLineTable_Find(table.data(), length, c.offset), &entries[c.index]) << c.offset;

    // Null, empty, or a first entry above the offset: no entry.
    EXPECT_EQ(CodeLineTable_Find(nullptr, 40, 0), nullptr);
    EXPECT_EQ(CodeLineTable_Find(table.data(), 0, 0), nullptr);
    EXPECT_EQ(CodeLineTable_Find(table.data(), 7, 100), nullptr);  // not one whole entry
    const std::vector<uint8_t> late = Table({{12, 3}});
    EXPECT_EQ(CodeLineTable_Find(late.data(), 8, 8), nullptr);
    EXPECT_EQ(CodeLineTable_Find(late.data(), 8, -1), nullptr);
    // A length that is not a multiple of 8 counts whole entries only.
    EXPECT_EQ(CodeLineTable_Find(table.data(), 12, 1000), &entries[0]);

    // Tables in the debug file may lie unaligned.
    std::vector<uint8_t> shifted(1);
    shifted.insert(shifted.end(), table.begin(), table.end());
    const CodeLineEntry* found = CodeLineTable_Find(shifted.data() + 1, length, 21);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->offset, 20);
    EXPECT_EQ(found->position, 30);
}

TEST(SourceLineText, TheLineHoldingThePosition)
{
    const char* text = "first line\nsecond\n\nfourth";
    const struct {
        int32_t position;
        const char* line;
    } cases[] = {
        {0, "first line"}, {5, "first line"}, {10, "first line"},  // the newline belongs to its line
        {11, "second"},    {17, "second"},    {18, ""},
        {19, "fourth"},    {25, "fourth"},
        {99, "fourth"},    // past the end: the last character
        {-5, "first line"},
    };
    for (const auto& c : cases) EXPECT_EQ(SourceLine(text, c.position), c.line) << c.position;

    EXPECT_STREQ(Code_SourceLineText(nullptr, text), "<unknown source line>");
    EXPECT_EQ(SourceLine("", 3), "");
    EXPECT_EQ(SourceLine(nullptr, 3), "");
}

TEST(SourceLineText, CountsCodePointsAndCutsAt255Bytes)
{
    // Positions are code points: "é" is one.
    EXPECT_EQ(SourceLine("\xc3\xa9\xc3\xa9\nnext", 3), "next");
    EXPECT_EQ(SourceLine("\xc3\xa9\xc3\xa9\nnext", 2), "\xc3\xa9\xc3\xa9");

    const std::string longLine = std::string(300, 'a') + "\nb";
    EXPECT_EQ(SourceLine(longLine.c_str(), 10), std::string(255, 'a'));
    // A cut never splits a character: 127 two-byte characters are 254 bytes.
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xc3\xa9";
    const std::string cut = SourceLine(wide.c_str(), 0);
    EXPECT_EQ(cut.size(), 254u);
    EXPECT_EQ(cut, wide.substr(0, 254));

    // The result is a static buffer: a second call overwrites the first.
    const CodeLineEntry one{0, 0}, two{0, 11};
    const char* a = Code_SourceLineText(&one, "first line\nsecond");
    const char* b = Code_SourceLineText(&two, "first line\nsecond");
    EXPECT_EQ(a, b);
    EXPECT_STREQ(a, "second");
}

TEST(LineNumberFromText, CountsNewlines)
{
    const char* text = "a = 1;\nb = 2;\nc = 3;\n";
    const struct {
        int32_t position;
        int32_t line;
    } cases[] = {{0, 1}, {3, 1}, {6, 1}, {7, 2}, {13, 2}, {14, 3}, {20, 3}, {21, 4},
                 // beyond the byte length: clamped to the last byte
                 {500, 3}};
    for (const auto& c : cases) EXPECT_EQ(LineAt(text, c.position), c.line) << c.position;

    EXPECT_EQ(Code_LineNumberFromText(nullptr, text), -1);
    EXPECT_EQ(LineAt(text, -1), -1);
    EXPECT_EQ(LineAt(nullptr, 0), -1);
    EXPECT_EQ(LineAt("", 0), 1);
    EXPECT_EQ(LineAt("", 4), -1);  // clamped to -1
}

TEST(LineNumberFromText, HonoursTheFirstLineDirective)
{
    // The directive is looked for from the second byte after a newline; its name starts at the
    // seventh character after the "#" and its number follows the next white space.
    const char* text = "x = 1;\n #line @other 10\ny = 2;\nz = 3;\n";
    std::string name;
    EXPECT_EQ(LineAt(text, 3, &name), 1);
    EXPECT_EQ(name, "<none>");
    // Every position beyond that newline: no newline before it, plus 10, minus 1.
    for (int32_t position : {7, 8, 20, 25, 33, 37}) {
        EXPECT_EQ(LineAt(text, position, &name), 9) << position;
        EXPECT_EQ(name, "other");
    }

    // Newlines before the directive's count: two, so 2 - 1 + 50 - 1.
    EXPECT_EQ(LineAt("a\nb\n #line xname 50\nc\n", 12, &name), 50);
    EXPECT_EQ(name, "name");
    // A directive right after the newline is one byte too early to be seen.
    EXPECT_EQ(LineAt("a\n#line xname 50\nc\n", 18), 3);
    // No out argument: the line alone.
    EXPECT_EQ(LineAt(text, 30), 9);
}

TEST(LineNumberFromText, StopsAtTheTerminator)
{
    // Multi-byte characters make the byte clamp larger than the character count: the walk
    // still stops at the zero byte.
    std::string wide;
    for (int i = 0; i < 10; ++i) wide += "\xe2\x82\xac";  // 10 characters, 30 bytes
    wide += "\n";
    std::unique_ptr<char[]> exact(new char[wide.size() + 1]);
    std::memcpy(exact.get(), wide.c_str(), wide.size() + 1);
    EXPECT_EQ(LineAt(exact.get(), 30), 2);

    // Directives cut off by the end of the text.
    for (const char* cut : {"a\n #line ", "a\n #line x", "a\n #line xn", "a\n #line xn ", "a\n #line xn 7"}) {
        const size_t n = std::strlen(cut);
        std::unique_ptr<char[]> block(new char[n + 1]);
        std::memcpy(block.get(), cut, n + 1);
        std::string name;
        const int32_t line = LineAt(block.get(), static_cast<int32_t>(n), &name);
        EXPECT_EQ(line, std::string(cut).back() == '7' ? 6 : -1) << cut;
        EXPECT_EQ(name, std::strlen(cut) > 10 ? "n" : "") << cut;
    }
    // A stray continuation byte and a cut-short sequence count as one character each.
    EXPECT_EQ(LineAt("\x80\xe2\x82\nz", 3), 2);
}
