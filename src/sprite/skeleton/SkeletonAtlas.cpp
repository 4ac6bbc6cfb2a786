// The text atlas: pages (a file name line, then "key: value" lines) and, on each page, regions
// (a name line, then indented "key: value" lines), pages separated by empty lines.
#include <cstdlib>
#include <cstring>

#include "platform/HookRegistry.h"
#include "platform/Numeric.h"
#include "sprite/skeleton/SkeletonKit.h"

namespace skeleton {

// Turns atlas text into an Atlas that owns its pages and regions, and finds regions by name.
// FromText walks the text once, line by line, then checks each page and passes it to the
// createTexture hook, and last checks each region and has SetUVs turn its pixel box into texture
// coordinates. The hooks live in this one global, so createTexture has to be set before a parse
// for that atlas to get textures. Deleting the Atlas hands its pages to disposeTexture.
KitCallbacks g_KitCallbacks;

namespace {

const HookTable kKitCallbacks("KitCallbacks", {QV_REQUIRED_HOOK(g_KitCallbacks, createTexture), QV_REQUIRED_HOOK(g_KitCallbacks, disposeTexture),
                                               QV_REQUIRED_HOOK(g_KitCallbacks, readFile)});

// Only stored and handed back here; SetUVs does not consult it.
bool g_yDown = false;

// Sizes beyond this are not texture pages; they are refused rather than trusted.
constexpr long kLargestPageSide = 65536;

std::string Trim(const char* begin, const char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t' || *begin == '\r')) ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t' || end[-1] == '\r')) --end;
    // Built from two pointers, so a zero byte inside the range survives, and FromText can detect
    // it.
    return std::string(begin, end);
}

// Up to four comma-separated integers; the number read.
int ReadInts(const std::string& value, long* out, int most)
{
    int n = 0;
    const char* p = value.c_str();
    while (n < most && *p != '\0') {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // strtol leaves end at p when it finds no number, so "12, x" stops here with 1 read.
        if (end == p) break;
        // Clamped to the limit either way: 100000 becomes 65536. This also keeps x + width in
        // SetUVs far inside int32_t.
        out[n++] = v < -kLargestPageSide ? -kLargestPageSide : v > kLargestPageSide ? kLargestPageSide : v;
        p = end;
        while (*p == ' ' || *p == ',') ++p;
    }
    return n;
}

void SetUVs(AtlasRegion* r)
{
    // A page without a size divides by 1, which leaves the coordinates in pixels.
    const float w = r->page->width > 0 ? static_cast<float>(r->page->width) : 1.0f;
    const float h = r->page->height > 0 ? static_cast<float>(r->page->height) : 1.0f;
    // A rotated region lies on its side in the page, so its sides swap. With width 30, height 10
    // and x 64 on a 128-wide page, across is 10 and u runs from 0.5 to 74/128.
    const int32_t across = r->rotate ? r->height : r->width, down = r->rotate ? r->width : r->height;
    r->u = static_cast<float>(r->x) / w;
    r->v = static_cast<float>(r->y) / h;
    r->u2 = static_cast<float>(r->x + across) / w;
    r->v2 = static_cast<float>(r->y + down) / h;
}

}  // namespace

void SetYDown(bool yDown) { g_yDown = yDown; }
bool YDown() { return g_yDown; }

Atlas::~Atlas()
{
    // Also runs when FromText gives up, so a page can arrive here before createTexture has seen
    // it.
    for (AtlasPage* page : pages) {
        if (g_KitCallbacks.disposeTexture != nullptr) g_KitCallbacks.disposeTexture(page);
        delete page;
    }
    for (AtlasRegion* region : regions) delete region;
}

// Linear search; of regions sharing a name, the first in the text wins. The Atlas keeps ownership
// of the result.
AtlasRegion* Atlas::FindRegion(const std::string& name) const
{
    for (AtlasRegion* r : regions)
        if (r->name == name) return r;
    return nullptr;
}

