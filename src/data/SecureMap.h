// Secure map files and buffers: a ds_map stored so that only the same machine reads it back.
// The stored form is an 80-character key derived from the machine's identity, then the base64
// of the map's JSON text and a zero byte.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class IBuffer;

constexpr int32_t kDsSecureKeyLength = 80;

// What this subsystem asks of the platform services (Platform_GetMachineGuid), which install their
// routine when they start; a null member keeps the Linux default: /etc/machine-id, then
// /var/lib/dbus/machine-id, else "NOT SUPPORTED".
struct DsSecurePlatform {
    // The machine's identity as a new text from the memory manager (the caller frees it).
    char* (*getMachineGuid)() = nullptr;
};
inline DsSecurePlatform g_DsSecurePlatform;

// The machine identity through the installed routine or the default; never null.
char* DsSecure_MachineGuid();
// The machine key: 80 lower-case hexadecimal characters and a zero, built afresh each time and
// never kept. Two SHA-1 digests of texts derived from the identity, their five words printed
// alternately (first digest's word 1, second digest's word 1, ...).
void DsSecure_MachineKey(char key[kDsSecureKeyLength + 1]);
// Whether 80 stored characters are this machine's key (compared in ten pieces of eight).
bool DsSecure_CheckKey(const char* stored);

// The stored form of a map (the key, the base64 of its JSON text, a zero byte) as a new block
// from the memory manager, its length in *length; "{ }" stands for a map without JSON text.
uint8_t* DsSecure_BuildStoredForm(int32_t mapId, int64_t* length);
// A new map from stored bytes: -1 unless the first 80 bytes are this machine's key and the rest,
// up to a zero byte or the end, decodes to a JSON object.
int32_t DsSecure_MapFromStoredForm(const uint8_t* bytes, int64_t length);

// A new map from a buffer's stored form: the key at the buffer's position (read with
// IBuffer::Read, which moves the position), then the text up to its zero byte or the end of the
// block; -1 as for the stored bytes, and for a buffer too short to hold a key.
int32_t DsSecure_MapFromBuffer(IBuffer* buffer);

// Registers ds_map_secure_save, ds_map_secure_load, ds_map_secure_load_buffer and
// ds_map_secure_save_buffer (the map group's last four).
void DsSecure_RegisterBuiltins();
