// The test-game builder: writes game data files (and the debug-information file beside them)
// the way the authoring tool lays them out, so every game-level test makes its game here and
// no binary game file is checked in.
//
// A file is a container of chunks in the order they were added. Each chunk is written by a
// ChunkWriter, which appends little-endian values and references whose file offsets are only
// known once the file is laid out: string references (the text goes into the string table,
// "STRG"), offsets of places inside the same chunk and offsets into another chunk. One writer
// function per chunk kind fills a chunk from a plain description; a test that needs a form the
// writers do not offer adds raw chunks, reorders them, pads them or breaks the form size.
//
//   GameDataBuilder game;
//   game.Header({.bytecodeVersion = 17, .displayName = "Demo", .roomOrder = {0}});
//   game.Options({});
//   int code = game.Code({.name = "qvl_Script_a", .bytecode = Asm("...", names)});
//   game.Functions({{"show_debug_message", game.CallsTo(names.FindFunction("show_debug_message"))}});
//   std::vector<uint8_t> bytes = game.Build();
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ChunkWriter {
public:
    // Each answers the offset in the chunk's body at which the value was written.
    size_t U8(uint8_t v);
    size_t U16(uint16_t v);
    size_t U32(uint32_t v);
    size_t I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    size_t U64(uint64_t v);
    size_t F32(float v);
    size_t Bytes(const void* data, size_t size);
    size_t Bytes(const std::vector<uint8_t>& data) { return Bytes(data.data(), data.size()); }
    size_t Zeros(size_t count);
    // Zero bytes up to a multiple of the alignment.
    void Align(size_t alignment);
    // A string reference to the text (entered in the string table).
    size_t String(const std::string& text);
    // A string reference, or 0 when there is none.
    size_t String(const std::optional<std::string>& text) { return text ? String(*text) : U32(0); }
    // The file offset of a place in this chunk's body.
    size_t Local(size_t bodyOffset);
    // The file offset of a place in the body of the first chunk with the tag.
    size_t Into(const std::string& tag, size_t bodyOffset);
    // Overwrite a word already written (dropping any reference that was to be written there).
    void Set32(size_t at, uint32_t v);
    void SetString(size_t at, const std::string& text);
    void SetLocal(size_t at, size_t bodyOffset);
    void SetInto(size_t at, const std::string& tag, size_t bodyOffset);
    size_t Size() const { return bytes.size(); }

    std::vector<uint8_t> bytes{};

    struct Ref {
        size_t at;
        enum Kind { kString, kLocal, kChunk } kind;
        std::string text{};  // kString: the text; kChunk: the tag
        size_t offset;     // kLocal, kChunk: offset in the body
    };
    std::vector<Ref> refs{};
};

// The container shared by the game data file and the debug-information file.
class ContainerBuilder {
public:
    ChunkWriter& Add(const std::string& tag);
    // A chunk with the given body bytes as they are (no references).
    void AddRaw(const std::string& tag, const std::vector<uint8_t>& body);
    ChunkWriter* Find(const std::string& tag);
    // Moves the chunks with these tags to the front, in this order; the rest keep theirs.
    void Order(const std::vector<std::string>& tags);
    // The texts the string table starts with, in order (the assembler's string table, so that
    // push.s indices name the same texts).
    void SeedStrings(const std::vector<std::string>& texts);

    // Laid out: the form header, then each chunk with its body padded to the alignment. The
    // string table is written as a "STRG" chunk: where one was added with Add("STRG") (left
    // empty), else at the end when any string is referred to.
    std::vector<uint8_t> Build();
    // Writes the built bytes to a file.
    void Write(const std::string& path);

    uint32_t alignment = 4;
    int64_t formSizeDelta = 0;  // added to the correct form size (a damaged file)

    virtual ~ContainerBuilder() = default;

protected:
    struct Entry {
        std::string tag{};
        ChunkWriter writer;
    };
    // Writes what was left for the end (the code chunk) before the layout.
    virtual void Complete() {}

    std::vector<Entry> m_chunks{};
    std::vector<std::string> m_seedStrings{};
};

// ---- descriptions of the chunks ----

