// Room drawing as the graphics layer, the built-ins and the tests reach it: drawing one view,
// the draw-event passes, the views' update, the application surface on the window and the GUI
// pass's transform. The frame itself is DrawRoom (room/Rooms.h).
#pragma once

#include <cstdint>

#include "platform/Matrix.h"

class CInstance;
class CCamera;

// The instance whose draw event runs, null otherwise.
extern CInstance* g_InstanceBeingDrawn;
// The view being drawn (0 outside the view loop).
extern int32_t view_current;

// The current room drawn once into the current view (area: left, top, right, bottom).
void DrawTheRoom(const int32_t area[4]);
void Room_DrawLayers(const int32_t area[4]);
// The draw-event passes of event type 8; the pre-draw pass clears with the window colour just
// before the first event it performs when asked, and answers whether it did.
bool Room_PerformDrawEvent(const int32_t area[4], int32_t subType);
bool Room_PerformPreDrawEvent(const int32_t area[4], int32_t subType, bool clearFirst);
// One instance: its draw event, else its sprite.
void Instance_Draw(CInstance* instance);
// Views follow their targets (cameras update), the window learns the drawn views, the port
// scale is computed.
void Room_UpdateViews();
// The surface stretched over the rectangle (centred at its aspect ratio when asked), the
// target cleared to the window colour first when asked unless the surface covers all of it.
void Room_DrawAppSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect, bool resetStates,
                         bool clearFirst);
void GUI_Begin();
void GUI_ApplyTransform();
void GUI_ComputeTransform(Matrix* gui, Matrix* inverse, float* scaleX, float* scaleY, float* offsetX, float* offsetY);
bool Room_InGuiPass();
// Drawing state back to its start values (a new game, tests).
void RoomDrawing_Reset();
