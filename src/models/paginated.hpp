#pragma once

// A page of a longer answer. Answers are written compact with every member in declaration order;
// the few members that are left out or written as null are marked in the table.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "models/json_record.hpp"

namespace delva {

// A paginated answer: the page, then the number of all matching items, as a two-element
// JSON array.
template <class T>
struct Paginated {
    std::vector<T> items;
    std::uint64_t total = 0;

    bool operator==(const Paginated&) const = default;
};

}  // namespace delva

// [page, total]. Read as well, so a test or a caller can take an answer apart.
template <class T>
struct delva::json::Codec<delva::Paginated<T>, void> {
    static Result<delva::Paginated<T>, Error> read(const Value& v) {
        if (!v.is_array()) return fail(invalid_type(v, expecting()));
        const auto& elements = v.as_array();
        if (elements.size() != 2) return fail(invalid_length(elements.size(), expecting()));
        auto items = from_value<std::vector<T>>(elements[0]);
        if (!items.ok()) return fail(std::move(items).error());
        auto total = from_value<std::uint64_t>(elements[1]);
        if (!total.ok()) return fail(std::move(total).error());
        return delva::Paginated<T>{std::move(items).value(), total.value()};
    }
    static void write(Writer& w, const delva::Paginated<T>& page) {
        w.begin_array();
        json::write(w, page.items);
        w.unsigned_integer(page.total);
        w.end_array();
    }
    static std::string expecting() { return "a tuple of size 2"; }
};
