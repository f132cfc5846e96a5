/*
 * Holds the built-in clock face as constant data: a table of the options a user can set and an SVG
 * document whose metadata turns option values and the time into drawing changes. The two halves
 * meet through names: a rule's $seconds or $color needs an option of that name, and each show,
 * tint and rotate rule names its targets by group id. Renaming on one side alone breaks that link.
 * Hands are drawn upright and turned by the rules, so at 3:30 the hour hand's value is 3 * 30 + 30
 * * 0.5 = 105 degrees.
 */
#include "builtin_face/builtin_face.h"

namespace morvelant::core::builtin_face {

using settings::BooleanKind;
using settings::ColorKind;
using settings::OptionDef;
using settings::Rgb;

// A row holds the default value, the name the SVG text uses and the label. Rules there read
// $color, $seconds and $glass; backgroundcolor is declared in the SVG but no rule reads it, and
// the SVG's size option has no row here. The default hand colour 0, 255, 0 equals the #00FF00 in
// the tint rule's from value, which is also the gradient's bright stop, so those two must change
// together. The count of 4 is repeated in the header, whose extern declaration gives this const
// array external linkage.
const std::array<OptionDef, 4> BUILTIN_OPTIONS{{
    {ColorKind{Rgb{0, 0, 0}}, "backgroundcolor", "Background color"},
    {ColorKind{Rgb{0, 255, 0}}, "color", "Hand color"},
    {BooleanKind{true}, "seconds", "Seconds"},
    {BooleanKind{false}, "glass", "Glass"},
}};

// Three hands turning about the canvas centre and a glass dome laid over them.
// The option table's defaults win over the declarations below (glass stays off).
const std::string_view BUILTIN_FACE = R"svg(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" version="1.1" viewBox="0 0 550 400" width="550" height="400">
  <defs>
    <linearGradient id="hand_gradient" gradientUnits="userSpaceOnUse" x1="-6.9" y1="0" x2="7.1" y2="0">
      <stop offset="0" stop-color="#003300"/>
      <stop offset="1" stop-color="#00FF00"/>
    </linearGradient>
    <radialGradient id="glassDepth" gradientUnits="userSpaceOnUse" cx="-20" cy="-30" r="175">
      <stop offset="0.78" stop-color="#000000" stop-opacity="0"/>
      <stop offset="1" stop-color="#000000" stop-opacity="0.22"/>
    </radialGradient>
    <radialGradient id="glassVolume" gradientUnits="userSpaceOnUse" cx="-55" cy="-65" r="200">
      <stop offset="0" stop-color="#FFFFFF" stop-opacity="0.18"/>
      <stop offset="1" stop-color="#FFFFFF" stop-opacity="0"/>
    </radialGradient>
    <linearGradient id="glassGloss" gradientUnits="userSpaceOnUse" x1="0" y1="-150" x2="0" y2="-60">
      <stop offset="0" stop-color="#FFFFFF" stop-opacity="0.7"/>
      <stop offset="0.35" stop-color="#FFFFFF" stop-opacity="0.25"/>
      <stop offset="1" stop-color="#FFFFFF" stop-opacity="0"/>
    </linearGradient>
    <linearGradient id="glassBounce" gradientUnits="userSpaceOnUse" x1="0" y1="150" x2="0" y2="124">
      <stop offset="0" stop-color="#FFFFFF" stop-opacity="0.22"/>
      <stop offset="1" stop-color="#FFFFFF" stop-opacity="0"/>
    </linearGradient>
    <linearGradient id="glassRim" gradientUnits="userSpaceOnUse" x1="-110" y1="-110" x2="110" y2="110">
      <stop offset="0" stop-color="#FFFFFF" stop-opacity="0.75"/>
      <stop offset="0.5" stop-color="#FFFFFF" stop-opacity="0.1"/>
      <stop offset="1" stop-color="#FFFFFF" stop-opacity="0.4"/>
    </linearGradient>
    <clipPath id="discClip">
      <circle cx="0" cy="0" r="154.5"/>
    </clipPath>
  </defs>
  <!-- The needle points to 12 o'clock from the group's origin, the canvas centre. -->
  <g id="hour_hand" transform="translate(275 200)">
    <path transform="scale(1.25 0.6)" fill="url(#hand_gradient)" d="M-0.2 34.1Q2 34 4 36.85L-0.05 -191L-4 37.05Q-2.35 34.15 -0.2 34.1Z"/>
  </g>
  <g id="minute_hand" transform="translate(275 200)">
    <path transform="scale(1.25 0.8)" fill="url(#hand_gradient)" d="M-0.2 34.1Q2 34 4 36.85L-0.05 -191L-4 37.05Q-2.35 34.15 -0.2 34.1Z"/>
  </g>
  <g id="second_hand" transform="translate(275 200)">
    <path fill="url(#hand_gradient)" d="M-0.2 34.1Q2 34 4 36.85L-0.05 -191L-4 37.05Q-2.35 34.15 -0.2 34.1Z"/>
  </g>
  <g id="glass" transform="translate(275 200)">
    <g transform="scale(1.2848)" clip-path="url(#discClip)">
      <circle cx="0" cy="0" r="154.5" fill="url(#glassDepth)"/>
      <circle cx="0" cy="0" r="154.5" fill="url(#glassVolume)"/>
      <path fill="url(#glassGloss)" d="M-138 -40 A142 142 0 0 1 138 -40 C100 -62 -100 -62 -138 -40 Z"/>
      <path fill="url(#glassBounce)" d="M-100 109 A148 148 0 0 0 100 109 C60 130 -60 130 -100 109 Z"/>
      <circle cx="0" cy="0" r="153.3" fill="none" stroke="url(#glassRim)" stroke-width="2.4"/>
      <circle cx="0" cy="0" r="154" fill="none" stroke="#000000" stroke-opacity="0.35" stroke-width="1"/>
    </g>
  </g>
  <metadata>
    <morvelant size="$size">
      <option name="glass" value="true"/>
      <option name="seconds" value="true"/>
      <option name="color" value="#00FF00"/>
      <option name="backgroundcolor" value="#000000"/>
      <option name="size" value="90"/>
      <show id="glass" value="$glass"/>
      <show id="second_hand" value="$seconds"/>
      <tint id="hour_hand minute_hand second_hand" from="#00FF00" value="$color"/>
      <rotate id="hour_hand" value="$hour * 30 + $minute * 0.5"/>
      <rotate id="minute_hand" value="$minute * 6 + $second * 0.1"/>
      <rotate id="second_hand" value="$second * 6"/>
      <rotate id="glass" value="0"/>
    </morvelant>
  </metadata>
</svg>
)svg";

}  // namespace morvelant::core::builtin_face
