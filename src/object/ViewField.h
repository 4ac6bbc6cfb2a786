// The fields of one of the eight views of the current room, as the view variables and the
// view built-ins read and write them.
#pragma once

#include <cstdint>

enum class ViewField : int32_t {
    Visible, XView, YView, WView, HView, XPort, YPort, WPort, HPort, Angle, HBorder, VBorder, HSpeed, VSpeed, Object, SurfaceId, Camera
};
