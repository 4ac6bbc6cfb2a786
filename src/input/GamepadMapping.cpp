/*
 * Turns text lines that describe controller layouts into binding records and keeps them in one
 * linked list that is searched by controller GUID. Text from the built-in table, a file, a script
 * or the environment passes through Mapping_Parse, and Mapping_AddToDatabase then puts the record
 * at the front of the list. A later entry therefore hides an earlier one with the same GUID, and
 * the order of loading sets the precedence. The list owns its records until Mapping_ClearDatabase
 * frees them; Mapping_FindByGUID and Mapping_DatabaseHead only lend pointers. Mapping_ToString
 * goes the other way, from a record to a line.
 */
#include "input/GamepadMapping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/InputHooks.h"
#include "input/InputText.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"

// The position of a name here is its index in GamepadMapping::bindings, and
// DirectInput_ApplyMapping counts on it: 0-15 are buttons, 16-19 the stick axes and 20 the back
// button. Moving a name would send its control to another place without any error.
const char* const kMappingKeys[kMappingBindingCount] = {
    "a",     "b",         "x",          "y",      "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide", "start",   "leftstick", "rightstick", "dpup",     "dpdown",
    "dpleft", "dpright",  "leftx",      "lefty",  "rightx",       "righty",        "back",
};

namespace {

// Head of the list, newest record first. Records are linked through their next field and belong to
// this list.
GamepadMapping* g_database = nullptr;

// DirectInput controllers by their Windows-form product GUID (vendor and product id, low byte
// first, eight zero bytes, "PIDVID"). The rows that the layout notes do not name bind the
// usual layout of such pads: buttons, the digital pad on hat 0 and the sticks on axes.
const char kBuiltinTable[] =
    "# Windows - DINPUT\n"
    "8f0e1200000000000000504944564944,Acme,platform:Windows,x:b2,a:b0,b:b1,y:b3,back:b8,start:b9,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,dpup:h0.1,leftshoulder:b4,lefttrigger:b5,rightshoulder:b6,righttrigger:b7,leftstick:b10,rightstick:b11,leftx:a0,lefty:a1,rightx:a3,righty:a2,\n"
    "341a3608000000000000504944564944,Gamepad 1a34:0836,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "ffff0000000000000000504944564944,Gamepad ffff:0000,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "6d0416c2000000000000504944564944,Gamepad 046d:c216,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "0d0f6e00000000000000504944564944,Gamepad 0f0d:006e,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "6d0419c2000000000000504944564944,Gamepad 046d:c219,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "88880803000000000000504944564944,Gamepad 8888:0308,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "4c056802000000000000504944564944,Gamepad 054c:0268,a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,guide:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a3,righttrigger:a4,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,platform:Windows,\n"
    "25090500000000000000504944564944,Gamepad 0925:0005,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "4c05c405000000000000504944564944,Sony DualShock 4,a:b1,b:b2,y:b3,x:b0,start:b9,guide:b12,back:b13,leftstick:b10,rightstick:b11,leftshoulder:b4,rightshoulder:b5,dpup:h0.1,dpleft:h0.8,dpdown:h0.4,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,lefttrigger:a3,righttrigger:a4,platform:Windows,\n"
    "4c05cc09000000000000504944564944,Gamepad 054c:09cc,a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,guide:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a3,righttrigger:a4,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,platform:Windows,\n"
    "4c05a00b000000000000504944564944,Gamepad 054c:0ba0,a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,guide:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a3,righttrigger:a4,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,platform:Windows,\n"
    "6d0418c2000000000000504944564944,Gamepad 046d:c218,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "36280100000000000000504944564944,Gamepad 2836:0001,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "4f0400b3000000000000504944564944,Gamepad 044f:b300,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "00f00300000000000000504944564944,Gamepad f000:0003,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "00f0f100000000000000504944564944,Gamepad f000:00f1,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "28040140000000000000504944564944,Gamepad 0428:4001,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "ff113133000000000000504944564944,Gamepad 11ff:3331,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "8f0e0300000000000000504944564944,Gamepad 0e8f:0003,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "8f0e0d31000000000000504944564944,Gamepad 0e8f:310d,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "10080300000000000000504944564944,Gamepad 0810:0003,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "79000600000000000000504944564944,Gamepad 0079:0006,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "4b12014d000000000000504944564944,Gamepad 124b:4d01,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "d6206dca000000000000504944564944,Gamepad 20d6:ca6d,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "a3060cff000000000000504944564944,Gamepad 06a3:ff0c,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "4f0415b3000000000000504944564944,Gamepad 044f:b315,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "6f0e1e01000000000000504944564944,Gamepad 0e6f:011e,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "83056020000000000000504944564944,Gamepad 0583:2060,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "10080100000000000000504944564944,Gamepad 0810:0001,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "49190204000000000000504944564944,Gamepad 1949:0402,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "4f0423b3000000000000504944564944,Gamepad 044f:b323,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "0d0f4900000000000000504944564944,Gamepad 0f0d:0049,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "79004318000000000000504944564944,Gamepad 0079:1843,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "79000018000000000000504944564944,Gamepad 0079:1800,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "2509e803000000000000504944564944,Gamepad 0925:03e8,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "300f1001000000000000504944564944,Gamepad 0f30:0110,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "10280900000000000000504944564944,Gamepad 2810:0009,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "63252305000000000000504944564944,Gamepad 2563:0523,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "20380900000000000000504944564944,Gamepad 3820:0009,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "02200090000000000000504944564944,Gamepad 2002:9000,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "ff113133000000000000504944564944,Gamepad 11ff:3331 (second layout),a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,guide:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a3,righttrigger:a4,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,platform:Windows,\n"
    "341a0108000000000000504944564944,Gamepad 1a34:0801,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "c0111352000000000000504944564944,Gamepad 11c0:5213,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "100801e5000000000000504944564944,Gamepad 0810:e501,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n"
    "79000600000000000000504944564944,Gamepad 0079:0006 (second layout),a:b1,b:b2,x:b0,y:b3,back:b8,start:b9,guide:b12,leftshoulder:b4,rightshoulder:b5,lefttrigger:a3,righttrigger:a4,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a5,platform:Windows,\n"
    "7e050920000000000000504944564944,Gamepad 057e:2009,a:b2,b:b1,x:b3,y:b0,back:b8,start:b9,leftshoulder:b4,rightshoulder:b5,lefttrigger:b6,righttrigger:b7,leftstick:b10,rightstick:b11,dpup:h0.1,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,leftx:a0,lefty:a1,rightx:a2,righty:a3,platform:Windows,\n";

// Digits at *p as a number, saturated at INT32_MAX; false when there are none.
bool ReadNumber(const char*& p, int32_t* value)
{
    // On failure neither the pointer nor the value is changed, so the caller's default stays.
    if (*p < '0' || *p > '9') return false;
    int64_t n = 0;
    while (*p >= '0' && *p <= '9') {
        // The 64-bit sum cannot overflow, because n is at most INT32_MAX before it is multiplied
        // by ten.
        n = n * 10 + (*p - '0');
        // Clamping inside the loop still consumes the remaining digits: 99999999999 ends as
        // 2147483647 with the pointer behind the last digit, so the character that follows is
        // judged correctly.
        if (n > INT32_MAX) n = INT32_MAX;
        ++p;
    }
    *value = static_cast<int32_t>(n);
    return true;
}

// One binding from a value ("a0", "+a2", "a1~", "b3", "h0.4"); an unreadable value leaves the
// binding unbound.
void ParseValue(const char* value, GamepadBinding* binding)
{
    // The value is read as an optional sign, a letter for the kind and a number. Thus "+a2" gives
    // axis 2 with the positive-half flag, and "b3" gives button 3 with no flags.
    const char* p = value;
    int32_t flags = 0;
    if (*p == '+') {
        flags = BINDING_POSITIVE_HALF;
        ++p;
    } else if (*p == '-') {
        flags = BINDING_NEGATIVE_HALF;
        ++p;
    }
    // Stepping on is allowed because the caller never passes an empty value. A sign standing alone
    // leaves the terminator as the letter, which falls to the default case and reads no further.
    const char letter = *p++;
    int32_t index = 0, mask = 0;
    switch (letter) {
    case 'a':
        // Leaving early keeps whatever the binding held. If a key appears twice and its second
        // value has no number, the first binding stays in force.
        if (!ReadNumber(p, &index)) return;
        // The tilde is looked for right behind the digits, so "a1~" is axis 1 with the inverted
        // flag. Text after that point is ignored.
        if (*p == '~') flags |= BINDING_INVERTED;
        *binding = {BINDING_AXIS, index, -1, flags};
        return;
    case 'b':
        if (!ReadNumber(p, &index)) return;
        *binding = {BINDING_BUTTON, index, -1, flags};
        return;
    case 'h':
        // A hat index is exactly one digit followed by a dot: "h0.4" passes, "h10.4" leaves the
        // binding as it was. The second character is read only after the first proved to be a
        // digit, so the test does not run past the end of the text.
        if (*p < '0' || *p > '9' || p[1] != '.') return;
        index = *p - '0';
        p += 2;
        // The mask is made of the direction bits that DirectInput_PovToHat returns: 1 up, 2 right,
        // 4 down, 8 left. So "h0.4" is down on the first hat, and since a hat held right and down
        // reads 6, it counts there too.
        if (!ReadNumber(p, &mask)) return;
        *binding = {BINDING_HAT, index, mask, flags};
        return;
    default:
        // An unknown letter is reported but does not spoil the line; the other bindings of the
        // mapping are still read.
        OutputConsole->Output("Unable to parse gamepad mapping value - %s", value);
        return;
    }
}

int32_t PlatformOf(const char* value)
{
    // The comparison ignores case. A name that is none of the four counts as Windows, and so takes
    // part in lookups, because Mapping_FindByGUID accepts only Windows entries.
    if (Input_EqualsNoCase(value, "windows")) return kMappingPlatformWindows;
    if (Input_EqualsNoCase(value, "mac os x")) return kMappingPlatformMacOS;
    if (Input_EqualsNoCase(value, "linux")) return kMappingPlatformLinux;
    if (Input_EqualsNoCase(value, "android")) return kMappingPlatformAndroid;
    return kMappingPlatformWindows;
}

int KeyIndexOf(const char* key, size_t length)
{
    // The key is a piece of a longer line with no terminator of its own, so its length is passed
    // along. An unknown key gives -1 and Mapping_Parse passes over that field.
    for (int i = 0; i < kMappingBindingCount; ++i)
        if (Input_EqualsNoCase(key, length, kMappingKeys[i])) return i;
    return -1;
}

}  // namespace

