// Named constants: the built-in ones and those of the game options and extensions.
#pragma once

// Builds the named-constant table at initialisation.
void Code_Constant_Init();
// 1 when every option constant has a valid name, else shows "Constant name %s  is not valid."
// and answers 0.
int Code_Constant_Prepare();
// Frees the table at shut-down.
void Code_Constant_Free();
