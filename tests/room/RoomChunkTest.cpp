// The room record: the defaults of a new room, what a reset keeps, the room chunk read into
// rooms (caption, flags, physics block, lists and the code words rewritten in place), and
// damaged chunks that fail the load without reading past the data.
#include "RoomTestSupport.h"
#include "sprite/Background.h"

namespace {

// Writes small games from specs, runs the loaders on the built image and compares the rooms with
// the specs. A room chunk holds file offsets that lead from the chunk to a record, from the record
// to its lists and from a list to its entries, and the tests follow the same chain to find the
// bytes to check or damage. Full instance entries stay in the image, which the load then changes,
// so tests that look for stray writes keep a copy from before it. Loops over cases build or
// restore the image and call Room_Init before each load.
class RoomChunkTest : public RoomTest {};

// The word of a room record at its offset (the room's first word names the record).
uint32_t RecordWord(const RoomTest& t, int32_t room, int at)
{
    const size_t body = t.BodyOf("ROOM");
    // The chunk body is a room count and then one record offset per room, so the offset for room 2
    // is the word at body + 12. Record offsets count from the start of the image, so at is added
    // to one directly.
    return t.WordAt(t.WordAt(body + 4 + 4 * static_cast<size_t>(room)) + static_cast<size_t>(at));
}

}  // namespace

TEST_F(RoomChunkTest, ANewRoomHasTheDefaults)
{
    CRoom room;
    EXPECT_EQ(room.m_width, 640);
    EXPECT_EQ(room.m_height, 480);
    EXPECT_EQ(room.m_speed, 30);
    EXPECT_EQ(room.m_colour, 0xC0C0C0);
    EXPECT_TRUE(room.m_showColour);
    EXPECT_FALSE(room.m_persistent);
    EXPECT_FALSE(room.m_viewsEnabled);
    EXPECT_EQ(room.m_pSelf, &room);
    for (const CView* v : room.m_pViews) {
        EXPECT_EQ(v->viewWidth, 640.0f);
        EXPECT_EQ(v->viewHeight, 480.0f);
        EXPECT_EQ(v->portWidth, 640);
        EXPECT_EQ(v->portHeight, 480);
        EXPECT_EQ(v->hborder, 32);
        EXPECT_EQ(v->vborder, 32);
        EXPECT_EQ(v->hspeed, -1);
        EXPECT_EQ(v->vspeed, -1);
        EXPECT_EQ(v->object, -1);
        EXPECT_EQ(v->surface, -1);
    }
    for (const CRoomBackground* b : room.m_pBackgrounds) {
        EXPECT_FALSE(b->visible);
        EXPECT_EQ(b->index, -1);
        EXPECT_EQ(b->blend, 0xFFFFFF);
    }
    // A reset keeps each view's target surface.
    room.m_pViews[3]->surface = 7;
    // These two are moved off their defaults so that a SetDefaults that did nothing would fail
    // below; 7 differs from a new view's -1, so a surface that was reset would show too.
    room.m_pViews[3]->viewX = 99.0f;
    room.m_width = 10;
    room.SetDefaults();
    EXPECT_EQ(room.m_pViews[3]->surface, 7);
    EXPECT_EQ(room.m_pViews[3]->viewX, 0.0f);
    EXPECT_EQ(room.m_width, 640);
}

