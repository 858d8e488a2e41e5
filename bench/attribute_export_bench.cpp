// The attribute export of the whole new file (scope "all") through its command, under a
// revision of the size a user makes: pens 3 and 7 exchanged and 100 attributes renumbered.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "bench_app.hpp"
#include "heap_accounting.hpp"
#include "loaded_state.hpp"
#include "operation.hpp"
#include "state/app_state.hpp"

namespace delva {
namespace {

class ExportAttributeXml final : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(bench::load_library(*app_, library));
        AppState& state = app_->state();
        const auto file = state.new_side.file.get();
        if (!file) return fail(std::string("no new attribute file"));
        bytes_ = std::filesystem::file_size(library.new_xml());

        PenRevision pens;
        pens.slots.resize(255);
        std::iota(pens.slots.begin(), pens.slots.end(), 1u);
        std::swap(pens.slots[2], pens.slots[6]);
        // Each moved attribute goes past the end of its kind, so no index repeats.
        std::map<AttributeKind, std::uint32_t> next;
        for (const XmlAttribute& a : file->attributes) next[a.kind] = std::max(next[a.kind], a.index + 1);
        AttributeRevision revision;
        for (const XmlAttribute& a : file->attributes) {
            if (revision.edits.size() == 100) break;
            if (a.kind == AttributeKind::PenTables || (a.kind == AttributeKind::Layers && a.index == 1)) continue;
            revision.edits.push_back({a.kind, a.index, next[a.kind]++, a.name});
        }
        auto m = state.begin_mutation();
        state.pen_revision.set(m, std::move(pens));
        state.attribute_revision.set(m, std::move(revision));

        // bench/compare keeps one written file for its peer to read; the scratch folder goes at exit.
        const char* keep = std::getenv("DELVA_BENCH_EXPORT_PATH");
        const auto out = keep && *keep ? std::filesystem::path(keep) : library.scratch() / "export" / "attributes.xml";
        std::filesystem::create_directories(out.parent_path());
        args_ = "{\"path\":" + bench::quoted(out.string()) + ",\"scope\":\"all\",\"zoneStamps\":{}}";
        return {};
    }
    Status run() override {
        bench::HeapWindow window;
        DELVA_TRY_VOID(app_->call("export_attribute_xml", args_));
        heap_peak_ = window.peak();
        return {};
    }
    std::uint64_t bytes() const override { return bytes_; }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"heap_peak_bytes", static_cast<double>(heap_peak_)}};
    }

private:
    std::unique_ptr<bench::App> app_;
    std::string args_;
    std::uint64_t bytes_ = 0;
    std::int64_t heap_peak_ = 0;
};

}  // namespace

DELVA_BENCH_OPERATION(ExportAttributeXml, "export_attribute_xml",
                      "exports the new file with a pen swap and 100 renumbered attributes");

}  // namespace delva
