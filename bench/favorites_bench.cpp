// Favourites and search and replace on a state holding the whole library, through the
// commands as the favourites and search pages call them: scanning the generated favourites
// folder and previewing every favourite; applying all of them at once; and a
// search-and-replace over the whole list, reset by clearing the manual replacements.

#include <memory>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "loaded_state.hpp"
#include "operation.hpp"

namespace delva {
namespace {

std::string paths_args(const std::vector<std::filesystem::path>& files) {
    std::string args = "{\"favoritePaths\":[";
    for (std::size_t i = 0; i < files.size(); ++i) args += (i ? "," : "") + bench::quoted(files[i].string());
    return args + "]}";
}

class FavoritesBench : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(bench::load_library(*app_, library));
        folder_ = library.favorites_folder();
        files_ = library.favorite_files();
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"favourites", static_cast<double>(files_.size())}};
    }

protected:
    std::unique_ptr<bench::App> app_;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> files_;
};

class ScanAndPreviewFavorites final : public FavoritesBench {
public:
    Status run() override {
        DELVA_TRY_VOID(app_->call("scan_favorites_folder_cmd", "{\"folderPath\":" + bench::quoted(folder_.string()) + "}"));
        for (const auto& f : files_) {
            DELVA_TRY_VOID(app_->call("preview_favorite_import", "{\"favoritePath\":" + bench::quoted(f.string()) + "}"));
        }
        return {};
    }
};

class ApplyMultipleFavorites final : public FavoritesBench {
public:
    Status run() override {
        DELVA_TRY_VOID(app_->call("apply_multiple_favorites", paths_args(files_)));
        return {};
    }
    bool needs_reset() const override { return true; }
    Status reset() override {
        DELVA_TRY_VOID(app_->call("clear_granular_replacements_by_source", "{\"source\":\"favorite\"}"));
        return {};
    }
};

class SearchAndReplace final : public FavoritesBench {
public:
    Status run() override {
        auto count = app_->call("search_and_replace", R"({"pattern":"/a","mode":"contains","caseSensitive":false,)"
                                                      R"("typeFilter":null,"newValue":""})");
        if (!count.ok()) return fail(count.error());
        hits_ = std::stod(count.value());
        return {};
    }
    bool needs_reset() const override { return true; }
    Status reset() override {
        DELVA_TRY_VOID(app_->call("clear_granular_replacements_by_source", "{\"source\":\"manual\"}"));
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override { return {{"hits", hits_}}; }

private:
    double hits_ = 0;
};

}  // namespace

DELVA_BENCH_OPERATION(ScanAndPreviewFavorites, "scan_preview_favorites",
                      "scan_favorites_folder_cmd of the favourites folder, then preview_favorite_import of each file");
DELVA_BENCH_OPERATION(ApplyMultipleFavorites, "apply_multiple_favorites",
                      "apply_multiple_favorites of every favourite file, reset by clearing the favourite layer");
DELVA_BENCH_OPERATION(SearchAndReplace, "search_and_replace",
                      "search_and_replace of every meaning holding /a, reset by clearing the manual replacements");

}  // namespace delva
