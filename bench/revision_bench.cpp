// Revision commits on the whole library, propagation on: the value mappings generated for
// every property and 10,000 granular replacements carried through each commit, through the
// commands as the review page sends them. Each run undoes the previous one (the swap and the
// way back are the same work), so no reset is needed. The setup commits once and back, so
// that the measured commit follows another one as it does on the review page: it starts from
// the state the previous commit reached, whose fingerprint is already known.

#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "loaded_state.hpp"
#include "models/attribute.hpp"
#include "models/json.hpp"
#include "models/revision.hpp"
#include "operation.hpp"
#include "state/app_state.hpp"

namespace delva {
namespace {

constexpr int kReplacements = 10'000;

// The library with its value mappings and 10,000 replacements of pen and fill values.
Status prepare_library(bench::App& app, const bench::Library& library) {
    DELVA_TRY_VOID(bench::load_library(app, library));
    DELVA_TRY_VOID(app.call("generate_value_mappings"));
    std::string text = "[";
    for (int i = 0; i < kReplacements; ++i) {
        const bool pen = i % 2 == 0;
        text += fmt::format(R"({}{{"meaning":"objecto_{}/parametro","property_type":"{}","new_value":"{}"}})",
                            i ? "," : "", i, pen ? "PenColor" : "FillPattern", 1 + i % (pen ? 255 : 40));
    }
    text += "]";
    const auto path = library.scratch() / "revision_replacements.json";
    std::ofstream(path, std::ios::binary) << text;
    DELVA_TRY_VOID(app.call("load_granular_replacements",
                            "{\"filePath\":" + bench::quoted(path.string()) + ",\"mode\":\"replace\"}"));
    return {};
}

// The list sizes, and what the last commit moved and rewrote.
template <class Answer>
std::vector<std::pair<std::string, double>> propagation_counters(const AppState& s, const std::string& answer) {
    auto parsed = json::from_text<Answer>(answer);
    Answer a = parsed.ok() ? parsed.value() : Answer{};
    return {{"value_mappings", static_cast<double>(s.value_mappings.get()->size())},
            {"granular_replacements", static_cast<double>(s.granular_replacements.get()->size())},
            {"value_mappings_updated", static_cast<double>(a.value_mappings_updated)},
            {"granular_updated", static_cast<double>(a.granular_updated)}};
}

// A commit and its way back, in turns: `command` with the revision that `make_change` gives
// for the loaded library, then with the unrevised one.
template <class Answer>
class ToggledCommit : public bench::Operation {
public:
    ToggledCommit(std::string command, std::string unrevised) : command_(std::move(command)), unrevised_(std::move(unrevised)) {}

    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(prepare_library(*app_, library));
        DELVA_TRY(change_, make_change(app_->state()));
        DELVA_TRY_VOID(run());
        return run();
    }
    Status run() override {
        DELVA_TRY(answer_, app_->call(command_, changed_ ? unrevised_ : change_));
        changed_ = !changed_;
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override {
        return propagation_counters<Answer>(app_->state(), answer_);
    }

protected:
    virtual Result<std::string> make_change(const AppState& state) const = 0;

private:
    std::string command_;
    std::string unrevised_;
    std::unique_ptr<bench::App> app_;
    std::string change_;
    std::string answer_;
    bool changed_ = false;
};

// Pens 3 and 7 exchanged in the grid.
class PenSwapCommit final : public ToggledCommit<PenRevisionResult> {
public:
    PenSwapCommit() : ToggledCommit("set_pen_revision", R"({"revision":{"slots":[],"edits":[]}})") {}

protected:
    Result<std::string> make_change(const AppState&) const override {
        std::vector<std::string> slots;
        for (int p = 1; p <= 255; ++p) slots.push_back(std::to_string(p == 3 ? 7 : p == 7 ? 3 : p));
        return fmt::format(R"({{"revision":{{"slots":[{}],"edits":[]}}}})", fmt::join(slots, ","));
    }
};

// Two fills of the new file exchange their indices.
class RenumberCommit final : public ToggledCommit<AttributeRevisionResult> {
public:
    RenumberCommit()
        : ToggledCommit("set_attribute_revision", R"({"revision":{"edits":[],"fields":[],"created":[]}})") {}

protected:
    Result<std::string> make_change(const AppState& state) const override {
        std::vector<const Attribute*> fills;
        const auto rows = state.new_side.attributes.get();
        for (const Attribute& a : *rows) {
            if (a.type == "Fills" && a.index != "0" && fills.size() < 2) fills.push_back(&a);
        }
        if (fills.size() < 2) return fail(std::string("the new file has fewer than two fills"));
        auto edit = [](const Attribute& from, const Attribute& to) {
            return fmt::format(R"({{"kind":"Fills","original":{},"index":{},"name":{}}})", from.index, to.index,
                               bench::quoted(from.description));
        };
        return fmt::format(R"({{"revision":{{"edits":[{},{}],"fields":[],"created":[]}}}})", edit(*fills[0], *fills[1]),
                           edit(*fills[1], *fills[0]));
    }
};

}  // namespace

DELVA_BENCH_OPERATION(PenSwapCommit, "set_pen_revision",
                      "exchanges two pens of the grid (and back), propagation on, with every value mapping and "
                      "10,000 replacements");
DELVA_BENCH_OPERATION(RenumberCommit, "set_attribute_revision",
                      "exchanges the indices of two fills (and back), propagation on, with every value mapping and "
                      "10,000 replacements");

}  // namespace delva
