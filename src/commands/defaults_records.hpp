#pragma once

// "original_defaults.json" in the per-user folder: the original attribute file the user
// saved for reuse, written compact.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/json_record.hpp"
#include "parsers/attribute_file.hpp"

namespace delva {

struct OriginalDefaults {
    std::string source_name;  // file name of the original attribute file
    std::string saved_at;     // UTC, RFC 3339
    std::optional<std::uint32_t> pen_table;
    AttributeFile file;       // every raw text emptied

    bool operator==(const OriginalDefaults&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::OriginalDefaults> {
    static constexpr std::string_view name = "OriginalDefaults";
    static constexpr auto members = std::make_tuple(
        field("sourceName", &OriginalDefaults::source_name),
        field("savedAt", &OriginalDefaults::saved_at),
        optional("penTable", &OriginalDefaults::pen_table),
        field("file", &OriginalDefaults::file));
};
