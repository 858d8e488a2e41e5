// The processed-properties export: save_processed_properties over the whole library, the
// re-read of the user's document, the rewrite and the write of the file included.
//
// The generated library carries values that Archicad would refuse for their types (pens as
// texts, nulls under numbers, integers beyond 64 bits under "Integer"), and the export
// refuses those. The measured document is therefore the library's properties.json with each
// such property retyped "Custom", a type nobody checks, so that its nulls, arrays, objects and
// huge integers stay among the values and the export still has them to carry through. It is
// written once beside the library folder (Library::exportable_properties_json) and shared with
// bench/compare's peer.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench_app.hpp"
#include "engine/processing.hpp"
#include "heap_accounting.hpp"
#include "operation.hpp"
#include "parsers/properties.hpp"
#include "util/files.hpp"

namespace delva {
namespace {

namespace fs = std::filesystem;

Status write_exportable_properties(const bench::Library& library) {
    const fs::path target = library.exportable_properties_json();
    if (fs::exists(target)) return {};
    auto properties = parse_properties_file(library.properties_json().string());
    if (!properties.ok()) return fail(properties.error().message());
    auto document = read_properties_document(library.properties_json().string());
    if (!document.ok()) return fail(document.error().message());
    std::vector<json::FreeNode> objects;
    for_each_property_object(document->root(), [&objects](json::FreeNode o) { objects.push_back(o); });
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (schema_failure_label((*properties)[i])) document->set_member(objects[i], "type", json::Value::string("Custom"));
    }
    if (auto written = files::write_file_atomic(target, document->write_pretty()); !written.ok()) {
        return fail(written.error().message);
    }
    return {};
}

std::string path_args(const fs::path& path) { return "{\"path\":" + bench::quoted(path.string()) + "}"; }

// Both attribute files and the exportable properties loaded and their values mapped in
// prepare(); run() is the export, as the export page calls it.
class SaveProcessedProperties final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        DELVA_TRY_VOID(write_exportable_properties(library));
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(app_->call("load_attributes", "{\"path\":" + bench::quoted(library.original_xml().string()) +
                                                         ",\"isOriginal\":true}"));
        DELVA_TRY_VOID(app_->call("load_attributes", "{\"path\":" + bench::quoted(library.new_xml().string()) +
                                                         ",\"isOriginal\":false}"));
        DELVA_TRY_VOID(app_->call("load_properties", path_args(library.exportable_properties_json())));
        DELVA_TRY_VOID(app_->call("generate_value_mappings"));
        bytes_ = fs::file_size(library.exportable_properties_json());
        // DELVA_BENCH_PROCESSED_PATH keeps the written file (to compare two builds' outputs).
        const char* kept = std::getenv("DELVA_BENCH_PROCESSED_PATH");
        out_ = kept && *kept ? fs::path(kept) : library.scratch() / "processed.json";
        return {};
    }
    Status run() override {
        bench::HeapWindow window;
        DELVA_TRY_VOID(app_->call("save_processed_properties", path_args(out_)));
        heap_peak_ = window.peak();
        return {};
    }
    std::uint64_t bytes() const override { return bytes_; }
    std::vector<std::pair<std::string, double>> counters() const override {
        std::error_code ec;
        const auto written = fs::file_size(out_, ec);
        return {{"written_bytes", ec ? 0.0 : static_cast<double>(written)},
                {"heap_peak_bytes", static_cast<double>(heap_peak_)}};
    }

private:
    std::unique_ptr<bench::App> app_;
    std::int64_t heap_peak_ = 0;
    std::uint64_t bytes_ = 0;
    fs::path out_;
};

}  // namespace

DELVA_BENCH_OPERATION(SaveProcessedProperties, "save_processed_properties",
                      "save_processed_properties of the library with its value mappings, rewriting the document");

}  // namespace delva
