// Loading the properties and mapping their values: the properties file through
// load_properties and then generate_value_mappings, as the mapping page does after the three
// files are loaded.

#include <filesystem>
#include <memory>
#include <string>

#include "bench_app.hpp"
#include "operation.hpp"
#include "resident_memory.hpp"

namespace delva {
namespace {

std::string load_args(const std::filesystem::path& path, bool original) {
    return "{\"path\":" + bench::quoted(path.string()) + ",\"isOriginal\":" + (original ? "true" : "false") + "}";
}

// The two attribute files are loaded in prepare(); run() loads the properties and generates
// the value mappings, and reports the peak resident memory reached during the two calls, and
// how far above the memory held before them it went (the attribute files are the setup's).
class LoadPropertiesAndMap final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(app_->call("load_attributes", load_args(library.original_xml(), true)));
        DELVA_TRY_VOID(app_->call("load_attributes", load_args(library.new_xml(), false)));
        path_ = library.properties_json();
        bytes_ = std::filesystem::file_size(path_);
        return {};
    }
    Status run() override {
        rss_before_ = bench::resident_bytes("VmRSS:");
        bench::reset_peak_resident();
        DELVA_TRY_VOID(app_->call("load_properties", "{\"path\":" + bench::quoted(path_.string()) + "}"));
        DELVA_TRY(std::string mappings, app_->call("generate_value_mappings"));
        peak_ = bench::resident_bytes("VmHWM:");
        mappings_json_bytes_ = mappings.size();
        return {};
    }
    bool needs_reset() const override { return true; }
    Status reset() override {
        DELVA_TRY_VOID(app_->call("clear_value_mappings"));
        DELVA_TRY_VOID(app_->call("clear_properties"));
        return {};
    }
    std::uint64_t bytes() const override { return bytes_; }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"peak_rss_during_bytes", peak_},
                {"peak_rss_added_bytes", peak_ - rss_before_},
                {"rss_before_bytes", rss_before_},
                {"value_mappings_json_bytes", static_cast<double>(mappings_json_bytes_)}};
    }

private:
    std::unique_ptr<bench::App> app_;
    std::filesystem::path path_;
    std::uint64_t bytes_ = 0;
    double peak_ = 0;
    double rss_before_ = 0;
    std::size_t mappings_json_bytes_ = 0;
};

}  // namespace

DELVA_BENCH_OPERATION(LoadPropertiesAndMap, "load_properties_generate_value_mappings",
                      "load_properties of properties.json, then generate_value_mappings, both attribute files loaded");

}  // namespace delva
