// Vertex formats and vertex buffers from bytecode: the format records and ids, the checked
// writers with their placement and errors, drawing (copied into the batch, frozen, made from a
// binary buffer) read back from the render surface, the chunking of long lists, and the
// unchecked writers of release mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScriptDrawing.h"
#include "data/Buffer.h"
#include "support/ConsoleCapture.h"

using namespace scriptdraw;

namespace {

// Scripts are put together as bytecode text from the fragments below, run, and judged by their
// result, by the format and buffer records, by the batch count or by the pixels read back.
class Vertices : public ScriptDrawing {
protected:
    void TearDown() override
    {
        // Some tests select the unchecked writers, and a failed ASSERT leaves a test at once, so
        // the checked ones are restored here whatever happened. Otherwise the next test would not
        // get the error texts it expects.
        VertexBuffer_SelectBuiltins(true);
        ScriptDrawing::TearDown();
    }
};

// The fragments share script locals: f receives the format id here and b the vertex buffer below.
// The constants are built in the order they are written, so this one has to stand above the
// formats that append it.
const std::string kEndFormat = Keep("f", "vertex_format_end", {});
// position_3d, colour, texcoord: 24 bytes.
const std::string kFormat3D = Do("vertex_format_begin", {}) + Do("vertex_format_add_position_3d", {}) +
                              Do("vertex_format_add_colour", {}) + Do("vertex_format_add_texcoord", {}) + kEndFormat;
// position, colour: 12 bytes, drawn by the built-in shaders.
const std::string kFormat2D = Do("vertex_format_begin", {}) + Do("vertex_format_add_position", {}) +
                              Do("vertex_format_add_colour", {}) + kEndFormat;
// Needs f in place, so a format fragment has to come before it in the script. It leaves the
// builder open for the caller to write vertices and end.
const std::string kBuffer = Keep("b", "vertex_create_buffer", {}) + Do("vertex_begin", {Local("b"), Local("f")});
const std::string kReturnB = "push.l.v $b$\nret.v\n";

std::string Vertex2D(double x, double y, double colour)
{
    return Do("vertex_position", {Local("b"), N(x), N(y)}) + Do("vertex_colour", {Local("b"), N(colour), N(1)});
}

// Two triangles covering the rectangle.
std::string Rectangle2D(double x1, double y1, double x2, double y2, double colour)
{
    // Six vertices for a triangle list: top left, top right, bottom left, then top right, bottom
    // right, bottom left. The two triangles meet along the diagonal from (x2, y1) to (x1, y2).
    return Vertex2D(x1, y1, colour) + Vertex2D(x2, y1, colour) + Vertex2D(x1, y2, colour) + Vertex2D(x2, y1, colour) +
           Vertex2D(x2, y2, colour) + Vertex2D(x1, y2, colour);
}

}  // namespace

TEST_F(Vertices, FormatsRecordOffsetsStrideAndMasks)
{
    const double id = Number(kFormat3D + "push.l.v $f$\nret.v\n");
    const VertexFormat* f = VertexFormat_Get(static_cast<uint32_t>(id));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(id) & 0xFF000000u, kVertexFormatIdBit);
    ASSERT_EQ(f->elementCount, 3);
    // Each offset is the sum of the sizes before it: 12 bytes of position put the colour at 12,
    // its 4 bytes put the texture coordinate at 16, and its 8 bytes bring the stride to 24.
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 12);
    EXPECT_EQ(f->elements[2].offset, 16);
    EXPECT_EQ(f->stride, 24);
    EXPECT_EQ(f->elementMask, 7u);
    // One bit per usage: bit 1 for the position, bit 2 for the colour and bit 4 for the texture
    // coordinate, so 2 + 4 + 16 = 22.
    EXPECT_EQ(f->usageMask, 0b10110u);
    ASSERT_NE(f->info.inputElements, nullptr) << "the back end's layout description is built at the end";

    // Ids only grow, also across deletions; unknown ids delete silently.
    EXPECT_EQ(Run(Do("vertex_format_delete", {N(id)}) + Do("vertex_format_delete", {N(id)}) + Do("vertex_format_delete", {N(5)})), "undefined");
    EXPECT_EQ(VertexFormat_Get(static_cast<uint32_t>(id)), nullptr);
    // The deleted id is not handed out again, so a script still holding it cannot reach a later
    // format by accident. A format ended without elements is valid.
    const double next = Number(Do("vertex_format_begin", {}) + Value("vertex_format_end", {}));
    EXPECT_EQ(next, id + 1);
    const VertexFormat* empty = VertexFormat_Get(static_cast<uint32_t>(next));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->stride, 0);
    EXPECT_EQ(empty->elementMask, 0u);

    // Blend weights are stored as texture coordinates.
    const double custom = Number(Do("vertex_format_begin", {}) + Do("vertex_format_add_custom", {N(1), N(5)}) + Value("vertex_format_end", {}));
    const VertexFormat* c = VertexFormat_Get(static_cast<uint32_t>(custom));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->elements[0].type, 1);
    EXPECT_EQ(c->elements[0].usage, 4);
}

