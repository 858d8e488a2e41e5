#pragma once

// Round trips of a record through both layouts and both forms, shared by the record tests.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "models/json.hpp"
#include "models/json_record.hpp"

namespace delva::test {

// The array form of a record written as an object: its members' values in written order.
// Only meaningful when no member in the middle was left out.
inline std::string array_form(std::string_view object_text) {
    auto parsed = json::parse(object_text);
    EXPECT_TRUE(parsed.ok()) << object_text;
    if (!parsed.ok() || !parsed->is_object()) return "null";
    json::Value::ArrayStorage elements;
    for (const auto& member : parsed->as_object()) elements.push_back(member.value);
    return json::write_compact(json::Value::array(std::move(elements)));
}

template <class T>
void expect_reads_back(std::string_view text, const T& expected) {
    auto from_text = json::from_text<T>(text);
    ASSERT_TRUE(from_text.ok()) << text << "\n" << from_text.error().to_string();
    EXPECT_EQ(*from_text, expected) << text;

    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed.ok()) << text;
    auto from_value = json::from_value<T>(*parsed);
    ASSERT_TRUE(from_value.ok()) << text << "\n" << from_value.error().to_string();
    EXPECT_EQ(*from_value, expected) << text;
}

// Compact and indented object forms, and the array form unless the record leaves a member
// out in the middle.
template <class T>
void expect_round_trips(const T& record, bool with_array_form = true) {
    SCOPED_TRACE(json::Codec<T>::expecting());
    const std::string compact = json::to_compact(record);
    const std::string pretty = json::to_pretty(record);
    expect_reads_back(compact, record);
    expect_reads_back(pretty, record);
    if (with_array_form) expect_reads_back(array_form(compact), record);
    // Both layouts carry the same value.
    auto a = json::parse(compact);
    auto b = json::parse(pretty);
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(json::write_compact(*a), json::write_compact(*b));
}

// The failure text of reading `text` as T, without the position.
template <class T>
std::string read_error(std::string_view text) {
    auto r = json::from_text<T>(text);
    if (r.ok()) return "<read>";
    return r.error().message;
}

}  // namespace delva::test
