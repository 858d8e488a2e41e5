#pragma once

// Leveled logging with targets (module paths such as "delva_lib::commands::project"). spdlog
// writes the records; this facade adds what spdlog lacks: a target on every record and a
// filter by target prefix read from the environment.
//
//   log::info("delva_lib::commands::project", "Projeto guardado em {}", path);
//
// DELVA_LOG is the filter: comma-separated directives, each "target=level", a bare level
// (the default for every target) or a bare target (everything of that target). The longest
// matching target prefix wins. Without a filter only errors are written. DELVA_LOG_STYLE is
// the colour style: "auto" (colour when standard error is a terminal), "always", "never".

#include <fmt/core.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace spdlog::sinks {
class sink;
}

namespace delva::log {

enum class Level : unsigned char { Trace, Debug, Info, Warn, Error, Off };

std::optional<Level> parse_level(std::string_view text);  // case-insensitive; "warning" too

class Filter {
public:
    // Directives that do not parse are skipped, so a typo never silences errors.
    static Filter parse(std::string_view spec);
    static Filter errors_only() { return Filter(); }

    Level level_for(std::string_view target) const;
    bool enabled(Level level, std::string_view target) const {
        return level != Level::Off && level >= level_for(target);
    }

private:
    struct Directive {
        std::string target;
        Level level;
    };
    Level default_level_ = Level::Error;
    std::vector<Directive> directives_;
};

enum class Style : unsigned char { Auto, Always, Never };
Style parse_style(std::string_view text);  // unknown texts are Auto

// Reads DELVA_LOG and DELVA_LOG_STYLE; records go to standard error.
void init_from_env();
// Replaces the filter and the sink (tests write to a memory sink).
void init(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> format, A&&... args) {
    if (enabled(level, target)) write(level, target, fmt::format(format, std::forward<A>(args)...));
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> format, A&&... args) {
    log(Level::Trace, target, format, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> format, A&&... args) {
    log(Level::Debug, target, format, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> format, A&&... args) {
    log(Level::Info, target, format, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> format, A&&... args) {
    log(Level::Warn, target, format, std::forward<A>(args)...);
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> format, A&&... args) {
    log(Level::Error, target, format, std::forward<A>(args)...);
}

}  // namespace delva::log
