// What the font modules share among themselves: the FreeType library of the process and the face
// of a font.
#pragma once

#include <cstdint>

// Starts the one FreeType library of the process when it is not running; false (reported) when
// it cannot start.
bool FontFreeType_Start();
// Frees a face (FT_Face) and every glyph record FreeType keeps for it.
void FontFreeType_DoneFace(void* face);
