#include "sprite/Sprites.h"

void Sprite_Init() { Sprite_FreeAll(); }
void Background_Init() { Background_FreeAll(); }

// not built yet: skeletons; no skeletal sprite is ever built, so no Spine error occurs.
int Spine_ErrorCount() { return 0; }
const char* Spine_LastError() { return nullptr; }