// A refusal is raised as a script error, which ends the script where it stands and can leave a
// begun format open in the shared builder.
TEST_F(Vertices, TheFormatBuilderRefusesWhatItCannotBuild)
{
    std::string adds32 = Do("vertex_format_begin", {});
    // Normals and custom elements alternate to fill all 32 places, so both kinds of call are shown
    // to count towards one limit. The 33rd element then fails.
    for (int i = 0; i < 32; ++i) adds32 += Do(i % 2 == 0 ? "vertex_format_add_normal" : "vertex_format_add_custom", i % 2 == 0 ? std::vector<Arg>{} : std::vector<Arg>{N(6), N(3)});
    const struct {
        std::string code;
        const char* error;
    } cases[] = {
        {adds32 + Do("vertex_format_add_position", {}), "vertex_format_add_position(): Too many elements"},
        {adds32 + Do("vertex_format_add_custom", {N(1), N(1)}), "vertex_format_add_custom(): Too many elements"},
        {Do("vertex_format_add_colour", {}), "vertex_format_add_colour(): haven't started a new format."},
        {Do("vertex_format_add_color", {}), "vertex_format_add_colour(): haven't started a new format."},
        {Do("vertex_format_add_texcoord", {}), "vertex_format_add_textcoord(): haven't started a new format."},
        {Do("vertex_format_add_custom", {N(1), N(1)}), "vertex_format_add_custom(): haven't started a new format."},
        {Do("vertex_format_begin", {}) + Do("vertex_format_add_custom", {N(7), N(1)}), "vertex_format_add_custom(): illegal types"},
        {Do("vertex_format_begin", {}) + Do("vertex_format_add_custom", {N(1), N(15)}), "vertex_format_add_custom(): illegal usage"},
        {Do("vertex_format_end", {}), "vertex_format_end(): Can't end format, you haven't started one yet."},
        {Do("vertex_format_begin", {N(1)}), "vertex_format_begin(): Illegal argument count"},
        {Do("vertex_format_begin", {}) + Do("vertex_format_begin", {}),
         "vertex_format_begin(): Can't start a new format, still creating another one."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.code), std::string("error: ") + c.error) << c.error;
        // Whatever was under construction is ended, so the next case starts afresh.
        if (VertexFormat_Building() != nullptr) Run(Do("vertex_format_end", {}));
    }
}

