// The change history with a whole library loaded: a checkpoint must copy pointers, never
// the attribute files or the property list, so its time and the heap it adds stay small
// however large the library is.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_app.hpp"
#include "heap_accounting.hpp"
#include "loaded_state.hpp"
#include "operation.hpp"
#include "commands/history.hpp"

namespace delva {
namespace {

class HistoryOperation : public bench::Operation {
public:
    Status prepare(const bench::Library& library) override {
        app_ = std::make_unique<bench::App>();
        DELVA_TRY_VOID(bench::load_library(*app_, library));
        state_ = &app_->state();
        return {};
    }
    std::vector<std::pair<std::string, double>> counters() const override {
        return {{"heap_added_bytes", static_cast<double>(heap_added_)}};
    }

protected:
    Status checkpoint_once() {
        bench::HeapWindow window;
        benchmark::DoNotOptimize(commands::checkpoint(*state_, "history.edit"));
        heap_added_ = window.added();
        return {};
    }
    template <class Step>
    Status step(Step&& body) {
        bench::HeapWindow window;
        auto result = body(*state_);
        heap_added_ = window.added();
        if (!result.ok()) return fail(result.error());
        return {};
    }

    std::unique_ptr<bench::App> app_;  // the loaded state, idle while a step is measured
    AppState* state_ = nullptr;
    std::int64_t heap_added_ = 0;
};

// One checkpoint (the stack keeps its 30 newest entries, as in use).
class Checkpoint final : public HistoryOperation {
public:
    Status run() override { return checkpoint_once(); }
};

// One undo after a checkpoint; reset() redoes, so that every run has an entry to undo.
class UndoEdit final : public HistoryOperation {
public:
    Status prepare(const bench::Library& library) override {
        DELVA_TRY_VOID(HistoryOperation::prepare(library));
        return checkpoint_once();
    }
    Status run() override { return step([](AppState& s) { return commands::undo_edit(s); }); }
    bool needs_reset() const override { return true; }
    Status reset() override {
        auto r = commands::redo_edit(*state_);
        if (!r.ok()) return fail(r.error());
        return {};
    }
};

// One redo after a checkpoint and an undo; reset() undoes again.
class RedoEdit final : public HistoryOperation {
public:
    Status prepare(const bench::Library& library) override {
        DELVA_TRY_VOID(HistoryOperation::prepare(library));
        DELVA_TRY_VOID(checkpoint_once());
        return reset();
    }
    Status run() override { return step([](AppState& s) { return commands::redo_edit(s); }); }
    bool needs_reset() const override { return true; }
    Status reset() override {
        auto r = commands::undo_edit(*state_);
        if (!r.ok()) return fail(r.error());
        return {};
    }
};

}  // namespace

DELVA_BENCH_OPERATION(Checkpoint, "checkpoint", "one checkpoint with the whole library loaded");
DELVA_BENCH_OPERATION(UndoEdit, "undo_edit", "one undo with the whole library loaded");
DELVA_BENCH_OPERATION(RedoEdit, "redo_edit", "one redo with the whole library loaded");

}  // namespace delva