TEST_F(RoomChunkTest, RecordsAreReadIntoRooms)
{
    RoomSpec first{.name = "rm_first", .caption = "Hello", .width = 320, .height = 200, .speed = 45, .persistent = true, .colour = 0x123456,
                   .showColour = false, .flags = 0x1 | 0x2, .physics = true, .gravityX = -3.7f, .gravityY = 9.8f, .pixelsToMetres = 0.25f};
    first.views[2] = {.visible = true, .viewX = 10, .viewY = 20, .viewWidth = 300, .viewHeight = 150, .portX = 1, .portY = 2, .portWidth = 600,
                      .portHeight = 300, .hborder = 5, .vborder = 6, .hspeed = 7, .vspeed = 8, .object = 3};
    first.backgrounds[1] = {.visible = true, .foreground = true, .index = 4, .x = 11, .y = 12, .tileHorizontally = false, .hspeed = 2, .vspeed = -1};
    // Further entries than the room has slots for are left out.
    first.views.resize(10, RoomViewSpec{.visible = true});
    first.backgrounds.resize(9, RoomBackgroundSpec{.visible = true});
    RoomSpec second{.name = "rm_second", .flags = 0x4};
    // The empty middle entry leaves a gap: index 1 counts in Room_Count but not in
    // Room_CountExisting, and the second spec keeps index 2.
    ASSERT_TRUE(Load({}, {first, std::nullopt, second}));

    EXPECT_EQ(Room_Count(), 3);
    EXPECT_EQ(Room_CountExisting(), 2);
    const CRoom* a = Room_Find(0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->m_pName, "rm_first");
    EXPECT_STREQ(a->m_pCaption, "Hello");
    EXPECT_EQ(a->m_width, 320);
    EXPECT_EQ(a->m_height, 200);
    EXPECT_EQ(a->m_speed, 45);
    EXPECT_TRUE(a->m_persistent);
    EXPECT_EQ(a->m_colour, 0x123456);
    EXPECT_FALSE(a->m_showColour);
    EXPECT_TRUE(a->m_viewsEnabled);
    EXPECT_TRUE(a->m_clearToWindowColour);
    EXPECT_TRUE(a->m_clearDisplay);
    // The gravity words are truncated toward zero.
    EXPECT_TRUE(a->m_physicsWorldEnabled);
    // Truncation shows in both signs: -3.7 gives -3 where rounding down would give -4, and 9.8
    // gives 9 where rounding to nearest would give 10. The pixel scale keeps its fraction.
    EXPECT_EQ(a->m_gravityX, -3);
    EXPECT_EQ(a->m_gravityY, 9);
    EXPECT_EQ(a->m_pixelsToMetres, 0.25f);
    const CView& v = *a->m_pViews[2];
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.viewX, 10.0f);
    EXPECT_EQ(v.viewHeight, 150.0f);
    EXPECT_EQ(v.portWidth, 600);
    EXPECT_EQ(v.hborder, 5);
    EXPECT_EQ(v.vspeed, 8);
    EXPECT_EQ(v.object, 3);
    // In layer mode each view looks through a camera made from it.
    const CCamera* camera = CCameraManager::GetCamera(v.camera);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetX(), 10.0f);
    EXPECT_EQ(camera->GetHeight(), 150.0f);
    EXPECT_EQ(camera->m_target, 3);
    const CRoomBackground& b = *a->m_pBackgrounds[1];
    EXPECT_TRUE(b.visible);
    EXPECT_TRUE(b.foreground);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(b.x, 11.0f);
    EXPECT_FALSE(b.tileHorizontally);
    EXPECT_TRUE(b.tileVertically);
    EXPECT_EQ(b.hspeed, 2.0f);
    EXPECT_EQ(b.vspeed, -1.0f);

    EXPECT_EQ(Room_Find(1), nullptr);
    const CRoom* c = Room_Find(2);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->m_pCaption, nullptr) << "a zero caption offset gives no caption";
    EXPECT_FALSE(c->m_clearDisplay) << "flag bit 2: the display is not cleared";
    EXPECT_FALSE(c->m_viewsEnabled);
    // A room without instances has no entry list, and its record's instance-list word reads 0.
    EXPECT_EQ(c->m_pInstanceRecords, nullptr);
    EXPECT_EQ(RecordWord(*this, 2, 48), 0u);
}

