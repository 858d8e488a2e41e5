#pragma once

// The name a save dialog writes to, apart from GTK so that it can be tested without a display.

#include <cctype>
#include <string>
#include <string_view>

#include "host/core/host.hpp"

namespace delva::host::gtk {

namespace save_name_detail {

inline bool ends_with_folded(std::string_view text, std::string_view suffix) {
    if (suffix.size() > text.size()) return false;
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    }
    return true;
}

}  // namespace save_name_detail

// A name typed without any extension of the chosen filter (compared without regard to case)
// gets the filter's first one, as "plan" becomes "plan.delva". A filter without extensions, or
// one with a pattern such as "*", adds nothing.
inline std::string complete_save_name(std::string_view path, const FileFilter* filter) {
    std::string out(path);
    if (filter == nullptr || path.empty() || path.back() == '/') return out;
    std::string first;
    for (const std::string& raw : filter->extensions) {
        std::string_view ext = raw;
        while (!ext.empty() && (ext.front() == '.' || ext.front() == '*')) ext.remove_prefix(1);
        if (ext.empty() || ext.find_first_of("*?[") != std::string_view::npos) return out;
        std::string suffix(1, '.');
        suffix.append(ext);
        if (save_name_detail::ends_with_folded(path, suffix)) return out;
        if (first.empty()) first = suffix;
    }
    out += first;
    return out;
}

}  // namespace delva::host::gtk