struct HeaderSpec {
    std::string tag = "GEN8";
    bool debuggerDisabled = false;
    uint8_t bytecodeVersion = 17;
    std::optional<std::string> configName{};  // none: word 2 is 0
    std::string displayName = "Test Game";
    int32_t lastInstanceId = 100000;
    int32_t lastTileId = 10000000;
    int32_t gameId = 4242;
    int32_t majorVersion = 2;
    int32_t windowWidth = 640;
    int32_t windowHeight = 360;
    uint32_t infoFlags = 0x2;
    uint64_t featureFlags = 0;
    uint32_t steamAppId = 0;
    int32_t debuggerPort = 6502;
    std::optional<std::string> caption{};
    std::vector<int32_t> roomOrder{};
    float gameSpeed = 60.0f;  // written from version 14 on
};

// The options chunk; every value has its name in both layouts.
struct OptionsSpec {
    bool newLayout = true;
    int32_t layoutVersion = 2;  // new layout only
    bool fullscreen = false;
    bool interpolate = false;
    bool audioGroups = false;
    bool borderless = false;
    bool showCursor = true;
    int32_t scale = 100;
    bool sizeable = false;
    bool stayOnTop = false;
    uint32_t windowColour = 0x000000;
    bool changeDisplayMode = false;
    int32_t colourDepthCode = 0;
    int32_t resolutionCode = 0;
    int32_t refreshRateCode = 0;
    bool noButtons = false;
    int32_t synchronisation = 0;
    bool altEnterFullscreen = true;
    bool keyOptions[5] = {true, true, true, true, true};
    int32_t priority = 0;
    bool freezeWhileInactive = false;
    bool progressBar = false;
    bool imageOption1 = false;
    int32_t alpha = 1;
    bool imageOption2 = false;
    bool furtherOption = false;
    bool abortOnError = false;
    bool missingVariablesReadAsError = false;
    bool furtherOptionV5 = false;
    bool sandboxOff = false;  // new layout only
    std::vector<std::pair<std::string, std::string>> constants{};
};

struct CodeSpec {
    std::string name{};
    std::vector<uint8_t> bytecode{};
    uint16_t localsCount = 0;
    uint16_t argumentCount = 0;
    // A child entry shares the bytecode of an earlier entry and starts at this offset in it.
    int32_t parent = -1;
    uint32_t parentOffset = 0;
};

// A place in the bytecode: the code's index and the byte offset of the instruction.
struct CodePlace {
    int32_t code{};
    uint32_t offset{};
};

struct FunctionSpec {
    std::string name{};
    std::vector<CodePlace> places{};  // chain order
};

struct VariableSpec {
    std::string name{};
    int32_t kind = -1;   // access kind (new format)
    int32_t index = 0;   // variable index (new format)
    std::vector<CodePlace> places{};
};

struct CodeLocalsSpec {
    std::string codeName{};
    std::vector<std::pair<uint32_t, std::string>> locals{};  // index, name
};

struct VariableCounts {
    uint32_t globals = 0;
    uint32_t instances = 0;
    uint32_t locals = 0;
};

struct ScriptSpec {
    std::string name{};
    uint32_t codeIndex = 0;  // 0xFFFFFFFF: no code; bit 31 marks a constructor
};

struct TagsSpec {
    uint32_t version = 1;
    std::vector<std::string> names{};
    struct Asset {
        int32_t key{};
        std::vector<std::string> tags{};
    };
    std::vector<Asset> assets{};
};

struct LanguagesSpec {
    std::vector<std::string> entryIds{};
    struct Language {
        std::string name{};
        std::string region{};
        std::vector<std::string> texts{};
    };
    std::vector<Language> languages{};
    // Written as the counts when set (a chunk whose counts lie).
    std::optional<uint32_t> languageCount{};
    std::optional<uint32_t> entryCount{};
};

// A texture page entry (22 bytes): source rectangle, offsets, sizes and its texture page.
struct TexturePageSpec {
    uint16_t x = 0, y = 0, width = 1, height = 1;
    uint16_t xOffset = 0, yOffset = 0, cropWidth = 1, cropHeight = 1;
    uint16_t originalWidth = 1, originalHeight = 1;
    int16_t page = 0;
};

struct TextureSpec {
    uint32_t flags = 0;
    uint32_t extra = 0;  // newer format only
    std::vector<uint8_t> data{};
};

