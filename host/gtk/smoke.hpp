#pragma once

// The smoke check of the desktop backend (DELVA_SMOKE=1): a script run in the main page once
// it has loaded, which exercises what a real session needs from the backend and answers a
// JSON report. scripts/gtk-smoke.sh runs it under Xvfb.

#include <string>
#include <string_view>

namespace delva::host::gtk {

struct SmokeOptions {
    bool enabled = false;
    std::string screenshot;  // PNG of the screen taken before exiting; empty for none
};
SmokeOptions smoke_options_from_env();

// Served by the scheme only in smoke runs, for a build whose assets carry no script of their
// own (the placeholder page), so that module loading through the scheme is still checked.
inline constexpr std::string_view kSmokeProbePath = "/__delva_smoke_probe__.js";
inline constexpr std::string_view kSmokeProbeSource = "export const probe = 42;\n";

// The event the native side sends during the check; its payload carries U+2028, which a
// script literal must survive.
inline constexpr std::string_view kSmokeEvent = "delva-smoke";
inline constexpr std::string_view kSmokeEventPayload = "\"line\xE2\x80\xA8separator\"";

// The module the check imports: an embedded entry script when there is one (importing it
// again does not run it twice), else the probe.
std::string smoke_module_path();

// The body of an async function; its result is the JSON text of
// {"ok": bool, "failures": [...], "report": {...}}.
std::string smoke_check_function(std::string_view module_path);

// Saves the whole screen (the root window) as PNG.
bool save_screenshot(const std::string& path);

}  // namespace delva::host::gtk
