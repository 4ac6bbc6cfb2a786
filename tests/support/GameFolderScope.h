// Makes a folder the game's own folder (and, when given, another the save area) for the life
// of a test, so that the file mappings take files in it for the game's files.
#pragma once

#include <string>

#include "data/Files.h"
#include "data/DataInstaller.h"

class GameFolderScope {
public:
    explicit GameFolderScope(const std::string& folder, const std::string& saveArea = "")
    {
        SaveArea() = saveArea.empty() || saveArea.back() == '/' ? saveArea : saveArea + "/";
        LoadSave_SetBundleFolder(folder.empty() || folder.back() == '/' ? folder.c_str() : (folder + "/").c_str());
        static constexpr LoadSaveServices kServices = {SavePrefix, nullptr, nullptr};
        LoadSave_SetServices(&kServices);
        Data_InstallHooks();
    }
    ~GameFolderScope()
    {
        LoadSave_SetServices(nullptr);
        LoadSave_SetBundleFolder("");
        SaveArea().clear();
    }
    GameFolderScope(const GameFolderScope&) = delete;
    GameFolderScope& operator=(const GameFolderScope&) = delete;

private:
    static std::string& SaveArea()
    {
        static std::string folder;
        return folder;
    }
    static const char* SavePrefix() { return SaveArea().c_str(); }
};