// Writes the same vertex twice, once shuffled and once in declaration order, and expects identical
// bytes: a writer places its data by the element's offset, not by the order of the calls.
TEST_F(Vertices, OutOfOrderWritesLandAtTheirDeclaredOffsets)
{
    std::string log;
    double outOfOrder = 0;
    {
        ConsoleCapture output(OutputConsole);
        outOfOrder = Number(kFormat3D + kBuffer + Do("vertex_colour", {Local("b"), N(0x112233), N(0.5)}) +
                            Do("vertex_texcoord", {Local("b"), N(0.25), N(0.75)}) +
                            Do("vertex_position_3d", {Local("b"), N(1), N(2), N(3)}) + Do("vertex_end", {Local("b")}) + kReturnB);
        log = output.Text();
    }
    // Two warnings for three writes: the colour and the texture coordinate come while the position
    // is still missing, and the position itself closes the last gap and is not reported.
    const std::string warning =
        "warning - vertex_colour - vertex buffer is being filled out of order, should be filled in same order as format declaration\n"
        "warning - vertex_texcoord - vertex buffer is being filled out of order, should be filled in same order as format declaration\n";
    EXPECT_EQ(log, warning);
    const double inOrder = Number(kFormat3D + kBuffer + Do("vertex_position_3d", {Local("b"), N(1), N(2), N(3)}) +
                                  Do("vertex_colour", {Local("b"), N(0x112233), N(0.5)}) +
                                  Do("vertex_texcoord", {Local("b"), N(0.25), N(0.75)}) + Do("vertex_end", {Local("b")}) + kReturnB);
    const VertexBuffer* a = VertexBuffer_Get(static_cast<int32_t>(outOfOrder));
    const VertexBuffer* b = VertexBuffer_Get(static_cast<int32_t>(inOrder));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->vertexCount, 1);
    EXPECT_EQ(std::memcmp(a->data, b->data, 24), 0);
    const float expected[3] = {1, 2, 3};
    EXPECT_EQ(std::memcmp(b->data, expected, 12), 0);
    uint32_t colour;
    // The colour starts at byte 12, after three floats. 0.5 x 255 = 127.5 is cut to 127, or 0x7F,
    // and goes above the unchanged 0x112233.
    std::memcpy(&colour, b->data + 12, 4);
    EXPECT_EQ(colour, 0x7F112233u) << "alpha x 255 truncated";

    // Two texture coordinates are filled in declaration order.
    const double twice = Number(Do("vertex_format_begin", {}) + Do("vertex_format_add_texcoord", {}) + Do("vertex_format_add_texcoord", {}) +
                                kEndFormat + kBuffer + Do("vertex_texcoord", {Local("b"), N(1), N(2)}) +
                                Do("vertex_texcoord", {Local("b"), N(3), N(4)}) + Do("vertex_end", {Local("b")}) + kReturnB);
    // The second call finds the first slot taken and moves on to the next of the same kind, so (1,
    // 2) lands at byte 0 and (3, 4) at byte 8.
    const float coords[4] = {1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(VertexBuffer_Get(static_cast<int32_t>(twice))->data, coords, 16), 0);
}