GamepadMapping* Mapping_Parse(const char* line)
{
    if (line == nullptr) return nullptr;
    // The first two commas enclose the name, and a line without both is refused before anything is
    // allocated. This is the only format error that makes the parse fail; the GUID's length and
    // digits are not checked.
    const char* first = std::strchr(line, ',');
    if (first == nullptr) return nullptr;
    const char* second = std::strchr(first + 1, ',');
    if (second == nullptr) return nullptr;
    auto* mapping = new GamepadMapping;
    // The GUID is kept as text, in the spelling of the line, because lookups compare text without
    // regard to case.
    mapping->guid = Input_CopyText(line, static_cast<size_t>(first - line));
    mapping->name = Input_CopyText(first + 1, static_cast<size_t>(second - first - 1));
    const char* field = second + 1;
    // Each pass handles one field of the form key:value and moves on behind its comma.
    for (;;) {
        const char* end = std::strchr(field, ',');
        // The last field may end with the text instead of a comma, so lines with and without a
        // closing comma are both read in full.
        const size_t length = end != nullptr ? static_cast<size_t>(end - field) : std::strlen(field);
        const void* colonAt = std::memchr(field, ':', length);
        // A closing comma leaves an empty field, which has no colon and ends the loop here. A
        // field without a colon in the middle of a line ends it as well, and the fields behind it
        // are not read.
        if (colonAt == nullptr) break;
        const auto* colon = static_cast<const char*>(colonAt);
        const auto keyLength = static_cast<size_t>(colon - field);
        // Takes what lies between the colon and the end of the field: "dpup:h0.1" is 9 characters
        // with a key of 4, so 9 - 4 - 1 = 4 are copied. The copy gives the value the terminator
        // that PlatformOf and ParseValue rely on.
        char* value = Input_CopyText(colon + 1, length - keyLength - 1);
        // The platform is no binding and has no place in kMappingKeys, so it is handled before the
        // key lookup. It may stand anywhere among the fields.
        if (Input_EqualsNoCase(field, keyLength, "platform")) {
            mapping->platform = PlatformOf(value);
        } else if (const int key = KeyIndexOf(field, keyLength); key >= 0 && value[0] != '\0') {
            ParseValue(value, &mapping->bindings[key]);
        }
        // The value is a working copy for this field alone. The bindings store only numbers, so
        // nothing points into it any more.
        QV_FREE(value);
        if (end == nullptr) break;
        field = end + 1;
    }
    // The record belongs to the caller, who passes it to Mapping_AddToDatabase or frees it with
    // Mapping_Free.
    return mapping;
}

