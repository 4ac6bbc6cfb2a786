#include "render/RenderInstaller.h"

#include "platform/EmbeddedImage.h"
#include "platform/MessageBox.h"
#include "render/RenderBackend.h"

namespace {

// The program's own images ("RAW " or PNG entries of the embedded table) become textures; there
// are none to make before the device exists or after it is gone.
void* LoadEmbeddedImage(const void* data, uint32_t size)
{
    if (!GR_D3D_DeviceExists()) return nullptr;
    return GR_D3D_CreateTextureFromFileData(data, size, nullptr, false);
}

}  // namespace

void Render_InstallHooks()
{
    MessageBox_SetPrepareForDialogHook(GR_D3D_PrepareForDialog);
    EmbeddedImage_SetTextureLoader(LoadEmbeddedImage);
}