TEST_F(Vertices, BadBuffersWritesAndSubmitsRaiseTheirTexts)
{
    const std::string ended = kFormat2D + kBuffer + Vertex2D(0, 0, 0) + Do("vertex_end", {Local("b")});
    // Some rows fail because of the state rather than the argument: a deleted format is noticed at
    // the next write and also at submit, and a frozen buffer refuses a fan (6), a new vertex_begin
    // and a second freeze.
    const struct {
        std::string code;
        const char* error;
    } cases[] = {
        {kFormat3D + kBuffer + Do("vertex_position_3d", {Local("b"), N(1), N(2), N(3)}) + Do("vertex_position_3d", {Local("b"), N(1), N(2), N(3)}),
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {kFormat3D + kBuffer + Do("vertex_normal", {Local("b"), N(1), N(2), N(3)}), "VERTEX BUILDER: Vertex format does not contain selected type.\n\n"},
        {kFormat3D + kBuffer + Do("vertex_float2", {Local("b"), N(1), N(2)}) + Do("vertex_float2", {Local("b"), N(1), N(2)}) +
             Do("vertex_float2", {Local("b"), N(1), N(2)}),
         "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"},
        {kFormat3D + kBuffer + Do("vertex_position", {Local("b"), N(1)}), "VERTEX BUILDER: Illegal argument count"},
        {Do("vertex_position", {N(77), N(1), N(2)}), "VERTEX BUILDER: Illegal vertex buffer specified."},
        {kFormat2D + Keep("b", "vertex_create_buffer", {}) + Vertex2D(0, 0, 0), "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {kFormat2D + kBuffer + Do("vertex_format_delete", {Local("f")}) + Vertex2D(0, 0, 0), "VERTEX BUILDER: vertex format invalid\n\n"},
        {kFormat3D + kBuffer + Do("vertex_position_3d", {Local("b"), N(1), N(2), N(3)}) + Do("vertex_end", {Local("b")}),
         "Must finish writing vertex before end."},
        {kFormat2D + kBuffer + Do("vertex_submit", {Local("b"), N(4), N(-1)}), "vertex_submit: Must finish with vertex_end() before submitting."},
        {ended + Do("vertex_submit", {Local("b"), N(7), N(-1)}), "vertex_submit: Primitive type error."},
        {ended + Do("vertex_submit", {Local("b"), N(4)}), "vertex_submit: Illegal argument count"},
        {Do("vertex_submit", {N(-1), N(4), N(-1)}), "vertex_submit: Illegal vertex buffer specified."},
        {ended + Do("vertex_freeze", {Local("b")}) + Do("vertex_submit", {Local("b"), N(6), N(-1)}), "vertex_submit: Primitive type error."},
        {ended + Do("vertex_freeze", {Local("b")}) + Do("vertex_begin", {Local("b"), Local("f")}), "Illegal vertex buffer specified"},
        {ended + Do("vertex_freeze", {Local("b")}) + Do("vertex_freeze", {Local("b")}), "vertex_freeze: Illegal vertex buffer specified."},
        {kFormat2D + kBuffer + Do("vertex_freeze", {Local("b")}), "vertex_freeze: must end the vertex builder first"},
        {kFormat2D + Keep("b", "vertex_create_buffer", {}) + Do("vertex_begin", {Local("b"), N(12345)}), "Illegal vertex format specified"},
        {ended + Do("vertex_format_delete", {Local("f")}) + Do("vertex_submit", {Local("b"), N(4), N(-1)}), "vertex_submit: vertex format invalid"},
        {Do("vertex_format_begin", {}) + Do("vertex_format_add_position", {}) + Do("vertex_format_add_texcoord", {}) + kEndFormat + kBuffer +
             Do("vertex_position", {Local("b"), N(1), N(2)}) + Do("vertex_texcoord", {Local("b"), N(0), N(0)}) + Do("vertex_end", {Local("b")}) +
             Do("vertex_submit", {Local("b"), N(4), N(-1)}),
         "vertex_submit: vertex format not supported by fixed function emulation (at a minimum you need position and colour)"},
        {Do("vertex_create_buffer", {N(1)}), "vertex_create_buffer: Illegal argument count"},
        {Do("vertex_delete_buffer", {N(40)}), "vertex_delete_buffer: Invalid vertex buffer specified"},
        {Do("vertex_get_number", {N(40)}), "vertex_get_number: specified vertex buffer doesn't exists"},
        {Do("vertex_get_buffer_size", {N(-3)}), "Vertex Buffer index is out of range"},
        {Do("vertex_create_buffer_from_buffer", {N(99), N(0)}), "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
        {Keep("d", "buffer_create", {N(16), N(1), N(1)}) + Do("vertex_create_buffer_from_buffer_ext", {Local("d"), N(3), N(0), N(1)}),
         "vertex_create_buffer_from_buffer_ext: specified vertex format doesn't exist"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.code), std::string("error: ") + c.error) << c.error;
    // The last row makes a binary buffer and then fails, so its script could not delete it. It is
    // the one binary buffer made in this test and is expected under id 0.
    Run(Do("buffer_delete", {N(0)}));
}

TEST_F(Vertices, BufferSizesAndCountsFromBinaryBuffers)
{
    // A request for 10 bytes is raised to a block of 256, while a buffer created without a size
    // starts at 32768. The last test builds on both figures.
    EXPECT_EQ(Number(Keep("b", "vertex_create_buffer_ext", {N(10)}) + Value("vertex_get_buffer_size", {Local("b")})), 256);
    EXPECT_EQ(Number(Keep("b", "vertex_create_buffer", {}) + Value("vertex_get_buffer_size", {Local("b")})), 32768);
    // 100 used bytes in a format of 24 bytes: 4 whole vertices in a 256-byte block.
    const double made = Number(kFormat3D + Keep("d", "buffer_create", {N(200), N(1), N(1)}) +
                               Do("buffer_fill", {Local("d"), N(0), N(1), N(7), N(100)}) + Do("buffer_seek", {Local("d"), N(0), N(100)}) +
                               Do("buffer_write", {Local("d"), N(1), N(7)}) +
                               Keep("b", "vertex_create_buffer_from_buffer", {Local("d"), Local("f")}) + kReturnB);
    const VertexBuffer* b = VertexBuffer_Get(static_cast<int32_t>(made));
    ASSERT_NE(b, nullptr);
    // 4 x 24 = 96 bytes make up whole vertices. What is left over does not count as a vertex but
    // is still copied, up to the 7 written at byte 100 after the seek.
    EXPECT_EQ(b->vertexCount, 4);
    EXPECT_EQ(b->capacity, 256u);
    EXPECT_EQ(b->data[0], 7);
    EXPECT_EQ(b->data[100], 7) << "every used byte is copied";

    // The ext form: a wrap buffer's offset wraps, and the bytes beyond the source stay zero.
    const double wrapped = Number(kFormat2D + Keep("d", "buffer_create", {N(8), N(2), N(1)}) +
                                  Do("buffer_fill", {Local("d"), N(0), N(1), N(9), N(8)}) + Do("buffer_poke", {Local("d"), N(3), N(1), N(5)}) +
                                  Keep("b", "vertex_create_buffer_from_buffer_ext", {Local("d"), Local("f"), N(11), N(2)}) + kReturnB);
    // The source is eight nines with a 5 poked in at index 3. Offset 11 becomes 11 - 8 = 3, so the
    // 5 comes first, and the copy goes on round the buffer: byte 23 comes from index (3 + 23) mod
    // 8 = 2, a 9.
    const VertexBuffer* w = VertexBuffer_Get(static_cast<int32_t>(wrapped));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->capacity, 24u);
    EXPECT_EQ(w->vertexCount, 2);
    EXPECT_EQ(w->data[0], 5) << "offset 11 wraps to 3";
    EXPECT_EQ(w->data[23], 9);
    const double clamped = Number(kFormat2D + Keep("d", "buffer_create", {N(8), N(0), N(1)}) +
                                  Do("buffer_fill", {Local("d"), N(0), N(1), N(9), N(8)}) +
                                  Keep("b", "vertex_create_buffer_from_buffer_ext", {Local("d"), Local("f"), N(6), N(3)}) + kReturnB);
    // Three vertices need 36 bytes, but from offset 6 the fixed buffer has just two left. They
    // fill bytes 0 and 1, and the vertex count remains the 3 that were asked for.
    const VertexBuffer* c = VertexBuffer_Get(static_cast<int32_t>(clamped));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->data[1], 9);
    EXPECT_EQ(c->data[2], 0) << "the copy stops at the end of a fixed buffer";
    EXPECT_EQ(c->vertexCount, 3);
    // 1e9 vertices x 12 bytes is 12 billion bytes, more than 32 bits can count, so the count is
    // refused with an error instead of wrapping to a small block.
    EXPECT_EQ(Run(kFormat2D + Keep("d", "buffer_create", {N(8), N(0), N(1)}) +
                  Do("vertex_create_buffer_from_buffer_ext", {Local("d"), Local("f"), N(0), N(1e9)})),
              "error: vertex_create_buffer_from_buffer_ext: vertex count out of range");
    // 4e9 would still fit an unsigned 32-bit number, whose largest value is 4294967295, but not a
    // signed one; the call refuses it.
    EXPECT_EQ(Run(Do("vertex_create_buffer_ext", {N(4e9)})), "error: vertex_create_buffer_ext: size out of range");
    for (int i = 0; i < 4; ++i) Run(Do("buffer_delete", {N(i)}));
}

TEST_F(Vertices, SubmittedTrianglesReadBackAsDrawn)
{
    // The surface reads back with red in the lowest byte and alpha in the highest, so the 0x0000FF
    // that the scripts pass for red becomes 0xFF0000FF.
    const uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u;
    const struct {
        const char* what;
        std::string code;
    } cases[] = {
        {"copied into the batch", kFormat2D + kBuffer + Rectangle2D(8, 8, 24, 24, 0x0000FF) + Do("vertex_end", {Local("b")}) +
                                      Do("vertex_submit", {Local("b"), N(4), N(-1)})},
        {"frozen", kFormat2D + kBuffer + Rectangle2D(8, 8, 24, 24, 0x0000FF) + Do("vertex_end", {Local("b")}) +
                       Do("vertex_freeze", {Local("b")}) + Do("vertex_submit", {Local("b"), N(4), N(-1)})},
        {"from the bytes of a binary buffer", kFormat2D + kBuffer + Rectangle2D(8, 8, 24, 24, 0x0000FF) + Do("vertex_end", {Local("b")}) +
                                                  Keep("d", "buffer_create_from_vertex_buffer", {Local("b"), N(1), N(1)}) +
                                                  Keep("c", "vertex_create_buffer_from_buffer", {Local("d"), Local("f")}) +
                                                  Do("vertex_submit", {Local("c"), N(4), N(-1)}) + Do("buffer_delete", {Local("d")})},
        {"written by the unchecked writers", kFormat2D + kBuffer + "call.i test_release argc=0\npopz.v\n" + Rectangle2D(8, 8, 24, 24, 0x0000FF) +
                                                 Do("vertex_end", {Local("b")}) + Do("vertex_submit", {Local("b"), N(4), N(-1)})},
    };
    // A native function lets a script change writers in the middle of its run. The call is linked
    // by name, so the index of the function just added, the count less one, has to be registered
    // under the name used in the bytecode.
    Code_Function_Add("test_release", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) { VertexBuffer_SelectBuiltins(false); }, 0);
    names.Function("test_release", Code_Function_Count() - 1);
    for (const auto& c : cases) {
        // Without a fresh black surface the red left by the previous case would satisfy the checks
        // of the next.
        GR_Draw_Clear(kBlack);
        EXPECT_EQ(Run(c.code), "undefined") << c.what;
        const std::vector<uint32_t> screen = Screen();
        EXPECT_TRUE(PixelNear(At(screen, 16, 16), kRed)) << c.what;
        EXPECT_TRUE(PixelNear(At(screen, 9, 23), kRed)) << c.what;
        EXPECT_TRUE(PixelNear(At(screen, 30, 16), kBlack)) << c.what;
        EXPECT_TRUE(PixelNear(At(screen, 16, 4), kBlack)) << c.what;
        VertexBuffer_SelectBuiltins(true);
    }
    // A position written as a float3 of a custom element, texture coordinates and a texture.
    const std::string textured = Do("vertex_format_begin", {}) + Do("vertex_format_add_custom", {N(3), N(1)}) +
                                 Do("vertex_format_add_colour", {}) + Do("vertex_format_add_texcoord", {}) + kEndFormat;
    // The same two triangles again, with each texture coordinate a 32nd of the position, so it
    // runs from 8 / 32 = 0.25 to 24 / 32 = 0.75 and stays inside the texture. White vertex colours
    // leave the texture's colour as it is.
    std::string corners;
    for (const auto& [x, y] : {std::pair{8.0, 8.0}, {24.0, 8.0}, {8.0, 24.0}, {24.0, 8.0}, {24.0, 24.0}, {8.0, 24.0}})
        corners += Do("vertex_float3", {Local("b"), N(x), N(y), N(0)}) + Do("vertex_colour", {Local("b"), N(0xFFFFFF), N(1)}) +
                   Do("vertex_texcoord", {Local("b"), N(x / 32), N(y / 32)});
    GR_Draw_Clear(kBlack);
    // The small surface is filled with green and the target is reset before the submit, because
    // the rectangle goes to the render surface with the small one as its texture.
    EXPECT_EQ(Run(Keep("s", "surface_create", {N(8), N(8)}) + Do("surface_set_target", {Local("s")}) + Do("draw_clear", {N(0x00FF00)}) +
                  Do("surface_reset_target", {}) + textured + kBuffer + corners + Do("vertex_end", {Local("b")}) +
                  Do("vertex_submit", {Local("b"), N(4), C("surface_get_texture", {Local("s")})})),
              "undefined");
    const std::vector<uint32_t> texturedScreen = Screen();
    EXPECT_TRUE(PixelNear(At(texturedScreen, 16, 16), kGreen));
    EXPECT_TRUE(PixelNear(At(texturedScreen, 30, 16), kBlack));

    // Strips and points draw too; a texture that resolves to nothing draws untextured.
    GR_Draw_Clear(kBlack);
    EXPECT_EQ(Run(kFormat2D + kBuffer + Vertex2D(30, 30, 0x00FF00) + Vertex2D(40, 30, 0x00FF00) + Vertex2D(30, 40, 0x00FF00) +
                  Vertex2D(40, 40, 0x00FF00) + Do("vertex_end", {Local("b")}) + Do("vertex_submit", {Local("b"), N(5), N(12345)})),
              "undefined");
    const std::vector<uint32_t> screen = Screen();
    EXPECT_TRUE(PixelNear(At(screen, 35, 35), kGreen));
    EXPECT_TRUE(PixelNear(At(screen, 16, 16), kBlack));
}

