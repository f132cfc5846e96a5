#pragma once
// The parts the clock renderer and its preparation are made of, held by them
// alone (their public header only names them). Main thread only.

#include <optional>

#include "renderer/jobs/jobs.h"
#include "renderer/svg/background_jobs.h"
#include "renderer/svg/crossfade.h"
#include "renderer/svg/dimmer.h"
#include "renderer/svg/kept_frame.h"
#include "renderer/svg/layer_set.h"
#include "renderer/svg/layer_upload.h"
#include "renderer/svg/loading_indicator.h"
#include "renderer/svg/style.h"
#include "renderer/svg/style_jobs.h"
#include "renderer/svg/surroundings.h"
#include "timing/timing.h"

namespace morvelant::core::renderer::svg {

struct PreparationParts {
    std::optional<jobs::Receiver<JobMessage>> receiver;  // none once taken
    StyleSource style;
    StyleState style_state;
    timing::PhaseTimer timer;
    LoadingIndicator loading;
    Surroundings surroundings;
};

// A new style whose element renderers are up and whose layers are on their way
// to the GPU; it is shown once they are all there.
struct ArrivingStyle {
    NewStyle style;  // without its pixmaps, which the upload holds
    LayerUpload upload;
};

struct ClockParts {
    Surroundings surroundings;
    StyleState style_state;
    LayerSet layers;
    NewStyleJob new_style;
    FullSizeJob full_size;
    Crossfade crossfade;
    Dimmer dimmer;
    Instant last_frame;
    KeptFrame kept;
    // What the style on screen takes at full size: the next style is made while
    // it lives.
    core::svg::PictureHold style_pictures;
    std::optional<ArrivingStyle> arriving;
    std::optional<LayerUpload> full_size_upload;  // the style on screen's full-size layers
};

}  // namespace morvelant::core::renderer::svg
