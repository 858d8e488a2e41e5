/*
 * Checks two answers about a property: the value shown for it, and whether processing will change
 * it. Both prefer a replacement to a mapping and a mapping to the property's own value. They
 * differ in how a replacement is found: the shown value goes by meaning alone, while the other
 * answer needs meaning and type to agree. The last test reads the shown values as filtered pages
 * of rows.
 */
#include "engine/resolver.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace delva {
namespace {

Property property(std::string meaning, std::string type, PropertyValue value, bool modified = false) {
    return Property{"id", std::move(meaning), std::move(type), std::move(value), std::nullopt, modified};
}

GranularReplacement replacement(std::string meaning, std::string type, std::string value,
                                ReplacementSource source = ReplacementSource::Manual) {
    return GranularReplacement{std::move(meaning), std::move(type), std::move(value), source, false};
}

TEST(EffectiveValues, AReplacementThenAMappingThenTheOwnValueUnderBothKeyings) {
    // Mappings meet a value through its written text. The float 2.0 is written "2", so the
    // PenColor entry for "2" applies to it and the Length entry for "2.0" does not.
    const std::vector<ValueMapping> mappings = {
        {"", "PenColor", "2", "20", false}, {"", "PenColor", "5", "", false}, {"", "Length", "2.0", "x", false},
        {"", "PenColor", "7", "7", false}};
    const std::vector<GranularReplacement> granular = {
        replacement("Door/pen", "PenColor", "30", ReplacementSource::Favorite),
        replacement("Door/pen", "Length", "31"),  // the later one wins when shown
        replacement("Window/pen", "Integer", "40"),
        replacement("Wall/pen", "PenColor", "7"),
    };
    const ValueMappingMap map = value_mapping_map(mappings);
    const ResolverContext context = resolver_context(granular, map);
    const GranularKeyMap keyed = granular_key_map(granular);

    struct Case {
        Property p;
        std::string shown;
        bool changes;
    };
    // Door/pen shows 31, the later replacement, though that one is for Length; it counts as
    // changing because of the PenColor one. Window/pen shows 40 from an Integer replacement, yet
    // changes only through the mapping of "2" to "20".
    const std::vector<Case> cases = {
        {property("Door/pen", "PenColor", PropertyValue::integer(2)), "31", true},
        // Replaced by meaning for the eye, but for another type: processing maps it instead.
        {property("Window/pen", "PenColor", PropertyValue::floating(2.0)), "40", true},
        {property("Roof/pen", "PenColor", PropertyValue::floating(2.0)), "20", true},
        {property("Roof/length", "Length", PropertyValue::floating(2.0)), "2", false},
        {property("Roof/other", "PenColor", PropertyValue::integer(5)), "5", false},  // empty mapping: absent
        {property("Roof/same", "PenColor", PropertyValue::integer(7)), "7", false},   // mapped to itself
        {property("Wall/pen", "PenColor", PropertyValue::integer(7)), "7", true},     // replaced by an equal text
        {property("Roof/edited", "String", PropertyValue::text("v"), true), "v", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resolve_value(context, c.p), c.shown) << c.p.meaning;
        EXPECT_EQ(property_will_change(c.p, keyed, map), c.changes) << c.p.meaning;
    }
    // Keyed by the pair: a colon inside a meaning or a type never makes two keys meet.
    const std::vector<GranularReplacement> colons = {replacement("a:b", "c", "1")};
    // Joined with a colon, both pairs would read "a:b:c" and be taken for the same key.
    EXPECT_FALSE(property_will_change(property("a", "b:c", PropertyValue::text("")), granular_key_map(colons), map));
}

TEST(EffectiveValues, ResolvedRowsPageThePropertiesOfTheFilter) {
    const std::vector<Property> properties = {
        property("a", "String", PropertyValue::text("x")), property("b", "PenColor", PropertyValue::integer(2)),
        property("c", "String", PropertyValue::text("y"), true), property("d", "String", PropertyValue::text("z"))};
    const std::vector<GranularReplacement> granular = {replacement("d", "String", "z")};
    const std::vector<ValueMapping> mappings = {{"", "PenColor", "2", "9", false}};
    const ValueMappingMap map = value_mapping_map(mappings);
    const ResolverContext context = resolver_context(granular, map);

    auto all = resolved_property_rows(properties, context, 0, 10, std::string());
    ASSERT_EQ(all.total, 4u);
    EXPECT_EQ(all.items[1], (ResolvedPropertyRow{"b", "PenColor", "2", "9", true}));
    EXPECT_TRUE(all.items[2].is_changed);   // modified
    // Rows compare texts, unlike property_will_change, which counts a replacement by an equal text
    // as a change.
    EXPECT_FALSE(all.items[3].is_changed);  // replaced by the very same text
    auto page = resolved_property_rows(properties, context, 1, 1, std::string("String"));
    // The total counts all rows of the filter, here a, c and d; the page skips one and takes one,
    // which leaves c.
    EXPECT_EQ(page.total, 3u);
    ASSERT_EQ(page.items.size(), 1u);
    EXPECT_EQ(page.items[0].meaning, "c");
    // The filter heeds case, so "string" finds no row of type "String".
    EXPECT_EQ(resolved_property_rows(properties, context, 0, 5, std::string("string")).total, 0u);
    EXPECT_TRUE(resolved_property_rows(properties, context, 0, 0, std::nullopt).items.empty());
}

}  // namespace
}  // namespace delva
