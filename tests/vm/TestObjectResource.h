// The object resources of the object subsystem as the interpreter tests see them: one definition
// for the whole test binary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CInstance;

class CObjectResource {
public:
    int32_t index = 0;
    std::string name;
    std::vector<CInstance*> instances;
};