TEST_F(RoomChunkTest, InstanceCodeWordsBecomeSlotsOfTheCodeTable)
{
    const int32_t create = TraceCode("code.create");
    const int32_t pre = TraceCode("code.pre");
    RoomSpec room;
    // Each instance has just one of the two codes, on opposite sides, so a load that swapped the
    // creation and pre-create words would fail for both.
    room.instances = {{.id = 100001, .creationCode = create, .preCreateCode = -1}, {.id = 100002, .creationCode = -1, .preCreateCode = pre}};
    ASSERT_TRUE(Load({ObjectSpec{.name = "o"}}, {room}));
    const RoomRecordList* list = Room_Find(0)->m_pInstanceRecords;
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count, 2);
    for (int k = 0; k < 2; ++k) {
        const RoomInstanceRecord r = Room_ReadInstanceRecord(list->records[k]);
        // The words in the loaded data itself now hold slots of the code table.
        EXPECT_EQ(list->records[k], image.data() + WordAt(WordAt(WordAt(BodyOf("ROOM") + 4) + 48) + 4 + 4 * k));
        const int32_t createCode = k == 0 ? create : -1, preCode = k == 0 ? -1 : pre;
        // The slot need not equal the code entry's number, so only whether it holds code is
        // checked: entry -1 must give a slot for which Code_Get returns null.
        EXPECT_EQ(Code_Get(r.creationCode) != nullptr, createCode >= 0) << k;
        EXPECT_EQ(Code_Get(r.preCreateCode) != nullptr, preCode >= 0) << k;
    }
}

TEST_F(RoomChunkTest, WithoutACodeChunkNoRoomOrInstanceHasCode)
{
    // Code 0 names the first entry in a game with a code chunk. Here no code is added to the
    // builder, so the same word has to end up without code.
    RoomSpec room{.creationCode = 0};
    room.instances = {{.id = 100001, .creationCode = 0, .preCreateCode = 0}};
    game.Header({.bytecodeVersion = 17});
    game.Objects({ObjectSpec{.name = "o"}});
    game.Rooms({room});
    image = game.Build();
    const int64_t size = static_cast<int64_t>(image.size());
    ASSERT_TRUE(Object_LoadAll(image.data() + BodyOf("OBJT"), static_cast<int64_t>(SizeOf("OBJT")), image.data(), size));
    ASSERT_TRUE(Room_LoadChunk(image.data() + BodyOf("ROOM"), static_cast<int64_t>(SizeOf("ROOM")), image.data(), size));
    const CRoom* r = Room_Find(0);
    EXPECT_EQ(r->m_pCreationCode, nullptr);
    EXPECT_EQ(r->m_pCreationCodeText, nullptr);
    const RoomInstanceRecord e = Room_ReadInstanceRecord(r->m_pInstanceRecords->records[0]);
    EXPECT_GE(e.creationCode, 0) << "an empty slot of the code table";
    EXPECT_EQ(Code_Get(e.creationCode), nullptr);
    EXPECT_EQ(Code_Get(e.preCreateCode), nullptr);
}

TEST_F(RoomChunkTest, DamagedChunksFailTheLoad)
{
    RoomSpec room;
    room.instances = {{.id = 100001}};
    room.tiles = {{}};
    game.Header({.bytecodeVersion = 17});
    game.Objects({ObjectSpec{.name = "o"}});
    game.Rooms({room});
    const std::vector<uint8_t> good = game.Build();
    image = good;
    const size_t body = BodyOf("ROOM");
    const uint32_t record = WordAt(body + 4);
    // A case overwrites the one word at file offset at. The record's words at 40, 44, 48 and 52
    // lead to the backgrounds, views, instances and tiles. The values probe the edges of the
    // checks: 0x10000000 rooms would need 1 GiB of offsets, a record at size - 20 starts inside
    // the data but cannot end there, and 0xFFFFFFF0 wraps to a small number if 16 or more is added
    // in 32 bits.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"a room count the chunk cannot hold", body, 0x10000000u},
        {"a record offset past the data", body + 4, static_cast<uint32_t>(good.size())},
        {"a record that runs past the data", body + 4, static_cast<uint32_t>(good.size() - 20)},
        {"a name offset past the data", record, 0xFFFFFFF0u},
        {"a view list offset past the data", record + 44, static_cast<uint32_t>(good.size() + 4)},
        {"an instance list whose count runs past the data", WordAt(record + 48), 0x7FFFFFFFu},
        {"an instance entry past the data", WordAt(record + 48) + 4, static_cast<uint32_t>(good.size() - 8)},
        {"a tile entry offset of 0", WordAt(record + 52) + 4, 0u},
        {"a background entry past the data", WordAt(record + 40) + 4, static_cast<uint32_t>(good.size() - 4)},
    };
    for (const Case& c : cases) {
        // Each case starts from the good bytes, so damage does not add up, and code words that an
        // earlier load may have rewritten in the image are restored.
        image = good;
        PutWord(c.at, c.value);
        Room_Init();
        const int64_t size = static_cast<int64_t>(image.size());
        EXPECT_FALSE(Room_LoadChunk(image.data() + body, static_cast<int64_t>(SizeOf("ROOM")), image.data(), size)) << c.what;
    }
    image = good;
    Room_Init();
    // The undamaged image must still load after the failures, which shows that the cases fail
    // through their damage and that a failed load leaves nothing behind that blocks the next one.
    EXPECT_TRUE(Room_LoadChunk(image.data() + body, static_cast<int64_t>(SizeOf("ROOM")), image.data(), static_cast<int64_t>(image.size())));
}

