#pragma once

// A file dragged onto the main window from the desktop, as both backends hand it to the page:
// the event "file-drop" with {"phase", "paths" (only with "drop"), "position": {"x", "y"}}. The
// position is measured from the web view's top-left corner in device pixels (CSS pixels times
// the scale factor), so that the page can find the panel under it at either scale.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/json.hpp"
#include "util/result.hpp"

namespace delva::host {

inline constexpr std::string_view kFileDropEvent = "file-drop";

enum class DropPhase : std::uint8_t { Over, Leave, Drop };

struct FileDrop {
    DropPhase phase = DropPhase::Drop;
    std::vector<std::string> paths;  // only with Drop, in the order they were dropped
    double x = 0;
    double y = 0;
};

std::string_view drop_phase_name(DropPhase phase);

// The event's payload, compact JSON; paths that are not valid UTF-8 are repaired (U+FFFD).
std::string file_drop_payload(const FileDrop& drop);

// The test hook's request {"x", "y", "paths", "phase"} ("drop" when absent) read into a drop,
// or the reason it is refused.
Result<FileDrop> file_drop_from_request(const json::Value& request);

// The local path of a "file:" URI: the host empty or "localhost", the path percent-decoded
// byte for byte. None for another scheme, another host, a relative path or an escaped NUL.
std::optional<std::string> path_from_file_uri(std::string_view uri);

// The "file:" URI of an absolute local path, every byte but the unreserved ones and "/"
// percent-encoded, as file managers write them.
std::string file_uri_from_path(std::string_view path);

// The local files of a "text/uri-list" (lines ended by CR LF or LF, "#" lines are comments),
// in their order; entries that are not local file URIs are left out.
std::vector<std::string> paths_from_uri_list(std::string_view list);

}  // namespace delva::host
