// A small skeleton for the skeleton tests: a root bone and an arm of length 10; a 20 x 20
// square on the root, a 4 x 4 dot at the arm's tip (x 10 along it) and a 20 x 20 bounding box
// round the root; a second skin whose square is green; an event "step"; the animation "turn"
// (the arm from 0 to 90 degrees over 1 s, "step" at 0.5 s) and "walk" (1.5 s, "step" at 0.5 s
// and 1.0 s). Its atlas has one 8 x 8 page: red, green and blue 4 x 4 regions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/ImageFixtures.h"

namespace skeletontest {

inline const std::string kJson = R"({
  "skeleton": {"spine": "3.8.99", "width": 20, "height": 20},
  "bones": [
    {"name": "root"},
    {"name": "arm", "parent": "root", "length": 10}
  ],
  "slots": [
    {"name": "body", "bone": "root", "attachment": "square"},
    {"name": "hand", "bone": "arm", "attachment": "dot"},
    {"name": "hitbox", "bone": "root", "attachment": "box", "color": "ff8000ff"}
  ],
  "skins": [
    {"name": "default", "attachments": {
      "body": {"square": {"width": 20, "height": 20}},
      "hand": {"dot": {"x": 10, "width": 4, "height": 4}},
      "hitbox": {"box": {"type": "boundingbox", "vertexCount": 4, "vertices": [-10, -10, 10, -10, 10, 10, -10, 10]}}
    }},
    {"name": "green", "attachments": {
      "body": {"square": {"name": "square2", "path": "square2", "width": 20, "height": 20}}
    }}
  ],
  "events": {"step": {"int": 3, "float": 1.5, "string": "hi"}},
  "animations": {
    "turn": {
      "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 1, "angle": 90}]}},
      "events": [{"time": 0.5, "name": "step"}]
    },
    "walk": {
      "bones": {"arm": {"translate": [{"time": 0, "x": 0}, {"time": 1.5, "x": 30}]}},
      "events": [{"time": 0.5, "name": "step"}, {"time": 1.0, "name": "step", "string": "again"}]
    }
  }
})";

inline const std::string kAtlas = R"(
page.png
size: 8,8
format: RGBA8888
filter: Nearest,Nearest
repeat: none
square
  rotate: false
  xy: 0, 0
  size: 4, 4
  orig: 4, 4
  offset: 0, 0
  index: -1
square2
  rotate: false
  xy: 4, 0
  size: 4, 4
  orig: 4, 4
  offset: 0, 0
  index: -1
dot
  rotate: false
  xy: 0, 4
  size: 4, 4
  orig: 4, 4
  offset: 0, 0
  index: -1
)";

// A skeleton with the rest of what the reader knows: a weighted mesh over two bones, a plain
// mesh, a clipping polygon, a second skin, and animations with shear, scale, colour, two-colour,
// attachment, deform, draw-order and event timelines and Bezier and stepped curves.
inline const std::string kRichJson = R"({
  "bones": [
    {"name": "root"},
    {"name": "a", "parent": "root", "length": 10, "rotation": 30, "transform": "noScale"},
    {"name": "b", "parent": "a", "x": 10, "scaleX": 2, "transform": "onlyTranslation"},
    {"name": "c", "parent": "b", "x": 5, "transform": "noRotationOrReflection"}
  ],
  "slots": [
    {"name": "clip", "bone": "root", "attachment": "clip"},
    {"name": "skin", "bone": "a", "attachment": "weighted", "dark": "202020", "blend": "additive"},
    {"name": "flat", "bone": "b", "attachment": "flat", "blend": "multiply"},
    {"name": "hit", "bone": "c", "attachment": "hit", "blend": "screen"}
  ],
  "skins": [
    {"name": "default", "attachments": {
      "clip": {"clip": {"type": "clipping", "end": "flat", "vertexCount": 3, "vertices": [-20, -20, 30, -20, 0, 30]}},
      "skin": {"weighted": {"type": "mesh", "path": "square", "uvs": [0, 0, 1, 0, 1, 1], "triangles": [0, 1, 2], "hull": 3,
        "vertices": [1, 0, 0, 0, 1, 2, 0, 5, 0, 0.5, 1, 5, 0, 0.5, 1, 1, 0, 5, 1]}},
      "flat": {"flat": {"type": "mesh", "path": "dot", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
        "vertices": [0, 0, 4, 0, 0, 4]}, "other": {"path": "square2", "width": 4, "height": 4}},
      "hit": {"hit": {"type": "boundingbox", "vertexCount": 3, "vertices": [0, 0, 5, 0, 0, 5]}, "p": {"type": "point"}}
    }},
    {"name": "alt", "attachments": {"flat": {"flat": {"path": "square2", "width": 8, "height": 8}}}}
  ],
  "events": {"hit": {"string": "ow"}},
  "animations": {
    "all": {
      "bones": {
        "a": {"rotate": [{"time": 0, "angle": -170, "curve": 0.25, "c2": 0, "c3": 0.75, "c4": 1}, {"time": 1, "angle": 170}],
              "shear": [{"time": 0, "x": 5}, {"time": 0.5, "x": -5, "curve": "stepped"}, {"time": 1}]},
        "b": {"scale": [{"time": 0, "x": 1, "y": 1, "curve": [0.1, 0.2, 0.3, 0.4]}, {"time": 2, "x": -1, "y": 0.5}]}
      },
      "slots": {
        "flat": {"attachment": [{"time": 0.5, "name": "other"}, {"time": 1.5, "name": null}],
                 "color": [{"time": 0, "color": "ff000080"}, {"time": 1, "color": "00ff00ff"}]},
        "skin": {"twoColor": [{"time": 0, "light": "ffffffff", "dark": "000000"}, {"time": 1, "light": "808080ff", "dark": "ffffff"}]}
      },
      "deform": {"default": {
        "flat": {"flat": [{"time": 0}, {"time": 1, "offset": 2, "vertices": [1, 1, 2]}]},
        "skin": {"weighted": [{"time": 0, "vertices": [1, 1, 1, 1, 1, 1, 1, 1]}]}
      }},
      "drawOrder": [{"time": 0.25, "offsets": [{"slot": "hit", "offset": -3}]}, {"time": 0.75}],
      "events": [{"time": 0, "name": "hit"}, {"time": 1.25, "name": "hit", "int": 2}]
    },
    "still": {}
  }
})";