// An animation curve of "ACRV" (and embedded in tracks and keys, where its name is not
// written): named channels of a curve type, iterations and points.
struct CurveChannelSpec {
    std::optional<std::string> name{};
    int32_t type = 0;  // 0 linear, 1 Catmull-Rom, 2 Bezier
    int32_t iterations = 16;
    struct Point {
        float x = 0.0f, value = 0.0f, inX = 0.0f, inY = 0.0f, outX = 0.0f, outY = 0.0f;
    };
    std::vector<Point> points{};
};
struct CurveSpec {
    std::optional<std::string> name{};
    std::vector<CurveChannelSpec> channels{};
};

// One channel record of a keyframe of "SEQN": the channel number, then (message keys) the
// counted texts, (string and moment keys) the text, the words of the track type's record, and
// an embedded curve record after it (real and colour keys whose flag word is non-zero).
struct SequenceKeySpec {
    int32_t channel = 0;
    std::vector<std::optional<std::string>> messages{};
    std::optional<std::string> text{};
    std::vector<uint32_t> words{};
    std::optional<CurveSpec> curve{};
};
// A key of numbers (graphic, audio, bool, sequence, sprite-frames and instance tracks).
SequenceKeySpec IntKey(int32_t channel, const std::vector<int32_t>& values);
// A real or colour key: the value, the embedded-curve flag (set when a curve is given) and the
// curve index.
SequenceKeySpec RealKey(int32_t channel, float value, int32_t curveIndex = -1, std::optional<CurveSpec> curve = {});
SequenceKeySpec ColourKey(int32_t channel, uint32_t colour, int32_t curveIndex = -1, std::optional<CurveSpec> curve = {});

struct SequenceKeyframeSpec {
    float key = 0.0f;
    float length = 1.0f;
    bool stretch = false;
    bool disabled = false;
    std::vector<SequenceKeySpec> channels{};
};

// A track record: the stored type name carries two leading characters before the type name.
struct SequenceTrackSpec {
    std::string type = "GraphicTrack";
    std::string prefix = "QV";
    std::optional<std::string> name{};
    int32_t builtinParameter = 0;
    int32_t traits = 0;
    bool creationTrack = false;
    struct Tag {
        int32_t type = 0;
        int32_t linkedTrack = -1;  // type 0
    };
    std::vector<Tag> tags{};
    // Owned resources: a curve is written as "QVAnimCurve" and its record; none as another name.
    std::vector<std::optional<CurveSpec>> resources{};
    std::vector<SequenceTrackSpec> subTracks{};
    int32_t interpolation = 0;  // real and colour tracks
    std::vector<SequenceKeyframeSpec> keyframes{};
    // The key block is written for the keyed types; this forces it on or off.
    std::optional<bool> keyBlock{};
};

struct SequenceSpec {
    std::optional<std::string> name{};
    int32_t loopMode = 0;
    float playbackSpeed = 30.0f;
    int32_t speedType = 0;
    float length = 60.0f;
    int32_t originX = 0, originY = 0;
    float volume = 1.0f;
    std::vector<SequenceKeyframeSpec> messages{};
    std::vector<SequenceTrackSpec> tracks{};
    std::vector<std::pair<int32_t, std::optional<std::string>>> bindings{};
    std::vector<SequenceKeyframeSpec> moments{};
};

