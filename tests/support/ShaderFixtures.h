// A game shader in the shader chunk's GLSL form: a vertex text that places vertices by the run
// time's matrices and passes the colour on, with the pixel text the test gives.
#pragma once

#include <string>

#include "support/GameDataBuilder.h"

namespace shaders {

inline const char* const kVertexText =
    "attribute vec3 in_Position;\n"
    "attribute vec4 in_Colour;\n"
    "varying vec4 v_vColour;\n"
    "uniform mat4 qv_Matrices[5];\n"
    "void main() {\n"
    "    gl_Position = qv_Matrices[4] * vec4(in_Position, 1.0);\n"
    "    v_vColour = in_Colour;\n"
    "}\n";

inline ShaderSpec Glsl(const std::string& name, const std::string& pixel)
{
    ShaderSpec s;
    s.name = name;
    s.texts[2] = kVertexText;
    s.texts[3] = pixel;
    s.attributes = {"in_Position", "in_Colour"};
    return s;
}

}  // namespace shaders
