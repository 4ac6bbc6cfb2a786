/*
 * Checks INI handling end to end: text is parsed into linked sections and keys, looked up with
 * defaults, changed, and turned back into text. Parsing and writing both put new entries at the
 * head of their list, so the expected strings read newest first. The first tests work on objects
 * filled from text alone; the IniFileOnDisk tests cover files, where GetText not only returns the
 * text but also saves pending changes. The changed flag ties these together: WriteString and
 * successful deletes set it, and a successful save clears it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/StreamTestSupport.h"
#include "platform/IniFile.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"

namespace {

// GetText hands over a block that the caller must release with QV_FREE, so it is copied into a
// std::string first. A null result becomes "<null>", which no expected text matches. On a changed
// object that has a file, this call also writes the file, so where it stands in a test matters.
std::string Text(IniFile& ini)
{
    char* text = ini.GetText();
    std::string out = text != nullptr ? text : "<null>";
    QV_FREE(text);
    return out;
}

// The whole object as "section:key=value" lines in list order.
std::string Dump(const IniFile& ini)
{
    // Walks the lists directly instead of calling GetText, so it neither saves the object nor
    // clears its changed flag.
    std::string out;
    for (IniSection* s = ini.GetSections(); s != nullptr; s = s->next) {
        out += "[" + std::string(s->name) + "]";
        for (IniKey* k = s->keys; k != nullptr; k = k->next) out += std::string(k->name) + "=" + k->value + ";";
    }
    return out;
}

// Parses into a fresh object, so no case sees sections or keys left by an earlier one.
std::string Parsed(const char* text)
{
    IniFile ini("", false);
    EXPECT_TRUE(ini.ParseText(text));
    return Dump(ini);
}

}  // namespace

TEST(IniFile, ValuesLoseCommentsTrailingBlanksAndQuotes)
{
    IniFile ini("", false);
    // The plain value of x ends at the semicolon and then loses the blank before it, leaving "1".
    // The value of y ends at its closing quote, so the word after it is dropped.
    ASSERT_TRUE(ini.ParseText("[a]\r\nx = 1 ; note\r\ny= \"two words\" rest\r\n"));
    EXPECT_STREQ(ini.ReadString("a", "x", "?"), "1");
    EXPECT_STREQ(ini.ReadString("a", "y", "?"), "two words");
    EXPECT_EQ(Dump(ini), "[a]y=two words;x=1;");
}

TEST(IniFile, ParsingRules)
{
    struct Case {
        const char* what;
        const char* text;
        const char* expected;
    };
    // A key name runs up to the next =, even across line ends, which is why "foo" and "bar" on two
    // lines become one name. An empty plain value makes no key when a line end or comment follows
    // it, but does make one when the text itself ends there. Text with no = before the end is
    // dropped.
    const Case cases[] = {
        {"comment line before a key, LF line ends", "[s]\n; note\nname=v\n# more\nother=w\n", "[s]other=w;name=v;"},
        {"comment line before a key, CR LF line ends", "[s]\r\n;note\r\nname=v\r\n", "[s]name=v;"},
        {"empty value at a line end makes no key", "[s]\nk=\nm=2\n", "[s]m=2;"},
        {"empty value at a CR LF line end makes no key", "[s]\r\nk=   \r\nm=2", "[s]m=2;"},
        {"a value that is only a comment makes no key", "[s]\nk= ; nothing\nm=2\n", "[s]m=2;"},
        {"empty value at the end of the text", "[s]\nm=2\nk=", "[s]k=;m=2;"},
        {"blanks before the end of the text", "[s]\nk=  \t", "[s]k=;"},
        {"keys before the first section are ignored", "top=1\nt2=2\n[s]\nk=v\n", "[s]k=v;"},
        {"quoted value keeps its spaces", "[s]\nk=  \"  a b  \"  ; c\n", "[s]k=  a b  ;"},
        {"single quotes", "[s]\nk='it \"is\"' tail\n", "[s]k=it \"is\";"},
        {"unclosed quote runs to the line end", "[s]\nk=\"open\nm=1\n", "[s]m=1;k=open;"},
        {"unclosed quote at the end of the text", "[s]\nk=\"open", "[s]k=open;"},
        {"comment characters end a plain value", "[s]\na=x#y\nb=p;q\n", "[s]b=p;a=x;"},
        {"inner blanks stay, outer ones go", "[s]\n  key name \t= some  value \t\n", "[s]key name=some  value;"},
        {"a line without = joins the next key's name", "[s]\nfoo\nbar=1\n", "[s]foo\nbar=1;"},
        {"section names are not trimmed", "[ a b ]\nk=1\n", "[ a b ]k=1;"},
        {"the rest of a section line is read as text", "[s] k=1\n", "[s]k=1;"},
        {"empty key name", "[s]\n=v\n", "[s]=v;"},
        {"first = splits", "[s]\nk=a=b\n", "[s]k=a=b;"},
        {"sections and keys are held newest first", "[s1]\na=1\nb=2\n[s2]\nc=3\n", "[s2]c=3;[s1]b=2;a=1;"},
        {"a [ without ] ends the parse", "[a]\nx=1\n[b\ny=2\n", "[a]x=1;"},
        {"no section at all", "k=v\n", ""},
        {"no = before the end", "[s]\nk=1\njunk", "[s]k=1;"},
        {"empty text", "", ""},
        {"UTF-8 signature", "\xEF\xBB\xBF[a]\nx=1\n", "[a]x=1;"},
        {"signature only", "\xEF\xBB\xBF", ""},
        {"duplicate sections stay apart", "[s]\na=1\n[s]\nb=2\n", "[s]b=2;[s]a=1;"},
    };
    for (const Case& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << c.what;
}

TEST(IniFile, DuplicateNamesFindTheNewest)
{
    IniFile ini("", false);
    // The second [s] goes to the head of the section list and hides the first, so k is not found
    // although the older section holds it. Within a single section the later k sits at the head
    // and wins.
    ini.ParseText("[s]\nk=old\nk=new\n[s]\nj=2\n");
    EXPECT_EQ(ini.FindKey("s", "k"), nullptr);  // only the first section of that name is searched
    EXPECT_STREQ(ini.ReadString("s", "j", "?"), "2");
    IniFile one("", false);
    one.ParseText("[s]\nk=old\nk=new\n");
    EXPECT_STREQ(one.ReadString("s", "k", "?"), "new");
}

TEST(IniFile, NamesAreCaseSensitive)
{
    IniFile ini("", false);
    ini.ParseText("[A]\nK=upper\nk=lower\n[a]\nK=small section\n");
    EXPECT_STREQ(ini.ReadString("A", "K", "?"), "upper");
    EXPECT_STREQ(ini.ReadString("A", "k", "?"), "lower");
    EXPECT_STREQ(ini.ReadString("a", "K", "?"), "small section");
    EXPECT_STREQ(ini.ReadString("a", "k", "?"), "?");
    EXPECT_NE(ini.FindSection("A"), ini.FindSection("a"));
    EXPECT_EQ(ini.FindSection("b"), nullptr);
}

TEST(IniFile, NumbersAndDefaults)
{
    IniFile ini("", false);
    // Numbers are read from the front of the value and stop at the first character that does not
    // fit: 12abc gives 12, and 2.5 read as an integer gives 2. A value with no leading number
    // gives 0, and one too large for 32 bits is held at 2147483647. The default serves only for an
    // absent key or section, so the empty quoted h gives 0 and "", not the default.
    ini.ParseText("[n]\na=12abc\nb=abc\nc=  -7\nd=+5\ne=2.5\nf=1e-3x\ng=99999999999\nh=\"\"\n");
    EXPECT_EQ(ini.ReadInt("n", "a", -1), 12);
    EXPECT_EQ(ini.ReadInt("n", "b", -1), 0);  // the key exists: no default
    EXPECT_EQ(ini.ReadInt("n", "c", -1), -7);
    EXPECT_EQ(ini.ReadInt("n", "d", -1), 5);
    EXPECT_EQ(ini.ReadInt("n", "e", -1), 2);
    EXPECT_EQ(ini.ReadInt("n", "g", -1), 2147483647);
    EXPECT_EQ(ini.ReadInt("n", "h", -1), 0);
    EXPECT_EQ(ini.ReadInt("n", "absent", -1), -1);
    EXPECT_EQ(ini.ReadInt("none", "a", 4), 4);
    EXPECT_EQ(ini.ReadReal("n", "e", -1.0f), 2.5f);
    EXPECT_EQ(ini.ReadReal("n", "f", -1.0f), 0.001f);
    EXPECT_EQ(ini.ReadReal("n", "b", -1.0f), 0.0f);
    EXPECT_EQ(ini.ReadReal("n", "absent", 0.25f), 0.25f);
    EXPECT_STREQ(ini.ReadString("n", "absent", "dflt"), "dflt");
    // The default pointer comes back as it was given, so a caller that passes null must be ready
    // to receive null.
    EXPECT_EQ(ini.ReadString("n", "absent", nullptr), nullptr);
    EXPECT_STREQ(ini.ReadString("n", "h", "dflt"), "");
}

TEST(IniFile, WrittenFormIsQuotedCrLfNewestFirst)
{
    IniFile ini("", false);
    ini.ParseText("\xEF\xBB\xBF[s1]\nk1=1\nk2=two words\n[s2]\nk=3\n");
    EXPECT_EQ(Text(ini), "[s2]\r\nk=\"3\"\r\n[s1]\r\nk2=\"two words\"\r\nk1=\"1\"\r\n");

    ini.WriteString("s1", "k1", "changed");  // an existing key keeps its place
    ini.WriteString("s1", "new", "n");       // a new key goes to the head of its section
    ini.WriteString("s3", "x", nullptr);     // a new section goes to the head, null is empty
    EXPECT_EQ(Text(ini),
              "[s3]\r\nx=\"\"\r\n[s2]\r\nk=\"3\"\r\n[s1]\r\nnew=\"n\"\r\nk2=\"two words\"\r\nk1=\"changed\"\r\n");

    // Reading the written form back reverses the order once more.
    IniFile again("", false);
    char* text = ini.GetText();
    // The source text is freed before the object is read, so ParseText must keep its own copies of
    // names and values.
    again.ParseText(text);
    QV_FREE(text);
    // The written text starts with s3, the newest section. Parsing puts each section at the head
    // in turn, so s3 ends up last; the keys inside s1 turn round in the same way.
    EXPECT_EQ(Dump(again), "[s1]k1=changed;k2=two words;new=n;[s2]k=3;[s3]x=;");

    IniFile empty("", false);
    EXPECT_EQ(Text(empty), "");
}

TEST(IniFile, WriteStringAnswers)
{
    IniFile ini("", false);
    EXPECT_FALSE(ini.IsDirty());
    // A null section or key name is refused, yet the call still sets the changed flag. Code that
    // tests the flag cannot take it as proof that some value differs.
    EXPECT_FALSE(ini.WriteString(nullptr, "k", "v"));
    EXPECT_TRUE(ini.IsDirty());  // every call marks the object changed
    EXPECT_FALSE(ini.WriteString("s", nullptr, "v"));
    EXPECT_TRUE(ini.WriteString("s", "k", "v"));
    EXPECT_TRUE(ini.WriteString("s", "k", "w"));
    EXPECT_EQ(Dump(ini), "[s]k=w;");
    // SYSTEM_COMMAND is taken as a command, not as data: the call answers true even for an unknown
    // key or a value other than NOW, and no section of that name is stored.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "OTHER", "NOW"));
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "LATER"));
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST(IniFile, DeleteKeysAndSections)
{
    IniFile ini("", false);
    ini.ParseText("[a]\nx=1\ny=2\nz=3\n[b]\nw=4\n");
    EXPECT_FALSE(ini.DeleteKey("a", "absent"));
    EXPECT_FALSE(ini.DeleteKey("absent", "x"));
    EXPECT_FALSE(ini.DeleteKey(nullptr, "x"));
    EXPECT_FALSE(ini.DeleteSection("absent"));
    EXPECT_FALSE(ini.DeleteSection(nullptr));
    EXPECT_FALSE(ini.IsDirty());  // nothing removed
    // After parsing, the list is z, y, x. Removing y unlinks from the middle and removing z moves
    // the head, so both ways of relinking are covered and x remains.
    EXPECT_TRUE(ini.DeleteKey("a", "y"));
    EXPECT_TRUE(ini.IsDirty());
    EXPECT_TRUE(ini.DeleteKey("a", "z"));  // the head of the list
    EXPECT_EQ(Dump(ini), "[b]w=4;[a]x=1;");
    EXPECT_TRUE(ini.DeleteSection("b"));
    EXPECT_EQ(ini.FindKey("b", "w"), nullptr);
    EXPECT_TRUE(ini.DeleteSection("a"));
    EXPECT_EQ(Dump(ini), "");
    EXPECT_EQ(ini.ReadInt("a", "x", 9), 9);
}

TEST(IniFile, DamagedTextNeverReadsPastTheEnd)
{
    // Texts cut at every byte of a file with all the constructs, then random bytes.
    const std::string full = "\xEF\xBB\xBF;c\n[a] t\r\nx = 1 ; n\r\ny=\"q\" r\nz='s\nk=\n[b\nw";
    // The bound is inclusive, so the last round parses the whole text and the first an empty one.
    // Every cut must still be accepted: ParseText answers true for damaged text and keeps what it
    // could read.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        IniFile ini("", false);
        EXPECT_TRUE(ini.ParseText(full.substr(0, cut).c_str()));
        QV_FREE(ini.GetText());
    }
    // A fixed start value makes the 500 texts the same on every run, so a failure can be repeated.
    uint32_t state = 99;
    const char alphabet[] = "[]=\"'#; \t\r\nab";
    for (int round = 0; round < 500; ++round) {
        std::string text;
        // The shift keeps the top five bits, giving lengths from 0 to 31.
        size_t length = (state = state * 1664525u + 1013904223u) >> 27;
        for (size_t i = 0; i < length; ++i) {
            state = state * 1664525u + 1013904223u;
            // The low bits of such a generator repeat after short cycles, so higher ones pick the
            // character. Subtracting 1 leaves out the array's terminator, which would otherwise
            // end the text early.
            text += alphabet[(state >> 16) % (sizeof alphabet - 1)];
        }
        IniFile ini("", false);
        EXPECT_TRUE(ini.ParseText(text.c_str())) << text;
    }
}

class IniFileOnDisk : public TemporaryFolderTest {};

TEST_F(IniFileOnDisk, ReadsAFileAndWritesItBackWhenChanged)
{
    ASSERT_TRUE(folder.Valid());
    const std::string path = folder.Path("options.ini");
    WriteFileBytes(path, "\xEF\xBB\xBF[first]\r\nx = 1\r\n[second]\r\ny=2\r\n");

    // With true as the second argument the file is read during construction, so values are
    // available at once and the object starts unchanged.
    IniFile ini(path.c_str(), true);
    EXPECT_EQ(ini.ReadInt("first", "x", 0), 1);
    EXPECT_STREQ(ini.GetFileName(), path.c_str());
    EXPECT_FALSE(ini.IsDirty());

    // Unchanged: GetText gives the text and leaves the file alone.
    EXPECT_EQ(Text(ini), "[second]\r\ny=\"2\"\r\n[first]\r\nx=\"1\"\r\n");
    // The written form has no signature, so finding it still in the file shows that GetText did
    // not rewrite an unchanged object.
    EXPECT_EQ(ReadFileBytes(path).substr(0, 3), "\xEF\xBB\xBF");

    ini.WriteString("first", "x", "5");
    // This call does the save, so the flag and the file may only be checked after it.
    const std::string text = Text(ini);
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_EQ(ReadFileBytes(path), text);  // no signature, no terminating zero
    EXPECT_EQ(text.substr(0, 1), "[");
}

TEST_F(IniFileOnDisk, MissingFileGivesAnEmptyObject)
{
    const std::string path = folder.Path("deeper/nested/new.ini");
    IniFile ini(path.c_str(), true);
    EXPECT_EQ(ini.GetSections(), nullptr);
    EXPECT_STREQ(ini.ReadString("s", "k", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadReal("s", "k", 1.5f), 1.5f);

    ini.WriteString("s", "k", "v");
    EXPECT_FALSE(std::filesystem::exists(path));  // written only by GetText
    QV_FREE(ini.GetText());
    EXPECT_EQ(ReadFileBytes(path), "[s]\r\nk=\"v\"\r\n");  // the folders were made
}

TEST_F(IniFileOnDisk, FlushCommandWritesAtOnce)
{
    const std::string path = folder.Path("flush.ini");
    IniFile ini(path.c_str(), true);
    ini.WriteString("s", "k", "v");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The command saves without GetText and leaves the flag clear, although other WriteString
    // calls set it.
    EXPECT_TRUE(ini.WriteString("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"));
    EXPECT_EQ(ReadFileBytes(path), "[s]\r\nk=\"v\"\r\n");
    EXPECT_FALSE(ini.IsDirty());
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

TEST_F(IniFileOnDisk, AFailedWriteIsLoggedAndStaysPending)
{
    // The folder on the path is a file, so the file cannot be made (also when run as root).
    WriteFileBytes(folder.Path("blocker"), "x");
    const std::string path = folder.Path("blocker/sub/a.ini");
    // Passing false skips the read, yet the path is still kept as the place to save to.
    IniFile ini(path.c_str(), false);
    ini.WriteString("s", "k", "v");
    {
        DebugConsoleCapture capture;
        // The caller gets the full text even when saving fails; the failure shows only in the log
        // and in the flag, which stays set.
        EXPECT_EQ(Text(ini), "[s]\r\nk=\"v\"\r\n");
        EXPECT_NE(capture.Text().find(path), std::string::npos) << capture.Text();
    }
    EXPECT_TRUE(ini.IsDirty());
}

TEST_F(IniFileOnDisk, ObjectsMadeFromTextAreNeverWritten)
{
    IniFile ini("", false);
    ini.ParseText("[s]\nk=v\n");
    ini.WriteString("s", "k", "w");
    // Capturing starts just before GetText, so an empty log shows that no save was tried and
    // reported as failed. The flag stays set because nothing was saved.
    DebugConsoleCapture capture;
    QV_FREE(ini.GetText());
    EXPECT_TRUE(ini.IsDirty());
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(IniFileOnDisk, ReadsTheSaveAreaFirstAndWritesOnlyThere)
{
    FakeSaveArea area(folder);
    WriteFileBytes(area.Bundle("game.ini"), "[s]\nfrom=bundle\n");
    WriteFileBytes(area.Bundle("both.ini"), "[s]\nfrom=bundle\n");
    WriteFileBytes(area.Save("both.ini"), "[s]\nfrom=save\n");
    {
        IniFile both("both.ini", true);
        EXPECT_STREQ(both.ReadString("s", "from", "?"), "save");
        IniFile game("game.ini", true);
        EXPECT_STREQ(game.ReadString("s", "from", "?"), "bundle");
        game.WriteString("s", "from", "changed");
        QV_FREE(game.GetText());
    }
    // both.ini is found in the save area, so the bundle is not asked for it. game.ini is missing
    // there and falls back to the bundle, but its change goes to the save area. The two objects
    // are already destroyed here, so the list also shows that destroying them wrote nothing more.
    EXPECT_EQ(area.Calls(), (std::vector<std::string>{"read save both.ini", "read save game.ini",
                                                      "read bundle game.ini", "write save game.ini"}));
    EXPECT_EQ(ReadFileBytes(area.Save("game.ini")), "[s]\r\nfrom=\"changed\"\r\n");
    EXPECT_EQ(ReadFileBytes(area.Bundle("game.ini")), "[s]\nfrom=bundle\n");
}