// A sprite record of "SPRT". version -1 writes the plain form (word 14 the frame count);
// 1 to 3 the extended form of that record version with its kind. Frames name texture page
// entries of "TPAG" by index (-1: none; kBadOffset: an offset outside the file).
struct SpriteSpec {
    static constexpr int32_t kBadOffset = -2;
    std::string name = "spr";
    int32_t width = 1, height = 1;
    int32_t bboxLeft = 0, bboxRight = 0, bboxBottom = 0, bboxTop = 0;
    bool transparent = true, smooth = false, preload = true;
    int32_t bboxMode = 0;
    int32_t collisionKind = 0;  // 1 precise, 2 rotated rectangle
    int32_t xOrigin = 0, yOrigin = 0;
    int32_t version = -1;
    int32_t kind = 0;
    float playbackSpeed = 30.0f;  // extended form in layer mode
    int32_t playbackSpeedType = 0;
    // Extended form in layer mode, version 2 and up: the bytes of an embedded sequence record
    // (written in the chunk, its offset at word 19), or none (offset 0).
    std::vector<uint8_t> sequence{};
    bool versionThreeBlock = false;  // version 3: a 40-byte block at word 20's offset
    std::vector<int32_t> frames{};
    // Packed masks: height rows of (width + 7) / 8 bytes each, padded with zeros to 4 bytes.
    std::vector<std::vector<uint8_t>> masks{};
    // Damaged counts written in place of the real ones.
    std::optional<int32_t> frameCountWord{};
    std::optional<int32_t> maskCountWord{};
    // Kind 1: the vector data's format word (from 8 on followed by the frame entries) and the
    // bytes of the vector data after them.
    int32_t vectorFormat = 8;
    std::vector<uint8_t> vectorData{};
    // Kind 2: the Spine data version, the (scrambled) texts and the page images.
    int32_t spineVersion = 2;
    std::vector<uint8_t> skeletonJson{};
    std::vector<uint8_t> skeletonAtlas{};
    struct Page {
        uint32_t width = 1, height = 1;
        std::vector<uint8_t> bytes{};
    };
    std::vector<Page> pages{};
    // Extended form in layer mode, version 2 and up: the sequence the sprite carries (at most
    // one), written as a sequence record after a lead word; it takes the place of `sequence`.
    std::vector<SequenceSpec> ownSequence{};
};

// A skeletal sprite record (kind 2, extended form): the JSON and atlas texts as written, stored
// scrambled as the game data keeps them, with their page images (PNG or raw data).
SpriteSpec SkeletalSpriteSpec(const std::string& name, const std::string& json, const std::string& atlas,
                              std::vector<SpriteSpec::Page> pages, int32_t spineVersion = 2);

// A background record of "BGND"; the tile words (from word 5) are written in layer mode.
struct BackgroundSpec {
    std::string name = "bg";
    bool transparent = false, smooth = false, preload = false;
    int32_t pageEntry = -1;  // a "TPAG" index; -1: none
    int32_t tileVersion = 2;
    int32_t tileWidth = 0, tileHeight = 0, tileBorderX = 0, tileBorderY = 0, tileColumns = 0;
    int32_t framesPerTile = 0, tileCount = 0;
    int64_t frameTime = 0;
    std::vector<uint32_t> tiles{};  // tileCount x framesPerTile ids
};

struct FontGlyphSpec {
    uint16_t code = 32;
    uint16_t x = 0, y = 0, width = 0, height = 0;
    int16_t shift = 0, offset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning{};
    std::optional<int16_t> kerningCountWord{};  // a damaged count
};

// A font record of "FONT"; the chunk ends with the 512-byte table of 256 u16 values.
struct FontSpec {
    std::string name = "fnt";
    std::string fontName = "Arial";
    float size = 12.0f;
    bool floatSize = false;  // the size as the negated float with its top bit set (version 17)
    bool bold = false, italic = false;
    uint16_t first = 32;
    uint8_t charset = 0;
    uint8_t antialias = 0;  // the top byte of word 5
    int32_t last = 127;
    int32_t pageEntry = -1;  // a "TPAG" index; -1: none
    float xScale = 1.0f, yScale = 1.0f;
    int32_t ascenderOffset = 0;  // bytecode version 17 and up
    std::vector<FontGlyphSpec> glyphs{};
    std::optional<uint32_t> glyphCountWord{};
    bool glyphOutsideFile = false;  // the last glyph's offset lies beyond the file
};

// An event of an object: its type, sub-type and the code entry its action runs.
struct EventSpec {
    int32_t type = 0;
    int32_t subType = 0;
    int32_t codeIndex = 0;
};

// An object record in the layout of the header's bytecode version: the physics block from
// version 6, friction, awake and kinematic read from the record from version 9.
struct ObjectSpec {
    std::optional<std::string> name{};
    int32_t sprite = -1;
    bool spriteMarker = false;  // bit 31 of the sprite word
    bool visible = true;
    bool solid = false;
    int32_t depth = 0;
    bool persistent = false;
    int32_t parent = -1;
    int32_t mask = -1;
    bool physics = false;
    bool sensor = false;
    int32_t shape = 1;
    float density = 0.5f;
    float restitution = 0.1f;
    int32_t collisionGroup = 0;
    float linearDamping = 0.1f;
    float angularDamping = 0.1f;
    float friction = 0.2f;
    bool awake = true;
    bool kinematic = false;
    std::vector<std::pair<float, float>> points{};
    std::vector<EventSpec> events{};
    int32_t eventTypes = 15;  // type lists written: 0 to eventTypes - 1
};