// A rig with one of each constraint, all from the root (y up, as in the data):
// - "reach": an IK chain "upper" (12 long) and "lower" (12 long, a blue dot at its tip) bent
//   to the bone "goal" at (16, 12);
// - "copy": the bone "follower" (a green square) put on the point 4 along the x axis of
//   "anchor" at (40, 20), which is turned 90 degrees (so at (40, 24)), taking its turn less 90;
// - "ride": the bone "rider" (a red square) a quarter of the way along the path "line", a
//   straight line from (0, 30) to (40, 30), so at (10, 30).
// Without its constraints every constrained bone sits on the root and the chain lies along x.
inline const std::string kConstraintJson = R"({
  "bones": [
    {"name": "root"},
    {"name": "upper", "parent": "root", "length": 12},
    {"name": "lower", "parent": "upper", "x": 12, "length": 12},
    {"name": "goal", "parent": "root", "x": 16, "y": 12},
    {"name": "follower", "parent": "root"},
    {"name": "anchor", "parent": "root", "x": 40, "y": 20, "rotation": 90},
    {"name": "rider", "parent": "root"}
  ],
  "slots": [
    {"name": "tip", "bone": "lower", "attachment": "dot"},
    {"name": "copy", "bone": "follower", "attachment": "square2"},
    {"name": "track", "bone": "root", "attachment": "line"},
    {"name": "ride", "bone": "rider", "attachment": "square"}
  ],
  "ik": [{"name": "reach", "bones": ["upper", "lower"], "target": "goal", "bendPositive": false}],
  "transform": [{"name": "copy", "bones": ["follower"], "target": "anchor", "x": 4, "rotation": -90}],
  "path": [{"name": "ride", "bones": ["rider"], "target": "track", "position": 0.25}],
  "skins": {"default": {
    "tip": {"dot": {"x": 12, "width": 4, "height": 4}},
    "copy": {"square2": {"width": 4, "height": 4}},
    "track": {"line": {"type": "path", "vertexCount": 6, "lengths": [40],
      "vertices": [-10, 30, 0, 30, 10, 30, 30, 30, 40, 30, 50, 30]}},
    "ride": {"square": {"width": 4, "height": 4}}
  }},
  "animations": {"hold": {}}
})";

// A 32 x 32 red square on the root clipped by an L: the square less its top-right quarter
// (y up), a concave polygon.
inline const std::string kConcaveClipJson = R"({
  "bones": [{"name": "root"}],
  "slots": [
    {"name": "mask", "bone": "root", "attachment": "l"},
    {"name": "body", "bone": "root", "attachment": "square"}
  ],
  "skins": {"default": {
    "mask": {"l": {"type": "clipping", "end": "body", "vertexCount": 6,
      "vertices": [-16, -16, 16, -16, 16, 0, 0, 0, 0, 16, -16, 16]}},
    "body": {"square": {"width": 32, "height": 32}}
  }},
  "animations": {"hold": {}}
})";

// The page: red top-left, green top-right, blue bottom-left, white bottom-right.
inline std::vector<uint8_t> PagePng()
{
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t r = 255, g = 255, b = 255;
            if (y < 4 && x < 4) g = b = 0;
            else if (y < 4) r = b = 0;
            else if (x < 4) r = g = 0;
            rgba.insert(rgba.end(), {r, g, b, 255});
        }
    return fixtures::EncodePNGRGBA(8, 8, rgba);
}

}  // namespace skeletontest
