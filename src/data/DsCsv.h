// The grids of the platform layer's CSV reader (load_csv) are ds_grids.
#pragma once

// Installs the routines through which the CSV reader makes, fills and destroys its grids.
void DsCsv_InstallGridTarget();
