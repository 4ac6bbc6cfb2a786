/*
 * Plugs creating, finding, filling and destroying ds_grids into the CSV reader as plain function
 * pointers, with the grid passed as an untyped pointer.
 */
#include "data/DsCsv.h"

#include "data/DsGrid.h"
#include "platform/Csv.h"
#include "value/RValue.h"

namespace {

void* GridOf(int32_t id) { return g_DsGrids.Get(id); }

void SetCell(void* target, int32_t column, int32_t row, const char* text, size_t length)
{
    auto* grid = static_cast<CDS_Grid*>(target);
    if (!grid->Inside(column, row)) return;
    RValue value;
    value.pRefString = RefString_Create(text, static_cast<int64_t>(length));
    value.flags = 0;
    value.kind = VALUE_STRING;
    grid->SetCell(column, row, &value);
    // The grid holds its own copy by now, so the reference made here is dropped.
    RValue_Release(&value);
}

}  // namespace

void DsCsv_InstallGridTarget()
{
    CsvGridTarget target;
    target.create = DsGrid_Create;
    target.get = GridOf;
    target.setCell = SetCell;
    target.destroy = DsGrid_DestroyId;
    CSV_SetGridTarget(&target);
}