TEST_F(RoomChunkTest, OlderLayoutsAndVersionsReadTheirOwnFields)
{
    // The physics block is expected by bytecode version and not by layout: both layouts have it
    // read in version 17 and neither in version 5.
    struct Case {
        uint8_t version;
        int16_t layout;
        bool physicsRead;
    } cases[] = {{17, 1, true}, {17, 2, true}, {5, 1, false}, {5, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.layout));
        game = GameDataBuilder{};
        Code_Variable_SetBytecodeVersion(c.version);
        game.Header({.bytecodeVersion = c.version});
        RoomSpec room{.name = "r", .width = 100, .layout = c.layout, .physics = true, .gravityY = 4.5f};
        room.instances = {{.id = 100009}};
        game.Objects({ObjectSpec{.name = "o"}});
        game.Rooms({room});
        image = game.Build();
        Room_Init();
        const int64_t size = static_cast<int64_t>(image.size());
        ASSERT_TRUE(Room_LoadChunk(image.data() + BodyOf("ROOM"), static_cast<int64_t>(SizeOf("ROOM")), image.data(), size));
        const CRoom* r = Room_Find(0);
        EXPECT_EQ(r->m_width, 100);
        EXPECT_EQ(r->m_physicsWorldEnabled, c.physicsRead);
        // 4.5 is cut to 4 where the block is read. In version 5 the spec still turns physics on,
        // yet the room has to keep gravity 0.
        EXPECT_EQ(r->m_gravityY, c.physicsRead ? 4 : 0);
        ASSERT_NE(r->m_pInstanceRecords, nullptr);
        EXPECT_EQ(Room_ReadInstanceRecord(r->m_pInstanceRecords->records[0]).id, 100009);
    }
}

namespace {

// Three instance entries whose every field differs; the first and last run code.
std::vector<RoomInstanceSpec> DistinctEntries(int32_t create, int32_t pre)
{
    // The last entry uses the two codes the other way round from the first, so swapped code words
    // show. The middle one has negative numbers and names no code, and the colours with the top
    // bit set check that all 32 bits are kept.
    return {{.x = 16, .y = 32, .object = 0, .id = 100001, .creationCode = create, .xscale = 2.0f, .yscale = 3.0f, .imageSpeed = 0.5f,
             .imageIndex = 4, .colour = 0x80112233u, .angle = 90.0f, .preCreateCode = pre},
            {.x = -5, .y = 7, .object = 1, .id = 100002, .xscale = -1.5f, .yscale = 0.25f, .imageSpeed = 0.0f, .imageIndex = 1,
             .colour = 0xFF445566u, .angle = 45.0f},
            {.x = 100, .y = 200, .object = 0, .id = 100003, .creationCode = pre, .imageSpeed = 2.0f, .imageIndex = 7, .colour = 0x00FFFFFFu,
             .angle = -30.0f, .preCreateCode = create}};
}

// The code entry a slot of the code table runs, -1 for an empty slot.
int32_t EntryOfSlot(int32_t slot)
{
    const CCode* code = Code_Get(slot);
    return code != nullptr ? code->m_index : -1;
}

// The first offset at which the two images differ, or -1.
long FirstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Images of different sizes count as different from the first byte, so -1 means equal in both
    // size and content.
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return static_cast<long>(i);
    return -1;
}

