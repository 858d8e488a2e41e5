// Favourites and search and replace on a state holding the whole library with its value
// mappings generated, through the commands as the favourites and search pages call them:
// scanning the scaled favourites folder (2,000 favourites of 50 parameters, beside the
// library folder) and previewing every favourite; applying all of them at once, and a
// quarter of them to show that the time per value stays the same; and a search-and-replace
// with about 100,000 hits at the large size, reset by clearing the manual replacements.

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bench_app.hpp"
#include "loaded_state.hpp"
#include "operation.hpp"
#include "parsers/favorite_files.hpp"

namespace delva {
namespace {

std::string paths_args(const std::vector<std::filesystem::path>& files) {
    std::string args = "{\"favoritePaths\":[";
    for (std::size_t i = 0; i < files.size(); ++i) args += (i ? "," : "") + bench::quoted(files[i].string());
    return args + "]}";
}

// The library loaded and its value mappings generated, as before any work on the favourites
// or search pages.
class LoadedLibraryBench : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(bench::load_library(*app_, library));
        DELVA_TRY_VOID(app_->call("generate_value_mappings"));
        return {};
    }

protected:
    std::unique_ptr<bench::App> app_;
};

// Every `stride`-th file of the scaled folder; `values` counts their parameters.
class FavoritesBench : public LoadedLibraryBench {
public:
    explicit FavoritesBench(std::size_t stride = 1) : stride_(stride) {}

    Status prepare(const bench::Library& library) override {
        DELVA_TRY(folder_, library.scaled_favorites_folder());
        DELVA_TRY_VOID(LoadedLibraryBench::prepare(library));
        const std::vector<std::filesystem::path> all = bench::favorite_files_in(folder_);
        for (std::size_t i = 0; i < all.size(); i += stride_) {
            auto parsed = parse_favorite_file(all[i]);
            if (!parsed.ok()) return fail(all[i].string() + ": " + parsed.error().message());
            values_ += parsed->parameters.size();
            files_.push_back(all[i]);
        }
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"favourites", static_cast<double>(files_.size())}, {"values", static_cast<double>(values_)}};
    }

protected:
    std::size_t stride_;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> files_;
    std::uint64_t values_ = 0;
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

// `changes`: the values that change a property (the answer's changes counts summed).
class ApplyMultipleFavorites : public FavoritesBench {
public:
    using FavoritesBench::FavoritesBench;
    Status run() override {
        DELVA_TRY(std::string answer, app_->call("apply_multiple_favorites", paths_args(files_)));
        changes_ = 0;
        constexpr std::string_view kKey = "\"changes_count\":";
        for (auto at = answer.find(kKey); at != std::string::npos; at = answer.find(kKey, at + 1)) {
            changes_ += std::strtoull(answer.c_str() + at + kKey.size(), nullptr, 10);
        }
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override {
        auto figures = FavoritesBench::counters();
        figures.emplace_back("changes", static_cast<double>(changes_));
        return figures;
    }
    bool needs_reset() const override { return true; }
    Status reset() override {
        DELVA_TRY_VOID(app_->call("clear_granular_replacements_by_source", "{\"source\":\"favorite\"}"));
        return {};
    }

private:
    std::uint64_t changes_ = 0;
};

class ApplyQuarterOfFavorites final : public ApplyMultipleFavorites {
public:
    ApplyQuarterOfFavorites() : ApplyMultipleFavorites(4) {}
};

// Every property whose meaning holds "/m" (any letter case): the parameters beginning with
// "m", about a fifth of the list. An empty new value, which every type takes.
class SearchAndReplace final : public LoadedLibraryBench {
public:
    Status run() override {
        auto count = app_->call("search_and_replace", R"({"pattern":"/m","mode":"contains","caseSensitive":false,)"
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
                      "scan_favorites_folder_cmd of the scaled favourites folder, then preview_favorite_import of each file");
DELVA_BENCH_OPERATION(ApplyMultipleFavorites, "apply_multiple_favorites",
                      "apply_multiple_favorites of every scaled favourite file, reset by clearing the favourite layer");
DELVA_BENCH_OPERATION(ApplyQuarterOfFavorites, "apply_multiple_favorites_quarter",
                      "apply_multiple_favorites of every fourth scaled favourite file, reset by clearing the favourite layer");
DELVA_BENCH_OPERATION(SearchAndReplace, "search_and_replace",
                      "search_and_replace of every meaning holding /m, reset by clearing the manual replacements");

}  // namespace delva
