#include "data/DataInstaller.h"

#include "data/DsCsv.h"
#include "data/Files.h"
#include "data/Json.h"
#include "jsrt/GlobalObject.h"

void Data_InstallHooks()
{
    LoadSave_InstallFileRoutines();
    // The CSV reader of the platform layer makes its grids as ds_grids.
    DsCsv_InstallGridTarget();
    // JSON.stringify of the object runtime writes values as the JSON built-ins do.
    JS_SetValueToJson(Json_ValueToObject);
}