TEST_F(Vertices, LongListsGoOutInWholePrimitivesAndLongStripsNotAtAll)
{
    // position_3d, colour, texcoord, normal: 36 bytes; 20000 zero vertices.
    const std::string format = Do("vertex_format_begin", {}) + Do("vertex_format_add_position_3d", {}) + Do("vertex_format_add_colour", {}) +
                               Do("vertex_format_add_texcoord", {}) + Do("vertex_format_add_normal", {}) + kEndFormat;
    // The source has 16 zero bytes while 20000 x 36 = 720000 are asked for. The vertex buffer
    // holds its own copy, so the source can go before anything is submitted.
    const double id = Number(format + Keep("d", "buffer_create", {N(16), N(1), N(1)}) +
                             Keep("b", "vertex_create_buffer_from_buffer_ext", {Local("d"), Local("f"), N(0), N(20000)}) +
                             Do("buffer_delete", {Local("d")}) + kReturnB);
    ASSERT_NE(VertexBuffer_Get(static_cast<int32_t>(id)), nullptr);
    // The list goes out in requests of whole triangles (16383 then 3617), which the batch
    // takes one after the other.
    GR_D3D_Flush();
    // 16383 is 3 x 5461, the largest multiple of three below 16384, so the first request ends
    // between two triangles; 16383 + 3617 gives the 20000 counted here.
    EXPECT_EQ(Run(Do("vertex_submit", {N(id), N(4), N(-1)})), "undefined");
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 20000);
    GR_D3D_Flush();
    // Neighbouring triangles of a strip share vertices, so it cannot simply be cut like a list.
    // After the flush the count stays 0, and no error is raised.
    EXPECT_EQ(Run(Do("vertex_submit", {N(id), N(5), N(-1)})), "undefined");
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0) << "a strip that does not fit one request is not drawn";
    // One request below both limits.
    const double fits = Number(format + Keep("d", "buffer_create", {N(16), N(1), N(1)}) +
                               Keep("b", "vertex_create_buffer_from_buffer_ext", {Local("d"), Local("f"), N(0), N(16383)}) +
                               Do("buffer_delete", {Local("d")}) + kReturnB);
    EXPECT_EQ(Run(Do("vertex_submit", {N(fits), N(5), N(-1)})), "undefined");
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 16383);
    GR_D3D_Flush();
}