void Mapping_Free(GamepadMapping* mapping)
{
    // The two texts and the record come from different allocators, so each is released in its own
    // way. The record is not unhooked from the database, so one that is still in the list must be
    // taken out before this is called.
    if (mapping == nullptr) return;
    QV_FREE(mapping->guid);
    QV_FREE(mapping->name);
    delete mapping;
}

void Mapping_AddToDatabase(GamepadMapping* mapping)
{
    // Null is accepted so that the result of Mapping_Parse can be passed straight in, as the
    // start-up code does.
    if (mapping == nullptr) return;
    // Marks the record as owned by the list. From here on Mapping_ClearDatabase frees it, and the
    // caller must not.
    mapping->database = true;
    // Putting the record in front makes the newest win. GUIDs are not checked for duplicates: the
    // built-in table has two rows for 0079:0006, and the second one, added later, is the one
    // found.
    mapping->next = g_database;
    g_database = mapping;
}

int Mapping_LoadText(const char* text, int64_t length)
{
    // The text is bounded by its length and needs no terminator. The return value counts the
    // mappings added, so skipped and unreadable lines do not show in it.
    if (text == nullptr || length <= 0) return 0;
    int added = 0;
    const char* end = text + length;
    const char* p = text;
    while (p < end) {
        const char* lineEnd = p;
        while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n' && *lineEnd != '\0') ++lineEnd;
        // Drops empty lines and comment lines. The # counts only as the very first character; with
        // a space before it the line goes to the parser.
        if (lineEnd > p && *p != '#') {
            // Mapping_Parse searches for commas up to a terminator, so the line must be cut out.
            // Without the copy a line would run on into those behind it.
            char* line = Input_CopyText(p, static_cast<size_t>(lineEnd - p));
            if (GamepadMapping* mapping = Mapping_Parse(line)) {
                Mapping_AddToDatabase(mapping);
                ++added;
            } else {
                // A bad line is reported to the debug console and skipped, and loading goes on
                // with the next one.
                DebugConsole->Output("Unable to parse mapping string - %s\n", line);
            }
            QV_FREE(line);
        }
        // The whole run of line breaks and zero bytes is skipped at once, so a carriage return
        // with a line feed counts as one break. When the line was empty, p stands on such a
        // character, so the outer loop always moves forward.
        p = lineEnd;
        while (p < end && (*p == '\r' || *p == '\n' || *p == '\0')) ++p;
    }
    return added;
}

