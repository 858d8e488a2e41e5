/*
 * Counts what the current mappings would change in the loaded properties, keeps the last counts
 * for later queries, and writes the processed result to a file. The commands that compute read
 * their inputs through one read_together call, so properties and mappings belong to the same
 * moment. Only process_mappings opens a mutation, because it alone stores something; the
 * comparison is worked out anew on each call and not kept.
 */
#include "commands/export.hpp"

#include <chrono>

#include "engine/loaded_inputs.hpp"
#include "engine/processing.hpp"
#include "host/core/log.hpp"
#include "state/app_state.hpp"

namespace delva::commands {

namespace {

constexpr std::string_view kTarget = "delva_lib::commands::export";

}  // namespace

void register_export_commands(CommandTable& table) {
    table.add("process_mappings", [](CommandCall& call) -> CommandResult {
        // The clock starts before begin_mutation, so time spent waiting there is part of the
        // reported duration.
        const auto start = std::chrono::steady_clock::now();
        AppState& s = call.app_state();
        auto m = s.begin_mutation();
        auto [properties, value_mappings, granular] =
            read_together(s.properties, s.value_mappings, s.granular_replacements);
        // Returning here leaves the statistics of an earlier run in place.
        if (properties->empty()) return fail(std::string("Nenhuma propriedade carregada"));
        ProcessingStats stats =
            count_processing(*properties, granular_key_map(*granular), value_mapping_map(*value_mappings));
        // Measured before the result is stored and logged, so neither counts. The cast drops the
        // fraction: 1.9 ms is reported as 1, and a run under one millisecond as 0.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        stats.processing_time_ms =
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
        s.processing_stats.set(m, stats);
        log::info(kTarget, "Processamento concluído: {} propriedades, {} alterações, {}ms", stats.total_properties,
                  stats.properties_changed, stats.processing_time_ms);
        return reply(stats);
    });

    table.add("get_processing_stats", [](CommandCall& call) -> CommandResult {
        const auto stats = call.app_state().processing_stats.get();
        // Null tells the page that no statistics are stored, which differs from statistics whose
        // counts are zero.
        if (!stats) return reply_null();
        return reply(*stats);
    });

    table.add("get_comparison_stats", [](CommandCall& call) -> CommandResult {
        const AppState& s = call.app_state();
        auto [properties, value_mappings, granular] =
            read_together(s.properties, s.value_mappings, s.granular_replacements);
        return reply(comparison_stats(*properties, granular_key_map(*granular), value_mapping_map(*value_mappings)));
    });

    // The parts are immutable values read as one moment, so no lock is held while the
    // recorded file is read and the output written: edits go on meanwhile and the file is
    // the state as it was when the export began.
    table.add("save_processed_properties", [](CommandCall& call) -> CommandResult {
        DELVA_TRY(std::string path, call.path("path"));
        const AppState& s = call.app_state();
        // Must come before the save: it stops the export from writing over a file the state was
        // loaded from.
        DELVA_TRY_VOID(refuse_loaded_input(s, path));
        auto [properties, value_mappings, granular, properties_path] =
            read_together(s.properties, s.value_mappings, s.granular_replacements, s.properties_file_path);
        DELVA_TRY(std::uint64_t count, save_processed_properties(*properties, *value_mappings, *granular,
                                                                 properties_path.get(), path));
        return reply(count);
    });
}

}  // namespace delva::commands