// The offsets of the entries in an instance list.
void PutEntryOffsets(RoomTest& t, size_t list, const std::vector<size_t>& entries)
{
    for (size_t k = 0; k < entries.size(); ++k) t.PutWord(list + 4 + 4 * k, static_cast<uint32_t>(entries[k]));
}

}  // namespace

// Entries of 48 bytes are read where they lie and their two code words rewritten there; the
// shorter entries of older files are copied into full records, the fields they lack at their
// defaults, and the data itself is left as it was. The size comes from the entries' offsets
// (for one entry from the tile list's), not from the version.
TEST_F(RoomChunkTest, InstanceEntriesOfEachSizeBecomeFullRecords)
{
    // entrySize tells the builder what to write, size is what the load has to find. The last two
    // cases set them against the version, so a reader that went by the version would fail.
    struct Case {
        const char* what;
        uint8_t version;
        int32_t entrySize;  // 0: what the version's files hold
        size_t size;
    } cases[] = {
        {"version 17", 17, 0, 48},
        {"version 16", 16, 0, 40},
        {"version 15", 15, 0, 36},
        {"40 bytes in a version-17 file", 17, 40, 40},
        {"48 bytes in a version-15 file", 15, 48, 48},
    };
    for (const Case& c : cases) {
        // With three entries the size is the distance between their offsets, such as 48 from first
        // to first + 48. A single entry has no neighbour to measure against, so the tile list's
        // offset marks its end.
        for (size_t count : {size_t{1}, size_t{3}}) {
            SCOPED_TRACE(std::string(c.what) + ", entries: " + std::to_string(count));
            game = GameDataBuilder{};
            Room_Init();
            Code_Variable_SetBytecodeVersion(c.version);
            game.Header({.bytecodeVersion = c.version});
            const int32_t create = TraceCode("create"), pre = TraceCode("pre");
            RoomSpec room{.layout = c.version >= 17 ? int16_t{3} : int16_t{1}, .instanceEntrySize = c.entrySize};
            std::vector<RoomInstanceSpec> specs = DistinctEntries(create, pre);
            specs.resize(count);
            room.instances = specs;
            room.tiles = {{.x = 8, .y = 9, .id = 10000005}};
            game.Rooms({room});
            image = game.Build();
            const std::vector<uint8_t> built = image;
            ASSERT_TRUE(LoadImage());

            const size_t list = RecordWord(*this, 0, 48), first = WordAt(list + 4);
            const RoomRecordList* records = Room_Find(0)->m_pInstanceRecords;
            ASSERT_NE(records, nullptr);
            ASSERT_EQ(records->count, static_cast<int64_t>(count));
            // expected starts as the image before the load. For 48-byte entries the loop copies in
            // the loaded values of the two code words, at + 16 and at + 44; for shorter ones
            // nothing is copied in, so there the comparison below demands an unchanged image.
            std::vector<uint8_t> expected = built;
            for (size_t k = 0; k < count; ++k) {
                const size_t at = WordAt(list + 4 + 4 * k);
                ASSERT_EQ(at, first + c.size * k) << "the builder writes entries of the size";
                const RoomInstanceSpec& e = specs[k];
                const RoomInstanceRecord r = Room_ReadInstanceRecord(records->records[k]);
                EXPECT_EQ(r.x, e.x) << k;
                EXPECT_EQ(r.y, e.y) << k;
                EXPECT_EQ(r.objectIndex, e.object) << k;
                EXPECT_EQ(r.id, e.id) << k;
                EXPECT_EQ(r.xscale, e.xscale) << k;
                EXPECT_EQ(r.yscale, e.yscale) << k;
                EXPECT_EQ(r.colour, e.colour) << k;
                EXPECT_EQ(r.angle, e.angle) << k;
                // Image speed and image index exist only in 48-byte entries; the shorter ones get
                // speed 1 and index 0. The pre-create word is missing only at 36 bytes, where the
                // slot must be an empty one.
                EXPECT_EQ(r.imageSpeed, c.size == 48 ? e.imageSpeed : 1.0f) << k;
                EXPECT_EQ(r.imageIndex, c.size == 48 ? e.imageIndex : 0) << k;
                EXPECT_EQ(EntryOfSlot(r.creationCode), e.creationCode) << k;
                EXPECT_EQ(EntryOfSlot(r.preCreateCode), c.size >= 40 ? e.preCreateCode : -1) << k;
                // A full entry's record is the image's own bytes; a shorter one must point
                // elsewhere, to its copy.
                EXPECT_EQ(records->records[k] == image.data() + at, c.size == 48) << k;
                // What the load may change in the data: the code words of full entries.
                if (c.size == 48)
                    for (size_t word : {at + 16, at + 44}) std::copy_n(image.begin() + static_cast<long>(word), 4, expected.begin() + static_cast<long>(word));
            }
            EXPECT_EQ(FirstDifference(image, expected), -1);
            // The tile list right after the entries is read as written.
            ASSERT_EQ(Room_Find(0)->m_tileCount, 1);
            EXPECT_EQ(Image_WordAt(image, static_cast<size_t>(Room_Find(0)->m_pTileRecords->records[0] - image.data())), 8u);
        }
    }
}