// An object's shape points (pixels): a w x h box with its top-left corner at the instance's
// position, a circle of radius r centred on it.
inline std::vector<std::pair<float, float>> BoxPoints(float w, float h) { return {{0, 0}, {w, 0}, {w, h}, {0, h}}; }
inline std::vector<std::pair<float, float>> CirclePoints(float r) { return {{0, 0}, {r, 0}}; }

// A room record in the layout the layout version gives (1: no layer list, 2: a layer list at
// word 88, 3: a sequence list at word 92 too; the physics block from bytecode version 6).
struct RoomBackgroundSpec {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    int32_t x = 0, y = 0;
    bool tileHorizontally = true, tileVertically = true;
    int32_t hspeed = 0, vspeed = 0;
    bool stretch = false;
};

struct RoomViewSpec {
    bool visible = false;
    int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t hborder = 32, vborder = 32, hspeed = -1, vspeed = -1;
    int32_t object = -1;
};

struct RoomInstanceSpec {
    int32_t x = 0, y = 0;
    int32_t object = 0;
    int32_t id = 100001;
    int32_t creationCode = -1;  // a code entry index, -1 none
    float xscale = 1.0f, yscale = 1.0f, imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float angle = 0.0f;
    int32_t preCreateCode = -1;
};

struct RoomTileSpec {
    int32_t x = 0, y = 0, background = 0, left = 0, top = 0, width = 16, height = 16, depth = 1000000;
    int32_t id = 10000001;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
};

// A layer of a room record (layout 2 and up). Kind 1 a background, 2 instances (ids of the room's
// instance entries), 3 assets (tiles, sprites and sequences; assetLists 3 or 4 list offsets),
// 4 a tile map of width x height cells; any other kind writes the common part only.
struct RoomLayerAssetSpec {
    std::optional<std::string> name{};
    int32_t index = -1;  // sprite or sequence
    int32_t x = 0, y = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    float speed = 1.0f;  // image speed, or speed scale
    int32_t speedType = 0;
    float frame = 0.0f;  // frame index, or head position
    float angle = 0.0f;
};

struct RoomLayerSpec {
    std::optional<std::string> name = "Layer";
    int32_t id = 0;
    int32_t kind = 2;
    int32_t depth = 0;
    float x = 0.0f, y = 0.0f, hspeed = 0.0f, vspeed = 0.0f;
    bool visible = true;
    // kind 1
    bool backgroundVisible = true, foreground = false;
    int32_t sprite = -1;
    bool htiled = false, vtiled = false, stretch = false;
    uint32_t colour = 0xFFFFFFFFu;
    float imageIndex = 0.0f, imageSpeed = 1.0f;
    int32_t speedType = 0;
    // kind 2
    std::vector<int32_t> instances{};
    // kind 3
    std::vector<RoomTileSpec> tiles{};
    std::vector<RoomLayerAssetSpec> sprites{};
    std::vector<RoomLayerAssetSpec> sequences{};
    int32_t assetLists = 3;
    // kind 4
    int32_t tileset = -1;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> cells{};  // width x height, row by row
};

struct RoomSpec {
    std::optional<std::string> name = "room";
    std::optional<std::string> caption{};
    int32_t width = 640, height = 480;
    int32_t speed = 0;  // what the files of the newer format hold
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    int32_t creationCode = -1;
    uint16_t flags = 0;  // 1 views enabled, 2 clear to the window colour, 4 do not clear the display
    int16_t layout = 3;
    std::vector<RoomBackgroundSpec> backgrounds = std::vector<RoomBackgroundSpec>(8);
    std::vector<RoomViewSpec> views = std::vector<RoomViewSpec>(8);
    std::vector<RoomInstanceSpec> instances{};
    std::vector<RoomTileSpec> tiles{};
    std::vector<RoomLayerSpec> layers{};
    bool physics = false;
    float gravityX = 0.0f, gravityY = 10.0f, pixelsToMetres = 0.1f;
    // layout 3: the sequence list, an entry of one word (a sequence id) each
    std::vector<int32_t> sequences{};
    // The bytes of each instance entry; 0: what the tool writes, 48 from bytecode version 17 or
    // with a "SEQN", "TAGS" or "ACRV" chunk added before the rooms, 40 in version 16 (no image
    // speed and index), 36 up to version 15 (no pre-create code either). Other sizes write the
    // next smaller form cut or padded with zeros (a damaged file).
    int32_t instanceEntrySize = 0;
};