TEST_F(Vertices, UncheckedWritersStayInsideTheirBuffers)
{
    const double id = Number(kFormat2D + kBuffer + kReturnB);
    VertexBuffer_SelectBuiltins(false);
    // A bad id, a closed builder, a frozen buffer and a fan from it do nothing.
    std::string writes;
    // Each call appends 16 bytes although the format has no such element. 3000 x 16 = 48000
    // exceeds the 32768 the buffer starts with, so it has to grow on the way.
    for (int i = 0; i < 3000; ++i) writes += Do("vertex_float4", {N(id), N(1), N(2), N(3), N(4)});
    EXPECT_EQ(Run(writes + Do("vertex_position", {N(-5), N(1), N(2)}) + Do("vertex_position", {N(1e6), N(1), N(2)}) +
                  Do("vertex_ubyte4", {N(id), N(1), N(2), N(3), N(4)})),
              "undefined");
    VertexBuffer* b = VertexBuffer_Get(static_cast<int32_t>(id));
    ASSERT_NE(b, nullptr);
    EXPECT_GE(b->capacity, b->writePosition);
    // 48000 bytes of float4 plus 4 of ubyte4. The writes to ids -5 and 1000000 add nothing.
    EXPECT_EQ(b->writePosition, 3000u * 16 + 4);
    // 3001 element writes at two per vertex give 1500 whole vertices with one element over.
    EXPECT_EQ(b->vertexCount, 1500) << "two elements make a vertex";
    EXPECT_EQ(Run(Do("vertex_end", {N(id)}) + Do("vertex_freeze", {N(id)}) + Do("vertex_freeze", {N(id)}) +
                  Do("vertex_position", {N(id), N(1), N(2)}) + Do("vertex_submit", {N(id), N(6), N(-1)}) +
                  Do("vertex_submit", {N(id), N(0), N(-1)}) + Do("vertex_submit", {N(99), N(4), N(-1)})),
              "undefined");
    EXPECT_TRUE(b->frozen);
    // After freezing there is no block behind data any more, so a later writer has to check for
    // that before it touches the pointer.
    EXPECT_EQ(b->data, nullptr);
    // The submit of a buffer begun again in a larger format reads no further than its block.
    const double big = Number(Do("vertex_format_begin", {}) + Do("vertex_format_add_position_3d", {}) + Do("vertex_format_add_colour", {}) +
                              Do("vertex_format_add_normal", {}) + Do("vertex_format_add_texcoord", {}) + Value("vertex_format_end", {}));
    // The request for 10 bytes gives a block of 256, which receives one 12-byte vertex. Beginning
    // again with the larger format raises the stride to 12 + 4 + 12 + 8 = 36.
    const double small = Number(kFormat2D + Keep("b", "vertex_create_buffer_ext", {N(10)}) + Do("vertex_begin", {Local("b"), Local("f")}) +
                                Vertex2D(1, 1, 0) + Do("vertex_end", {Local("b")}) + Do("vertex_begin", {Local("b"), N(big)}) + kReturnB);
    VertexBuffer* s = VertexBuffer_Get(static_cast<int32_t>(small));
    ASSERT_NE(s, nullptr);
    // Set by hand to claim 100 x 36 = 3600 bytes, far more than 256, so the submit has to limit
    // the count by the block's size.
    s->vertexCount = 100;
    EXPECT_EQ(Run(Do("vertex_submit", {N(small), N(1), N(-1)})), "undefined");
    // 256 / 12 = 21 is the bound for the smaller stride; at 36 bytes the block has room for 7
    // whole vertices, which lies well within it.
    EXPECT_LE(GR_D3D_GetBatchVertexCount(), 256 / 12);
}