// The caller owns the returned Atlas. On failure the result is null and the reason is in *error,
// so error must not be null. The text needs no terminating zero, since length bounds every read.
Atlas* Atlas::FromText(const char* text, int64_t length, const char* directory, std::string* error)
{
    if (text == nullptr || length <= 0) {
        *error = "Atlas is empty";
        return nullptr;
    }
    auto* atlas = new Atlas;
    AtlasPage* page = nullptr;
    AtlasRegion* region = nullptr;
    bool expectPage = true;
    const std::string dir = directory != nullptr ? directory : "";
    const char* p = text;
    const char* const end = text + length;
    std::vector<AtlasPage*> created;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (lineEnd == nullptr) lineEnd = end;
        const std::string line = Trim(p, lineEnd);
        p = lineEnd < end ? lineEnd + 1 : end;
        // Runs of empty lines act as one separator, and a line of blanks or a lone '\r' counts as
        // empty.
        if (line.empty()) {
            expectPage = true;
            region = nullptr;
            continue;
        }
        if (line.find('\0') != std::string::npos) {
            *error = "Atlas text holds a zero byte";
            delete atlas;
            return nullptr;
        }
        const size_t colon = line.find(':');
        // Tested before the colon, so a page name may contain one. As this starts out true, page
        // is set before any region or value line is reached.
        if (expectPage) {
            page = new AtlasPage;
            page->name = line;
            atlas->pages.push_back(page);
            expectPage = false;
            region = nullptr;
            continue;
        }
        if (colon == std::string::npos) {
            region = new AtlasRegion;
            region->name = line;
            region->page = page;
            atlas->regions.push_back(region);
            continue;
        }
        const std::string key = Trim(line.c_str(), line.c_str() + colon);
        const std::string value = Trim(line.c_str() + colon + 1, line.c_str() + line.size());
        long v[4] = {0, 0, 0, 0};
        // Until the first region name, values belong to the page; afterwards the same "size" key
        // describes the region.
        if (region == nullptr) {
            if (key == "size" && ReadInts(value, v, 2) == 2) {
                page->width = static_cast<int32_t>(v[0]);
                page->height = static_cast<int32_t>(v[1]);
            }
            continue;  // format, filter and repeat do not change what is drawn here
        }
        if (key == "rotate") {
            // Any other value, "180" included, leaves the region unrotated.
            region->rotate = value == "true" || value == "90";
        } else if (key == "xy" && ReadInts(value, v, 2) == 2) {
            region->x = static_cast<int32_t>(v[0]);
            region->y = static_cast<int32_t>(v[1]);
        } else if (key == "size" && ReadInts(value, v, 2) == 2) {
            region->width = static_cast<int32_t>(v[0]);
            region->height = static_cast<int32_t>(v[1]);
        } else if (key == "orig" && ReadInts(value, v, 2) == 2) {
            region->originalWidth = static_cast<int32_t>(v[0]);
            region->originalHeight = static_cast<int32_t>(v[1]);
        } else if (key == "offset" && ReadInts(value, v, 2) == 2) {
            region->offsetX = static_cast<int32_t>(v[0]);
            region->offsetY = static_cast<int32_t>(v[1]);
        } else if (key == "index" && ReadInts(value, v, 1) == 1) {
            region->index = static_cast<int32_t>(v[0]);
        }
    }
    if (atlas->pages.empty()) {
        *error = "Atlas has no pages";
        delete atlas;
        return nullptr;
    }
    for (AtlasPage* pg : atlas->pages) {
        if (pg->width < 0 || pg->height < 0) {
            *error = "Atlas page has a negative size";
            delete atlas;
            return nullptr;
        }
        // The directory is joined as it stands, so it must bring its own trailing separator. This
        // loop comes before SetUVs, which therefore sees any page size the hook writes.
        if (g_KitCallbacks.createTexture != nullptr) g_KitCallbacks.createTexture(pg, (dir + pg->name).c_str());
    }
    for (AtlasRegion* r : atlas->regions) {
        if (r->width < 0 || r->height < 0) {
            *error = "Atlas region '" + r->name + "' has a negative size";
            delete atlas;
            return nullptr;
        }
        // Without an "orig" line the region counts as untrimmed, and its original size is its
        // packed size.
        if (r->originalWidth == 0 && r->originalHeight == 0) {
            r->originalWidth = r->width;
            r->originalHeight = r->height;
        }
        SetUVs(r);
    }
    return atlas;
}

}  // namespace skeleton