// A named page entry of "EMBI": the index of an entry written by TexturePages.
struct EmbeddedImageSpec {
    std::string name{};
    uint32_t pageEntry = 0;
};

// A texture group of "TGIN": its name and its five lists.
struct TextureGroupSpec {
    std::string name{};
    std::vector<int32_t> pages{};
    std::vector<int32_t> sprites{};
    std::vector<int32_t> spineSprites{};
    std::vector<int32_t> fonts{};
    std::vector<int32_t> tilesets{};
};

// A sound asset of "SOND" (36 bytes: name, kind, file name, volume, audio group, audio index).
struct SoundSpec {
    std::string name{};
    uint32_t kind = 101;  // 101: WAVE data in memory
    std::optional<std::string> fileName{};
    float volume = 1.0f;
    int32_t group = 0;
    int32_t audioIndex = 0;
    bool empty = false;  // a slot of offset 0
};

// A path of "PATH": kind (1 smooth), closed, precision and its points (x, y, speed).
struct PathSpec {
    std::optional<std::string> name{};
    int32_t kind = 0;
    bool closed = false;
    int32_t precision = 4;
    struct Point {
        float x = 0.0f, y = 0.0f, speed = 100.0f;
    };
    std::vector<Point> points{};
};

// A shader of "SHDR": its name, type and texts (blobs 1 to 6 are string references: 1-2 the
// GLSL ES sources, 3-4 the GLSL sources, 5-6 two further texts), blobs 7-8 as bytes (8-byte
// aligned after the record), its attribute names and, when extended, the version's blobs.
struct ShaderSpec {
    std::string name{};
    uint32_t type = 1;
    std::optional<std::string> texts[6]{};
    std::vector<uint8_t> vertexBytes{}, pixelBytes{};  // blobs 7 and 8; none when empty
    std::vector<std::string> attributes{};
    bool extended = false;
    uint32_t version = 0;
    std::vector<std::vector<uint8_t>> extendedBlobs{};  // up to 4 (version 1) and 2 more (version 2)
    bool empty = false;  // a slot of offset 0
};

// A timeline of "TMLN": its moments' times, each with the code entry its event runs (-1: an
// event record offset of 0).
struct TimeLineSpec {
    std::optional<std::string> name{};
    struct Moment {
        int32_t time = 0;
        int32_t codeIndex = -1;
    };
    std::vector<Moment> moments{};
    bool empty = false;  // a slot of offset 0
};

// One package of the extension chunk: its texts and files; a file left empty is written as the
// offset 0 (it keeps its defaults).
struct ExtensionFunctionSpec {
    std::string name;
    uint32_t id = 0;
    uint32_t kind = 2;
    uint32_t returnKind = 2;  // 1 text, else a number
    std::string externalName;
    std::vector<uint32_t> argumentKinds{};  // 1 text, else a number
};
struct ExtensionFileSpec {
    std::string fileName;
    std::optional<std::string> finalName{};
    std::optional<std::string> initName{};
    uint32_t kind = 1;
    std::vector<ExtensionFunctionSpec> functions{};
};
struct ExtensionPackageSpec {
    std::optional<std::string> name{};
    std::optional<std::string> secondText{};
    std::optional<std::string> thirdText{};
    std::vector<std::optional<ExtensionFileSpec>> files{};
};

class GameDataBuilder : public ContainerBuilder {
public:
    // Version and format that the code, function and variable writers follow: from the header
    // when one was written first, else the newest format.
    bool NewCodeFormat() const { return m_bytecodeVersion >= 15; }
    bool NewerFormat() const { return m_majorVersion >= 2; }