int Mapping_LoadFile(const char* name)
{
    // The file reader is a hook that may not be set. In that case, as with an unreadable file, the
    // answer is 0 and the database stays as it is.
    if (name == nullptr || g_InputData.readSaveOrBundleFile == nullptr) return 0;
    int64_t size = 0;
    uint8_t* bytes = g_InputData.readSaveOrBundleFile(name, &size);
    if (bytes == nullptr) return 0;
    // The buffer goes in with its size, so the reader need not add a terminator. It can be freed
    // right afterwards because the parsed mappings hold their own copies.
    const int added = Mapping_LoadText(reinterpret_cast<const char*>(bytes), size);
    QV_FREE(bytes);
    return added;
}

void Mapping_LoadStartUp()
{
    // The order sets the precedence: the built-in table goes in first, then the file, then the
    // environment variable, and each later source hides earlier entries for the same GUID. The
    // size is reduced by one to leave out the terminator of the table.
    Mapping_LoadText(kBuiltinTable, static_cast<int64_t>(sizeof kBuiltinTable - 1));
    Mapping_LoadFile("gamecontrollerdb.txt");
    // An unset variable is skipped, and a value that does not parse becomes null, which
    // Mapping_AddToDatabase ignores.
    if (const char* config = std::getenv("SDL_GAMECONTROLLERCONFIG")) Mapping_AddToDatabase(Mapping_Parse(config));
}

