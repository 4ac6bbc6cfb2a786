// The thin layer over the system's sockets (IPv4): start-up, error texts, name resolution and
// the handle-level helpers the socket methods share.
#pragma once

#include <cstdint>

#include <netinet/in.h>

// The result of the last connect (0 after a would-block start) or the error number of the last
// failed name resolution.
extern int Winsock_LastResult;

int Winsock_Start();
// The error number of the last failed call, in the numbering the texts use.
int Winsock_LastError();
void Winsock_PrintError();
// The address of a host text ("localhost" is 127.0.0.1 without asking the resolver), or false.
bool Winsock_ResolveAddress(const char* host, sockaddr_in* out);
// The dotted text of the resolved address into out (16 bytes), or false.
bool Winsock_ResolveText(const char* host, char* out);
// Dotted "%d.%d.%d.%d" text of an address (out: 16 bytes).
void Winsock_AddressText(const sockaddr_in& address, char* out);
void Winsock_CloseHandle(int handle);