    // "GEN8" (or the tag the HeaderSpec names) for the version: the room order and the game speed at the
    // words that version reads them from.
    ChunkWriter& Header(const HeaderSpec& spec);
    ChunkWriter& Options(const OptionsSpec& spec);
    // "CODE" entries in the code format of the header; answers the index of each entry. The
    // entries are written together when the file is built.
    int32_t Code(const CodeSpec& spec);
    // "FUNC": each function's chain through its places (the call, or push, instruction), with
    // the code-locals section in the new format. The chunk takes its place in the order now;
    // its body and chains are written when the file is built, in the layout of the chunks the
    // file has then (see functionPlaces).
    void Functions(const std::vector<FunctionSpec>& functions, const std::vector<CodeLocalsSpec>& locals = {});
    // Where new-format function occurrences point. As the tool writes them: at the instruction
    // (the reference word and link in its operand) when the file has none of "SEQN", "TAGS"
    // and "ACRV", at the reference word after it when it has one. The other two write that
    // layout whatever the chunks (a file whose chains do not fit it).
    enum class FunctionPlaces { kAsTheToolWrites, kAtInstruction, kAtReference };
    FunctionPlaces functionPlaces = FunctionPlaces::kAsTheToolWrites;
    // "VARI": the counts (new format) and each variable's chain through its places (the
    // operand after the instruction).
    ChunkWriter& Variables(const std::vector<VariableSpec>& variables, const VariableCounts& counts = {});
    ChunkWriter& Scripts(const std::vector<ScriptSpec>& scripts);
    ChunkWriter& GlobalInitScripts(const std::vector<uint32_t>& codeIndices);
    ChunkWriter& GameEndScripts(const std::vector<uint32_t>& codeIndices);
    ChunkWriter& Tags(const TagsSpec& spec);
    ChunkWriter& Languages(const LanguagesSpec& spec);
    ChunkWriter& TexturePages(const std::vector<TexturePageSpec>& entries);
    // "TXTR" records in the layout of the header's format (an extra value in the newer one).
    ChunkWriter& Textures(const std::vector<TextureSpec>& textures);
    // "SPRT", "BGND" and "FONT" in the layout of the header's format; an empty slot is none.
    // Page entries are those of "TexturePages", which must be written first.
    ChunkWriter& Sprites(const std::vector<std::optional<SpriteSpec>>& sprites);
    ChunkWriter& Backgrounds(const std::vector<std::optional<BackgroundSpec>>& backgrounds);
    ChunkWriter& Fonts(const std::vector<std::optional<FontSpec>>& fonts);
    // The body offset of a page entry in "TPAG" (0 when there is no such entry).
    size_t PageEntryOffset(int32_t index);
    // "OBJT": one record per entry (none: an offset of 0), each followed by its event type
    // lists, event records and action records.
    ChunkWriter& Objects(const std::vector<std::optional<ObjectSpec>>& objects);
    // "ROOM": one record per entry (none: an offset of 0), each followed by its lists of
    // backgrounds, views, instances (entries of RoomSpec::instanceEntrySize) and tiles, then its
    // layer and sequence lists by its layout.
    ChunkWriter& Rooms(const std::vector<std::optional<RoomSpec>>& rooms);
    ChunkWriter& Sounds(const std::vector<SoundSpec>& sounds);
    // "PATH": one record per entry (none: an offset of 0).
    ChunkWriter& Paths(const std::vector<std::optional<PathSpec>>& paths);
    // "AUDO": each entry a u32 length and the data (a WAVE file, say), aligned to 4 bytes.
    ChunkWriter& AudioData(const std::vector<std::vector<uint8_t>>& entries);
    // "AGRP": one entry per group, its first word the group's name.
    ChunkWriter& AudioGroups(const std::vector<std::string>& names);
    // "EMBI": the version, then each name with the offset of its page entry (TexturePages must
    // have been written).
    ChunkWriter& EmbeddedImages(const std::vector<EmbeddedImageSpec>& entries, uint32_t version = 1);
    // "TGIN": the version, then each group's record of six offsets: its name and its counted
    // lists of pages, sprites, skeletal sprites, fonts and tile sets.
    ChunkWriter& TextureGroups(const std::vector<TextureGroupSpec>& groups, uint32_t version = 1);
    // "SHDR": the count, each record's offset (0 for an empty slot), then each record followed
    // by its byte blobs.
    ChunkWriter& Shaders(const std::vector<ShaderSpec>& shaders);
    // "SEQN": a version word, the count, each record's offset, then the records.
    ChunkWriter& Sequences(const std::vector<SequenceSpec>& sequences, uint32_t version = 1);
    // "ACRV": a version word, the count, each curve's offset, then the curve records.
    ChunkWriter& AnimCurves(const std::vector<CurveSpec>& curves, uint32_t version = 1);
    // "TMLN": the count, each record's offset (0 for an empty slot), then each record with its
    // moments and their event records.
    ChunkWriter& TimeLines(const std::vector<TimeLineSpec>& timelines);
    // "EXTN": the packages (an empty one is written as the offset 0).
    ChunkWriter& Extensions(const std::vector<std::optional<ExtensionPackageSpec>>& packages);

