#include "data/FileBuiltins.h"

// not built yet: the file built-ins; nothing is registered and no file is ever open.
void File_RegisterBuiltins() {}
void FileBin_Shutdown() {}
