// The data library's installer: fills the slots it serves in the platform layer's and the
// object runtime's tables (the save area's whole-file routines, the CSV reader's grids, the
// JSON form of values). The start-up calls it with every library's installer.
#pragma once

void Data_InstallHooks();
