#pragma once

// UTC time texts in RFC 3339 form, as stored in project manifests and logs:
// "2024-05-01T12:30:05+00:00", with a fraction of 3, 6 or 9 digits (the fewest that hold it)
// only when the sub-second part is not zero ("2024-05-01T12:30:05.250+00:00").

#include <chrono>
#include <string>

namespace delva {

std::string utc_rfc3339(std::chrono::system_clock::time_point t);

// The current time. `utc_now_rfc3339` is the same function under another name.
std::string now_rfc3339();
std::string utc_now_rfc3339();

}  // namespace delva