    // Places in the code entries written so far: every call of the function index, and every
    // variable operand naming the id.
    std::vector<CodePlace> CallsTo(int32_t functionIndex) const;
    std::vector<CodePlace> ReferencesTo(int32_t variableId) const;
    // Every read and write of the local variable: push.l and the accesses whose target is the
    // locals object (ReferencesTo leaves those out, as locals and other variables count their
    // ids from the same base).
    std::vector<CodePlace> ReferencesToLocal(int32_t localId) const;

    const std::vector<CodeSpec>& Codes() const { return m_codes; }
    // Where a code's instruction lies in the "CODE" body (the code chunk is written then).
    size_t CodeBodyOffset(const CodePlace& place);
    // The word at an offset of the "CODE" body (what the chains wrote there, or the bytecode).
    uint32_t CodeWord(size_t bodyOffset);

protected:
    void Complete() override
    {
        WriteCodeChunk();
        WriteFunctionChunk();
    }

private:
    void WriteCodeChunk();
    void WriteFunctionChunk();
    // The body offsets of the "TPAG" records, in order.
    std::vector<size_t> PageEntryRecords();
    // Writes the links of one chain into the bytecode: each place's word (at wordOffset from
    // it) gets the distance to the next place in its low linkBits bits (32: the whole word);
    // the last place's word gets the stand-in value. Answers the first place's body offset.
    size_t WriteChain(const std::vector<CodePlace>& places, int64_t wordOffset, int linkBits);
    // Every instruction whose variable operand carries the id.
    std::vector<CodePlace> ReferencesOf(int32_t variableId) const;

    int32_t m_bytecodeVersion = 17;
    int32_t m_majorVersion = 2;
    std::vector<CodeSpec> m_codes{};
    std::vector<size_t> m_codeBlobs{};  // body offset of each code's bytecode in "CODE"
    bool m_codeWritten = false;
    // What Functions() was given, written into its chunk by Complete().
    std::optional<std::pair<std::vector<FunctionSpec>, std::vector<CodeLocalsSpec>>> m_functions{};
};

// An audio group file ("audiogroup%d.dat"): the form with its one "AUDO" chunk, whose entry
// offsets count from the start of this file.
class AudioGroupFileBuilder : public ContainerBuilder {
public:
    ChunkWriter& AudioData(const std::vector<std::vector<uint8_t>>& entries);
};

// The debug-information file: "DBGI" (code-to-entry table and the line-number entries),
// "SCPT" (source texts per code entry) and "INST" (instance names).
class DebugInfoBuilder : public ContainerBuilder {
public:
    // entryOfCode[i] is code i's entry number; each entry is its line-number words.
    ChunkWriter& LineTables(const std::vector<uint32_t>& entryOfCode, const std::vector<std::vector<uint32_t>>& entries);
    // One source text per code entry (none: an offset of 0).
    ChunkWriter& Sources(const std::vector<std::optional<std::string>>& texts);
    ChunkWriter& Instances(const std::vector<std::string>& names);
};

// A small RGBA PNG of one colour (0xAABBGGRR), made with zlib.
std::vector<uint8_t> TestPng(uint32_t width, uint32_t height, uint32_t rgba);
// A 'RAW ' texture page: its 16-byte header (tag, width, height, kind), then width x height
// pixels of 4 bytes (2 for kind 1, 5:6:5), every byte 0x80 until the caller writes its own.
std::vector<uint8_t> TestRawPage(uint32_t width, uint32_t height, uint32_t kind = 0);
// The text of an INI file: sections in order, keys in order.
std::string IniText(const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>& sections);