// Entries whose offsets give no size of the three, overlap, run backwards, lie unevenly, sit on
// their own list or on the tile list, or run past the chunk fail the room before anything of
// the data is written.
TEST_F(RoomChunkTest, InstanceEntriesOfNoKnownSizeOrPlaceFailTheRoomWithoutAWrite)
{
    // Where the damage goes: the room record, its instance list, the first entry, the chunk end.
    struct Places {
        size_t record, list, first, chunkEnd;
    };
    using Damage = void (*)(RoomTest&, const Places&);
    // A null damage leaves the built image as it is, because the entry size alone has to fail. The
    // lambdas capture nothing, as a plain function pointer requires, and get their offsets through
    // Places. Some offsets are well spaced and wrong only in place: those ending at chunkEnd - 24
    // are an even 48 bytes apart, but the last entry would run 24 bytes past the end. A tile list
    // at first + 56 lies 8 bytes into the second entry.
    struct Case {
        const char* what;
        int32_t entrySize;
        size_t count;
        Damage damage;
    } cases[] = {
        {"entries of 44 bytes", 44, 3, nullptr},
        {"entries of 32 bytes", 32, 3, nullptr},
        {"entries of 52 bytes", 52, 3, nullptr},
        {"one entry of 44 bytes", 44, 1, nullptr},
        {"one entry of 56 bytes", 56, 1, nullptr},
        {"one entry with no list after it", 48, 1, [](RoomTest& t, const Places& p) { t.PutWord(p.record + 52, 0); }},
        {"overlapping entries", 48, 3, [](RoomTest& t, const Places& p) { PutEntryOffsets(t, p.list, {p.first, p.first + 20, p.first + 40}); }},
        {"entries running backwards", 48, 3, [](RoomTest& t, const Places& p) { PutEntryOffsets(t, p.list, {p.first + 96, p.first + 48, p.first}); }},
        {"entries out of order", 48, 3, [](RoomTest& t, const Places& p) { PutEntryOffsets(t, p.list, {p.first + 48, p.first, p.first + 96}); }},
        {"entries at uneven distances", 48, 3, [](RoomTest& t, const Places& p) { PutEntryOffsets(t, p.list, {p.first, p.first + 48, p.first + 100}); }},
        {"one entry three times", 48, 3, [](RoomTest& t, const Places& p) { PutEntryOffsets(t, p.list, {p.first, p.first, p.first}); }},
        {"entries over their own list", 48, 3, [](RoomTest& t, const Places& p) { PutEntryOffsets(t, p.list, {p.list, p.list + 48, p.list + 96}); }},
        {"entries past the chunk's end", 48, 3,
         [](RoomTest& t, const Places& p) { PutEntryOffsets(t, p.list, {p.chunkEnd - 120, p.chunkEnd - 72, p.chunkEnd - 24}); }},
        {"short entries past the chunk's end", 36, 3,
         [](RoomTest& t, const Places& p) { PutEntryOffsets(t, p.list, {p.chunkEnd - 36, p.chunkEnd, p.chunkEnd + 36}); }},
        {"the tile list inside the entries", 48, 3, [](RoomTest& t, const Places& p) { t.PutWord(p.record + 52, static_cast<uint32_t>(p.first + 56)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game = GameDataBuilder{};
        Room_Init();
        game.Header({.bytecodeVersion = 17});
        RoomSpec room{.layout = 1, .instanceEntrySize = c.entrySize};
        room.instances = DistinctEntries(-1, -1);
        room.instances.resize(c.count);
        game.Rooms({room});
        // A chunk after the rooms, which a write past the entries would reach.
        game.AddRaw("DAFL", std::vector<uint8_t>(64, 0xAB));
        image = game.Build();
        const size_t record = WordAt(BodyOf("ROOM") + 4);
        const size_t list = WordAt(record + 48);
        // The places are worked out before the damage, since it can overwrite the very words they
        // are read from.
        const Places places{record, list, WordAt(list + 4), BodyOf("ROOM") + SizeOf("ROOM")};
        if (c.damage != nullptr) c.damage(*this, places);
        // The copy is taken after the damage, so a difference found after the load was written by
        // the load.
        const std::vector<uint8_t> damaged = image;
        // The game has no object chunk, so LoadImage can only fail in the room reader.
        EXPECT_FALSE(LoadImage());
        EXPECT_EQ(FirstDifference(image, damaged), -1);
    }
}

TEST_F(RoomChunkTest, AStretchedBackgroundIsScaledToCoverTheRoom)
{
    // A 40 x 25 background read before the rooms, as the chunk walk reads them.
    game.Header({.bytecodeVersion = 17});
    game.TexturePages({{.width = 40, .height = 25, .cropWidth = 40, .cropHeight = 25, .originalWidth = 40, .originalHeight = 25}});
    game.Backgrounds({BackgroundSpec{.name = "bg_sky", .pageEntry = 0}});
    RoomSpec room{.name = "rm", .width = 320, .height = 200};
    // Slot 0 is stretched: 320 / 40 = 8 across and 200 / 25 = 8 down. Slot 1 shows the same
    // background without the stretch flag, and slot 2 names one that does not exist, so both keep
    // scale 1.
    room.backgrounds[0] = {.visible = true, .index = 0, .stretch = true};
    room.backgrounds[1] = {.visible = true, .index = 0};
    room.backgrounds[2] = {.visible = true, .index = 5, .stretch = true};  // no such background
    game.Objects({});
    game.Rooms({room});
    image = game.Build();
    // The background's size has to be known when the room is read, since the scale is worked out
    // during the room load.
    ASSERT_TRUE(Background_Load(image.data() + BodyOf("BGND"), static_cast<int64_t>(SizeOf("BGND")), image.data(),
                                static_cast<int64_t>(image.size())));
    ASSERT_TRUE(LoadImage());
    const CRoom* r = Room_Find(0);
    ASSERT_NE(r, nullptr);
    struct Expected {
        float xscale, yscale;
    } expected[] = {{8.0f, 8.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r->m_pBackgrounds[i]->xscale, expected[i].xscale);
        EXPECT_EQ(r->m_pBackgrounds[i]->yscale, expected[i].yscale);
    }
    // TearDown does not call this, so the backgrounds are freed here.
    Background_FreeAll();
}
