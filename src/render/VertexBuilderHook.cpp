#include "render/RenderBackend.h"

// The vertex builder keeps nothing that must go before the back end shuts down.
void GR_D3D_OnVertexBuilderShutdown() {}
