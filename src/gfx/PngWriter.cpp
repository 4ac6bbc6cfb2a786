// The PNG writer of screen_save and surface_save, over libpng.
#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "data/Files.h"
#include "gfx/Surfaces.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"

namespace {

// libpng reports through longjmp; its own texts would go to standard error, ours go to the
// debug console instead.
void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// Returning lets libpng carry on after a warning, whereas an error must not return and so jumps.
void SilentWarning(png_structp, png_const_charp) {}

// The io pointer is the FILE given to png_set_write_fn. A short write, as on a full disk, goes
// through png_error and SilentError to the setjmp armed last in WriteStages.
void AppendToFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, file) != length) png_error(png, "write");
}

void NoFlush(png_structp) {}

// The stages, each failing with its own text. Kept apart from write_png_file so that no local
// with a destructor lives across the jumps.
bool WriteStages(png_structp png, png_infop info, FILE* file, png_bytep* rows, int width, int height)
{
    // Each setjmp overwrites the one jump buffer in the png structure, so a failure lands in the
    // newest stage and prints that stage's text. The first must be armed before any libpng call
    // here that can fail.
    if (setjmp(png_jmpbuf(png)) != 0) {
        DebugConsole->Output("[write_png_file] Error during init_io\n");
        return false;
    }
    png_set_write_fn(png, file, AppendToFile, NoFlush);

    if (setjmp(png_jmpbuf(png)) != 0) {
        DebugConsole->Output("[write_png_file] Error during writing header\n");
        return false;
    }
    // Eight bits with RGBA means 4 bytes a pixel, which the stride in write_png_file has to match.
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);

    if (setjmp(png_jmpbuf(png)) != 0) {
        DebugConsole->Output("[write_png_file] Error during writing bytes");
        return false;
    }
    png_write_image(png, rows);

    if (setjmp(png_jmpbuf(png)) != 0) {
        DebugConsole->Output("[write_png_file] Error during end of write");
        return false;
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool write_png_file(const char* name, const uint8_t* pixels, int width, int height)
{
    if (name == nullptr || pixels == nullptr || width < 1 || height < 1) return false;
    char path[1024];
    if (!LoadSave_SavePath(path, sizeof path, name)) return false;
    // Opening with "wb" creates a file but not its directories.
    File_CreateDirectoryForFile(path);
    FILE* file = LoadSave_FOpen(path, "wb");
    if (file == nullptr) return false;

    bool ok = false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    png_infop info = nullptr;
    png_bytep* rows = nullptr;
    // Failures from here on fall through to the shared cleanup with ok still false, so the file is
    // closed and the structures destroyed on every path.
    if (png == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_write_struct failed\n");
    } else if ((info = png_create_info_struct(png)) == nullptr) {
        DebugConsole->Output("[write_png_file] png_create_info_struct failed\n");
    } else {
        rows = static_cast<png_bytep*>(QV_ALLOC(sizeof(png_bytep) * static_cast<size_t>(height), false));
        const size_t stride = static_cast<size_t>(width) * 4;
        // The rows point straight into the caller's pixels. With width 100 the stride is 400, so
        // row 2 starts at byte 800. The cast only satisfies libpng's row type.
        for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + stride * static_cast<size_t>(y));
        ok = WriteStages(png, info, file, rows, width, height);
    }
    QV_FREE(rows);
    if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    // The stream's error flag has to be read before the close, after which the FILE may no longer
    // be used.
    if (std::ferror(file) != 0) ok = false;
    LoadSave_FClose(file);
    return ok;
}