std::string Mapping_GUIDText(const uint8_t guid[16])
{
    char text[33];
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // The last one lands in text[32], which is why the array has 33 places for 32 digits. Bytes 4c
    // 05 c4 05 become "4c05c405", the lower-case form of the table.
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
    return text;
}

GamepadMapping* Mapping_FindByGUID(const uint8_t guid[16])
{
    // The bytes are turned into text once, and each entry is then compared as text. The search
    // stops at the first Windows entry that fits, which is the one added last. The pointer
    // returned stays owned by the database.
    const std::string text = Mapping_GUIDText(guid);
    for (GamepadMapping* m = g_database; m != nullptr; m = m->next)
        if (m->platform == kMappingPlatformWindows && Input_EqualsNoCase(m->guid, text.c_str())) return m;
    return nullptr;
}

std::string Mapping_ToString(const GamepadMapping* mapping)
{
    if (mapping == nullptr) return {};
    // The platform is written ahead of the bindings, and the bindings follow in the order of
    // kMappingKeys, so the result can list fields in another order than the line it was read from.
    std::string line = std::string(mapping->guid) + "," + mapping->name + ",platform:";
    switch (mapping->platform) {
    case kMappingPlatformMacOS: line += "Mac OS X"; break;
    case kMappingPlatformAndroid: line += "android"; break;
    case kMappingPlatformLinux: line += "linux"; break;
    // Text for any other platform value is "Windows", in step with PlatformOf, which also falls
    // back to it.
    default: line += "Windows"; break;
    }
    line += ",";
    for (int i = 0; i < kMappingBindingCount; ++i) {
        const GamepadBinding& b = mapping->bindings[i];
        // Large enough for the longest case, a hat with two full 32-bit numbers: one letter, a
        // dot, twice 11 characters and the terminator make 25.
        char value[48];
        switch (b.kind) {
        case BINDING_AXIS: std::snprintf(value, sizeof value, "a%d", b.index); break;
        case BINDING_BUTTON: std::snprintf(value, sizeof value, "b%d", b.index); break;
        case BINDING_HAT: std::snprintf(value, sizeof value, "h%d.%d", b.index, b.hatMask); break;
        // Goes on with the next key of the loop, so an unbound control leaves no trace in the
        // line. A mapping with only a on button 1 ends in ",platform:Windows,a:b1,".
        default: continue;
        }
        line += std::string(kMappingKeys[i]) + ":" + value + ",";
    }
    return line;
}

// For walking the list through next, as the script listing does. It is null while the database is
// empty, and the records must not be freed by the caller.
GamepadMapping* Mapping_DatabaseHead() { return g_database; }

void Mapping_ClearDatabase()
{
    while (g_database != nullptr) {
        // The link is read before the record is freed, as it lies inside that record. Afterwards
        // the list is empty, and pointers obtained earlier from Mapping_FindByGUID or
        // Mapping_DatabaseHead must no longer be used.
        GamepadMapping* next = g_database->next;
        Mapping_Free(g_database);
        g_database = next;
    }
}

// Points to constant text that lasts for the whole run and must not be freed. It is the raw table
// with its comment line, not the current contents of the database.
const char* Mapping_BuiltinTable() { return kBuiltinTable; }
