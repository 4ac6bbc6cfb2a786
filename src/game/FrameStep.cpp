#include "game/FrameStep.h"

#include "game/Window.h"
#include "render/RenderBackend.h"

// not built yet: the event phases and room drawing. The step only clears the frame to the
// window colour, as drawing a room does first.
void DoAStep() { GR_D3D_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 7); }

// not built yet: the pending lists; nothing is ever queued on them.
void Run_ClearPendingLists() {}
