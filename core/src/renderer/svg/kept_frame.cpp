/*
 * Finds how much of a kept picture has to be drawn again by comparing the parts' footprints with
 * those of the plan before. Each plan() first settles where the picture lives, drops the old one
 * when keeper or size changed, then stores the new footprints as the baseline for the next call. A
 * plan counts as drawn once it is returned, so a caller that does not draw it has to call
 * invalidate(), or the next region will miss those changes.
 */
#include "renderer/svg/kept_frame.h"

#include "log/log.h"
#include "renderer/svg/surroundings.h"

namespace morvelant::core::renderer::svg {

std::optional<PixelRect> changed_region(const std::vector<element::Footprint>& before,
                                        const std::vector<element::Footprint>& after) {
    if (before.size() != after.size()) return std::nullopt;
    PixelRect region;
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Tested before equality, so two unknown footprints never pass as unchanged.
        if (!before[i].known || !after[i].known) return std::nullopt;
        if (before[i] == after[i]) continue;
        // The old place needs its background back and the new one the part: a move from columns
        // 10-20 to 15-25 redraws 10-25.
        if (before[i].rect) region = window::united(region, *before[i].rect);
        if (after[i].rect) region = window::united(region, *after[i].rect);
    }
    return region;
}

Result<KeptFrame::Plan> KeptFrame::plan(const gpu::Device& device, gpu::TextureFormat format, PixelSize drawable,
                                        std::vector<element::Footprint> footprints, bool whole, Keeper keeper) {
    if (keeper != keeper_ || !(size_ == drawable)) valid_ = false;
    keeper_ = keeper;
    size_ = drawable;
    if (keeper == Keeper::BackBuffer) {
        texture_.reset();
    } else if (!texture_ || !(texture_->size() == drawable)) {
        texture_.reset();
        valid_ = false;
        const auto unkept = [&](std::string why) -> Result<Plan> {
            // valid_ is already false here, so the first plan that succeeds after this is whole.
            last_whole_ = true;
            last_region_ = PixelRect{0, 0, drawable.width, drawable.height};
            return Err{std::move(why)};
        };
        // Tried once per size: a GPU that cannot make it now will not on the next frame.
        if (unkeepable_ == drawable) return unkept("the picture on screen cannot be kept at this size");
        auto texture = device.create_texture(
            {"Kept Frame", drawable, format, gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
        if (!texture.ok()) {
            unkeepable_ = drawable;
            log::warn(RENDERER_LOG_TARGET, "Frames will be drawn whole: the picture on screen cannot be kept: {}",
                      texture.error());
            return unkept(std::move(texture).error());
        }
        unkeepable_.reset();
        texture_ = std::move(texture).value();
    }
    Plan plan{texture_, texture_ ? texture_->create_view() : gpu::TextureView{},
              PixelRect{0, 0, drawable.width, drawable.height}, true};
    std::optional<PixelRect> changed;
    if (valid_ && !whole) changed = changed_region(last_, footprints);
    if (changed) {
        // Footprints may reach past the drawable's edges; the region may not.
        plan.region = window::clipped(*changed, drawable);
        plan.whole = false;
    }
    last_ = std::move(footprints);
    valid_ = true;
    last_whole_ = plan.whole;
    last_region_ = plan.region;
    return plan;
}

}  // namespace morvelant::core::renderer::svg
