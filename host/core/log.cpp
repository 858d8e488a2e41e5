/*
 * Keeps the filter, the sink and the per-target loggers in one process-wide registry, and decides
 * there whether a record is written. A record passes the filter, then goes to the logger of its
 * target, which is created on first use and hands it to the shared sink. Lookups take the
 * registry's mutex shared, while installing a configuration or adding a logger takes it
 * exclusively. Logging before init works too: the filter then lets only errors through and the
 * sink is made by the first write.
 */
#include "host/core/log.hpp"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <shared_mutex>

#include "host/core/text.hpp"

namespace delva::log {
namespace {

std::string lower(std::string_view s) { return host::ascii_lower(s); }
std::string_view trim(std::string_view s) { return host::trim_blanks(s); }

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Off: return spdlog::level::off;
    }
    return spdlog::level::err;
}

// One spdlog logger per target, all on one sink: the logger's name is the target, so the
// default record layout ("[time] [name] [level] message") carries it.
struct Registry {
    std::shared_mutex mutex;
    Filter filter = Filter::errors_only();
    std::shared_ptr<spdlog::sinks::sink> sink;
    // The transparent std::less<> lets find take a string_view, so looking up a known target
    // builds no string.
    std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: workers may log during exit
    return *r;
}

std::shared_ptr<spdlog::sinks::sink> stderr_sink(Style style) {
    auto mode = style == Style::Always  ? spdlog::color_mode::always
                : style == Style::Never ? spdlog::color_mode::never
                                        : spdlog::color_mode::automatic;
    // The "_mt" sink locks itself, which the loggers need because they share it and write outside
    // the registry's mutex.
    return std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
}

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
    std::string t = lower(trim(text));
    if (t == "trace") return Level::Trace;
    if (t == "debug") return Level::Debug;
    if (t == "info") return Level::Info;
    if (t == "warn" || t == "warning") return Level::Warn;
    if (t == "error") return Level::Error;
    if (t == "off") return Level::Off;
    return std::nullopt;
}

// For example, "warn,net=debug,ui" gives the default Warn, "net" at Debug and "ui" at Trace. A
// bare word that is no level counts as a target.
Filter Filter::parse(std::string_view spec) {
    Filter f;
    while (!spec.empty()) {
        auto comma = spec.find(',');
        std::string_view part = trim(spec.substr(0, comma));
        // Without the npos test, comma + 1 would wrap to 0 and the last directive would be parsed
        // forever.
        spec = comma == std::string_view::npos ? std::string_view() : spec.substr(comma + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(part)) {
                f.default_level_ = *level;
            } else {
                f.directives_.push_back({std::string(part), Level::Trace});
            }
            continue;
        }
        std::string_view target = trim(part.substr(0, eq));
        auto level = parse_level(part.substr(eq + 1));
        if (!level) continue;
        if (target.empty()) {
            f.default_level_ = *level;
        } else {
            f.directives_.push_back({std::string(target), *level});
        }
    }
    return f;
}

// Prefixes are compared by character, not by "::" segment, so "net" also matches "network". With
// "a=off,a::b=debug", the target "a::b::c" gets Debug and "a::x" gets Off.
Level Filter::level_for(std::string_view target) const {
    Level level = default_level_;
    std::size_t best = 0;
    bool found = false;
    for (const auto& d : directives_) {
        if (target.substr(0, d.target.size()) != d.target) continue;
        // Longest prefix wins; of equal ones the later directive.
        if (!found || d.target.size() >= best) {
            best = d.target.size();
            level = d.level;
            found = true;
        }
    }
    return level;
}

Style parse_style(std::string_view text) {
    std::string t = lower(trim(text));
    if (t == "always") return Style::Always;
    if (t == "never") return Style::Never;
    return Style::Auto;
}

void init_from_env() {
    const char* spec = std::getenv("DELVA_LOG");
    const char* style = std::getenv("DELVA_LOG_STYLE");
    init(spec ? Filter::parse(spec) : Filter::errors_only(), stderr_sink(parse_style(style ? style : "")));
}

void init(Filter filter, std::shared_ptr<spdlog::sinks::sink> sink) {
    auto& r = registry();
    std::unique_lock lock(r.mutex);
    r.filter = std::move(filter);
    r.sink = std::move(sink);
    // Each logger holds the sink it was built with, so those kept here would go on writing to the
    // old one.
    r.loggers.clear();
}

bool enabled(Level level, std::string_view target) {
    auto& r = registry();
    std::shared_lock lock(r.mutex);
    return r.filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
    auto& r = registry();
    // An own reference keeps the logger alive if init clears the map after the lock is released.
    std::shared_ptr<spdlog::logger> logger;
    {
        std::shared_lock lock(r.mutex);
        if (!r.filter.enabled(level, target)) return;
        if (auto it = r.loggers.find(target); it != r.loggers.end()) logger = it->second;
    }
    if (!logger) {
        // A shared lock can't be upgraded, so another thread may have added this target in
        // between; try_emplace then leaves that logger in place.
        std::unique_lock lock(r.mutex);
        if (!r.sink) r.sink = stderr_sink(Style::Auto);
        auto [it, inserted] = r.loggers.try_emplace(std::string(target));
        if (inserted) {
            it->second = std::make_shared<spdlog::logger>(std::string(target), r.sink);
            // A new spdlog logger starts at info and would drop trace and debug records.
            it->second->set_level(spdlog::level::trace);  // the filter above decides
        }
        logger = it->second;
    }
    logger->log(to_spdlog(level), message);
}

}  // namespace delva::log
