// The live rooms by room index: slot i holds the live copy of room i while it exists (the
// room being played, and every persistent room that has been left).
#pragma once

#include <cstdint>

class CRoom;

// At least n slots (new ones empty).
void LiveRooms_Grow(int32_t n);
// Exactly n slots, every one empty (the rooms they held are not freed).
void LiveRooms_Reset(int32_t n);
int32_t LiveRooms_Count();
CRoom* LiveRooms_Get(int32_t index);
void LiveRooms_Set(int32_t index, CRoom* room);
// Every live room cleared and freed; no slot left.
void LiveRooms_FreeAll();
