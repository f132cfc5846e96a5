#include "svg/fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <mutex>

#include "log/log.h"

namespace morvelant::core::svg {
namespace {

constexpr const char* LOG_TARGET = "morvelant_core::svg::raster";

// Each generic family gets its named font first, then installed look-alikes
// (metric-compatible where one exists) for systems that lack it. Strong
// bindings put them ahead of the system's own preferences, which, for
// "fantasy", is often a symbol font.
constexpr const char* GENERIC_FAMILIES = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="pattern"><test name="family"><string>serif</string></test>
    <edit name="family" mode="prepend_first" binding="strong">
      <string>Times New Roman</string><string>Liberation Serif</string><string>DejaVu Serif</string>
    </edit></match>
  <match target="pattern"><test name="family"><string>sans-serif</string></test>
    <edit name="family" mode="prepend_first" binding="strong">
      <string>Arial</string><string>Liberation Sans</string><string>DejaVu Sans</string>
    </edit></match>
  <match target="pattern"><test name="family"><string>cursive</string></test>
    <edit name="family" mode="prepend_first" binding="strong">
      <string>Comic Sans MS</string><string>Comic Neue</string><string>DejaVu Sans</string>
    </edit></match>
  <match target="pattern"><test name="family"><string>fantasy</string></test>
    <edit name="family" mode="prepend_first" binding="strong">
      <string>Impact</string><string>DejaVu Sans Condensed</string><string>DejaVu Sans</string>
    </edit></match>
  <match target="pattern"><test name="family"><string>monospace</string></test>
    <edit name="family" mode="prepend_first" binding="strong">
      <string>Courier New</string><string>Liberation Mono</string><string>DejaVu Sans Mono</string>
    </edit></match>
</fontconfig>
)";

struct ConfigDeleter {
    void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};

}  // namespace

struct FontDatabase::Impl {
    std::unique_ptr<FcConfig, ConfigDeleter> config;
    std::size_t faces = 0;
};

FontDatabase::FontDatabase(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
FontDatabase::~FontDatabase() = default;

std::size_t FontDatabase::face_count() const { return impl_->faces; }

void FontDatabase::use_on_this_thread() const {
    // Pango keeps one default font map per thread; one made before the database
    // was current (by a toolkit, say) would keep the system's configuration.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (map != nullptr && PANGO_IS_FC_FONT_MAP(map)) {
        PangoFcFontMap* fc_map = PANGO_FC_FONT_MAP(map);
        if (pango_fc_font_map_get_config(fc_map) != impl_->config.get()) {
            pango_fc_font_map_set_config(fc_map, impl_->config.get());
        }
    }
}

namespace {

// The configuration with the generic families, read once; the fonts are
// loaded into it on first use.
FcConfig* configuration() {
    static FcConfig* const config = [] {
        FcConfig* read = FcInitLoadConfig();
        if (read == nullptr) {
            read = FcConfigCreate();
        }
        FcConfigParseAndLoadFromMemory(read, reinterpret_cast<const FcChar8*>(GENERIC_FAMILIES), FcFalse);
        return read;
    }();
    return config;
}

std::shared_ptr<const FontDatabase> load_system_fonts() {
    auto impl = std::make_unique<FontDatabase::Impl>();
    FcConfig* config = configuration();
    impl->config.reset(FcConfigReference(config));
    FcConfigBuildFonts(config);
    FcConfigSetCurrent(config);
    if (FcFontSet* set = FcConfigGetFonts(config, FcSetSystem)) {
        impl->faces = static_cast<std::size_t>(set->nfont);
    }
    log::debug(LOG_TARGET, "Loaded system fonts: {} faces", impl->faces);
    return std::make_shared<const FontDatabase>(std::move(impl));
}

}  // namespace

std::shared_ptr<const FontDatabase> system_fonts() {
    // Never destroyed: detached workers may still lay out text while the process ends.
    static std::once_flag once;
    static std::shared_ptr<const FontDatabase>* database = nullptr;
    std::call_once(once, [] { database = new std::shared_ptr<const FontDatabase>(load_system_fonts()); });
    return *database;
}

std::vector<std::string> font_sources() {
    FcConfig* config = configuration();
    std::vector<std::string> paths;
    for (FcStrList* list : {FcConfigGetConfigFiles(config), FcConfigGetConfigDirs(config), FcConfigGetFontDirs(config),
                            FcConfigGetCacheDirs(config)}) {
        while (const FcChar8* path = FcStrListNext(list)) {
            paths.emplace_back(reinterpret_cast<const char*>(path));
        }
        FcStrListDone(list);
    }
    return paths;
}

}  // namespace morvelant::core::svg
