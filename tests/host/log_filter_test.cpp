/*
 * Checks which log records a filter text lets through and how style texts are read. The first test
 * parses each text into a Filter and asks it about one target and level, without logging anything.
 * The last test goes through the whole path: it installs a filter and a string-backed sink with
 * init, logs through the free functions and reads the string. That setup is shared by the test
 * binary, so it is undone on exit.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "host/core/log.hpp"

namespace delva::log {
namespace {

TEST(LogFilter, DirectivesChooseTheLevelByLongestTargetPrefix) {
    struct Case {
        const char* spec;
        const char* target;
        Level level;
        bool written;
    };
    // With no matching directive, Error is still written and Warn is not. In
    // "warn,delva_lib::commands=trace" the target delva_lib::menu fits only the bare warn, so Info
    // is dropped and Warn written. The menu=off pair appears in both orders because prefix length
    // decides, not position.
    const Case cases[] = {
        {"", "delva", Level::Info, false},
        {"", "delva", Level::Error, true},
        {"", "delva_lib::commands::project", Level::Warn, false},
        {"info", "delva", Level::Info, true},
        {"info", "delva", Level::Debug, false},
        {"INFO", "kavon_shell::accel", Level::Info, true},
        {"delva=debug", "delva", Level::Debug, true},
        {"delva=debug", "delva_lib::menu", Level::Debug, true},  // plain prefix of the text
        {"delva=debug", "kavon_shell::accel", Level::Debug, false},
        {"delva=debug", "kavon_shell::accel", Level::Error, true},
        {"warn,delva_lib::commands=trace", "delva_lib::commands::project", Level::Trace, true},
        {"warn,delva_lib::commands=trace", "delva_lib::menu", Level::Info, false},
        {"warn,delva_lib::commands=trace", "delva_lib::menu", Level::Warn, true},
        {"delva_lib=info,delva_lib::menu=off", "delva_lib::menu", Level::Error, false},
        {"delva_lib=info,delva_lib::menu=off", "delva_lib::state", Level::Info, true},
        {"delva_lib::menu=off,delva_lib=info", "delva_lib::menu", Level::Error, false},
        {"kavon_shell", "kavon_shell::menu", Level::Trace, true},
        {"kavon_shell", "delva", Level::Warn, false},
        {"bogus=loud,info", "bogus", Level::Info, true},
        {" delva = warn , error ", "delva", Level::Warn, true},
        {"=debug", "any", Level::Debug, true},
        {"off", "delva", Level::Error, false},
        {"warning", "delva", Level::Warn, true},
    };
    for (const auto& c : cases) {
        Filter f = Filter::parse(c.spec);
        EXPECT_EQ(f.enabled(c.level, c.target), c.written)
            << "DELVA_LOG=\"" << c.spec << "\" target " << c.target << " level " << static_cast<int>(c.level);
    }
}

TEST(LogFilter, StyleTextsAndUnknownFallBackToAuto) {
    EXPECT_EQ(parse_style("always"), Style::Always);
    EXPECT_EQ(parse_style("NEVER"), Style::Never);
    EXPECT_EQ(parse_style("auto"), Style::Auto);
    // An unknown text gives the same result as "auto" instead of an error.
    EXPECT_EQ(parse_style("rainbow"), Style::Auto);
    EXPECT_EQ(parse_style(""), Style::Auto);
}

TEST(LogFacade, RecordsCarryTheTargetAndRespectTheFilter) {
    std::ostringstream out;
    // The sink writes to `out`, which dies with the test: put standard error back after it.
    struct RestoreLog {
        // Runs on every way out of the test, and before `out` is destroyed, because `restore` is
        // declared after it.
        ~RestoreLog() { init_from_env(); }
    } restore;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    init(Filter::parse("delva_lib::menu=info"), sink);
    info("delva_lib::menu", "menu {}", "instalado");
    info("delva_lib::commands", "não aparece");
    // No directive matches this target, so the Error default lets the record through.
    error("delva_lib::commands", "erro {}", 7);
    std::string text = out.str();
    EXPECT_NE(text.find("[delva_lib::menu] [info] menu instalado"), std::string::npos) << text;
    EXPECT_EQ(text.find("não aparece"), std::string::npos) << text;
    EXPECT_NE(text.find("[delva_lib::commands] [error] erro 7"), std::string::npos) << text;
}

}  // namespace
}  // namespace delva::log
