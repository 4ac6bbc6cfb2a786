// The debugger's view of the data structures.
#pragma once

class DataReader;
class DebugWriter;

// u32 the sizes of the id tables of lists, stacks, maps, queues, priority queues and grids.
void Debug_WriteDsCounts(DebugWriter* out);
// The contents of the data structures a request names, page by page.
void Debug_SendDsContents(DebugWriter* out, DataReader& in);
// One stored value replaced; u32 1 when the structure and the position exist.
void Debug_EditDs(DebugWriter* out, DataReader& in);
