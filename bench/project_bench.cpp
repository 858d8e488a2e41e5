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

// Opens the project that saving the library wrote (over the same project each time, which
// open_project replaces whole).
class OpenProject final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(bench::load_library(*app_, library));
        const auto path = project_path(library, "open_project.delva");
        args_ = "{\"path\":" + bench::quoted(path.string()) + "}";
        DELVA_TRY_VOID(app_->call("save_project", args_));
        return {};
    }
    Status run() override {
        DELVA_TRY_VOID(app_->call("open_project", args_));
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"deflate_share", deflate_share(last_open_timings())}};
    }

private:
    std::unique_ptr<bench::App> app_;
    std::string args_;
};

}  // namespace

DELVA_BENCH_OPERATION(SaveProject, "save_project", "saves the whole library as a project file");
DELVA_BENCH_OPERATION(OpenProject, "open_project", "opens that project file");

}  // namespace delva
