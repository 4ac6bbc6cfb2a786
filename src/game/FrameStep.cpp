#include "game/FrameStep.h"

#include "game/Window.h"
#include "input/Input.h"
#include "render/RenderBackend.h"

// Phase 1 brings the step's input in (or plays it back, or records it).
// not built yet: the other phases (the input events of phase 5 among them: IO_KeyboardEvents,
// IO_JoystickEvents and HandleMouse after the alarms) and room drawing. The step only clears
// the frame to the window colour, as drawing a room does first.
void DoAStep()
{
    IO_StartStep();
    GR_D3D_Clear(Window_GetColour() | 0xFF000000u, 1.0f, 0, 7);
}

// not built yet: the pending lists; nothing is ever queued on them.
void Run_ClearPendingLists() {}
