// Saving and opening a project with the whole library loaded, through the commands as the
// front end calls them.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_app.hpp"
#include "heap_accounting.hpp"
#include "loaded_state.hpp"
#include "operation.hpp"
#include "resident_memory.hpp"
#include "state/project_file.hpp"

namespace delva {
namespace {

// Where the project is written: the library's scratch folder, or DELVA_BENCH_PROJECT, where
// bench/compare hands the archive to its peers (zip, unzip) in a RAM-backed folder.
std::filesystem::path project_path(const bench::Library& library, const char* name) {
    if (const char* given = std::getenv("DELVA_BENCH_PROJECT"); given && *given) return given;
    return library.scratch() / name;
}

// The part of the last save's or open's time spent in the ZIP layer (Deflate or inflation).
double deflate_share(const ProjectTimings& t) { return t.total_seconds > 0 ? t.archive_seconds / t.total_seconds : 0; }

class SaveProject final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(bench::load_library(*app_, library));
        path_ = project_path(library, "save_project.delva");
        args_ = "{\"path\":" + bench::quoted(path_.string()) + "}";
        return {};
    }
    Status run() override {
        bench::HeapWindow window;
        DELVA_TRY_VOID(app_->call("save_project", args_));
        heap_peak_ = window.peak();
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override {
        std::error_code ec;
        return {{"project_bytes", static_cast<double>(std::filesystem::file_size(path_, ec))},
                {"heap_peak_bytes", static_cast<double>(heap_peak_)}};
    }

private:
    std::unique_ptr<bench::App> app_;
    std::filesystem::path path_;
    std::string args_;
    std::int64_t heap_peak_ = 0;
};

// Opens the project that saving the library wrote. The goal is the open of a program that
// holds no project yet (the project given at start-up, or after a new project): the library
// is loaded and saved by a program of its own in prepare(), which is let go before the
// measured open, and each run after the first is reset to an empty state (unmeasured). The
// other form opens over the loaded library, which stays whole until the opened project has
// been read and checked, so it holds both states at once.
class OpenProject : public bench::Operation {
public:
    explicit OpenProject(bool over_library = false) : over_library_(over_library) {}

    Status prepare(const bench::Library& library) override {
        auto source = std::make_unique<bench::App>();
        DELVA_TRY_VOID(bench::load_library(*source, library));
        const auto path = project_path(library, "open_project.delva");
        args_ = "{\"path\":" + bench::quoted(path.string()) + "}";
        DELVA_TRY_VOID(source->call("save_project", args_));
        if (over_library_) {
            app_ = std::move(source);
        } else {
            source.reset();
            app_ = std::make_unique<bench::App>();
        }
        bench::release_free_heap();
        return {};
    }
    Status run() override {
        // Resident memory only: the heap accounting's shared counters, touched by every
        // allocation of every worker, would slow the open's parsing down.
        rss_before_ = bench::resident_bytes("VmRSS:");
        bench::reset_peak_resident();
        DELVA_TRY_VOID(app_->call("open_project", args_));
        rss_peak_ = bench::resident_bytes("VmHWM:");
        return {};
    }
    bool needs_reset() const override { return !over_library_; }
    Status reset() override {
        DELVA_TRY_VOID(app_->call("new_project"));
        bench::release_free_heap();
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"deflate_share", deflate_share(last_open_timings())},
                {"peak_rss_during_bytes", rss_peak_},
                {"rss_before_bytes", rss_before_}};
    }

private:
    bool over_library_;
    std::unique_ptr<bench::App> app_;
    std::string args_;
    double rss_before_ = 0;
    double rss_peak_ = 0;
};

class OpenProjectOverLibrary final : public OpenProject {
public:
    OpenProjectOverLibrary() : OpenProject(true) {}
};

}  // namespace

DELVA_BENCH_OPERATION(SaveProject, "save_project", "saves the whole library as a project file");
DELVA_BENCH_OPERATION(OpenProject, "open_project", "opens that project file in a program that holds no project");
DELVA_BENCH_OPERATION(OpenProjectOverLibrary, "open_project_over_library",
                      "opens that project file over the loaded library it was saved from");

}  // namespace delva
