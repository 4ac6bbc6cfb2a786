// The extension packages of the game data: their model, the "EXTN" reader, the preparation that
// defines every function as a native call, the per-id call tables behind call indices above
// 500000, and the files' initialisation and finalisation functions.
#pragma once

#include <cstdint>

struct RValue;

constexpr int32_t kExtensionArgumentKinds = 16;
// Ids above this are refused: the call tables are sized by the largest id.
constexpr int32_t kExtensionLargestId = 1 << 20;

struct CExtensionConstant {
    char* name = nullptr;
    char* value = nullptr;
    virtual ~CExtensionConstant();
};

struct CExtensionPackage;

struct CExtensionFunction {
    char* name = nullptr;
    char* externalName = nullptr;
    int32_t kind = 0;
    int32_t id = 0;
    int32_t argumentCount = -1;
    int32_t argumentKinds[kExtensionArgumentKinds];
    int32_t returnKind = 2;
    CExtensionPackage* package = nullptr;

    CExtensionFunction();
    virtual ~CExtensionFunction();
    // Kind i; 2 (a number) from 16 on.
    int32_t ArgumentKind(int32_t i) const { return i >= 0 && i < kExtensionArgumentKinds ? argumentKinds[i] : 2; }
};

struct CExtensionFile {
    char* fileName = nullptr;
    int32_t kind = 0;
    char* initName = nullptr;
    char* finalName = nullptr;
    int32_t functionCount = 0;
    CExtensionFunction** functions = nullptr;
    int32_t constantCount = 0;
    CExtensionConstant** constants = nullptr;
    virtual ~CExtensionFile();
};

struct CExtensionPackage {
    char* name = nullptr;
    char* secondText = nullptr;
    char* thirdText = nullptr;
    int32_t fileCount = 0;
    CExtensionFile** files = nullptr;

    CExtensionPackage();  // named "temp%d" with one draw of the game's random generator
    virtual ~CExtensionPackage();
};

// Reads the chunk body (offsets are from the start of the image) into the package table; false
// when the chunk is damaged (a record or text outside the file), the table then empty.
bool Extension_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
int Extension_Prepare();
// The id of the first function of that exact name, or -1.
int32_t Extension_FindIdByName(const char* name);
bool Extension_Call(int32_t id, int32_t argc, RValue* args, RValue* result);
bool Extension_RunInitFunctions();
bool Extension_RunFinalFunctions();
// Frees the packages and the tables (shut-down and tests).
void Extension_Free();

// The table as loaded (tests).
int32_t Extension_PackageCount();
const CExtensionPackage* Extension_Package(int32_t slot);
int32_t Extension_LargestId();
// The definition index and the call kind of an id; -1 outside the tables.
int32_t Extension_DefinitionOf(int32_t id);
int32_t Extension_CallKindOf(int32_t id);
