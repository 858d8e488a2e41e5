#pragma once

// The labels on top of the undo and redo stacks, as the history commands answer them. Answers are
// written compact with every member in declaration order; the few members that are left out or
// written as null are marked in the table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"

namespace delva {

// The labels of the top entries of the undo and redo stacks; none when a stack is empty.
struct HistoryState {
    std::optional<std::string> undo;
    std::optional<std::string> redo;

    bool operator==(const HistoryState&) const = default;
};

}  // namespace delva

template <>
struct delva::json::RecordInfo<delva::HistoryState> {
    static constexpr std::string_view name = "HistoryState";
    static constexpr auto members = std::make_tuple(
        optional("undo", &HistoryState::undo),
        optional("redo", &HistoryState::redo));
};
