/*
 * Turns field types into JSON objects and back, where the member "type" picks the variant and the
 * variant decides which further members belong to it. Reading looks the tag up in the name table,
 * then fetches the variant's parameters through helpers that refuse repeated members and attach
 * source positions to errors. Writing puts the tag first and walks the variant's parameter list.
 * The reader's switch and that list are separate, so a new parameter has to be added to both.
 */
#include "models/field_descriptor.hpp"

#include <array>
#include <span>

namespace delva {

namespace {

// Indexed by the enumerator's value in both directions, so the order must be that of
// FieldType::Variant: "ref" sits at position 10 and is read as the enumerator with value 10.
constexpr std::array<std::string_view, 14> kVariantNames{
    "text", "int",  "range", "priority", "percent", "readOnly", "bitmask",
    "float", "bool", "pen",  "ref",      "color16", "enum",     "flags"};

using json::Error;
using json::Value;

// The parameters each variant carries, in writing order.
std::span<const std::string_view> parameters_of(FieldType::Variant v) {
    using V = FieldType::Variant;
    static constexpr std::string_view kRange[] = {"min", "max"};
    static constexpr std::string_view kOptions[] = {"options"};
    static constexpr std::string_view kUnit[] = {"unit"};
    static constexpr std::string_view kPen[] = {"allowNone"};
    static constexpr std::string_view kRef[] = {"kind", "allowNone"};
    static constexpr std::string_view kFlags[] = {"options", "allowEmpty"};
    switch (v) {
        case V::Range: return kRange;
        case V::Bitmask: return kOptions;
        case V::Float: return kUnit;
        case V::Pen: return kPen;
        case V::Ref: return kRef;
        case V::Enum: return kOptions;
        case V::Flags: return kFlags;
        // The remaining variants, such as "text" and "color16", are written with their "type"
        // alone.
        default: return {};
    }
}

// The member of that name; a second one is refused like a repeated record member.
Result<const Value*, Error> member(const Value& object, std::string_view name) {
    // Stays null when the name is absent, which is no error here; callers decide whether that is
    // allowed. The result points into the object and is valid only as long as it is.
    const Value* found = nullptr;
    for (const auto& m : object.as_object()) {
        if (m.key != name) continue;
        if (found) {
            Error e = json::duplicate_field(name);
            e.position = m.key_position;
            return fail(std::move(e));
        }
        // The scan goes on after a hit, since only the rest of the object can show a repetition.
        found = &m.value;
    }
    return found;
}

// Reads a member that must be present. Null counts as present and goes to the codec of T, so an
// optional T can accept it.
template <class T>
Result<T, Error> required(const Value& object, std::string_view name) {
    DELVA_TRY(const Value* v, member(object, name));
    if (!v) return fail(json::missing_field(name));
    auto r = json::from_value<T>(*v);
    if (!r.ok()) {
        Error e = std::move(r).error();
        // Points the error at the member's value, replacing whatever position the codec had set.
        e.position = v->position();
        return fail(std::move(e));
    }
    return std::move(r).value();
}

// Reads one pair such as [4, "Locked"] into bit 4 with that label. Errors raised here for the
// pair's own shape get their position from the caller.
Result<FieldType::BitOption, Error> read_bit_option(const Value& v) {
    constexpr std::string_view kExpecting = "a tuple of size 2";
    if (!v.is_array()) return fail(json::invalid_type(v, kExpecting));
    const auto& pair = v.as_array();
    if (pair.size() != 2) return fail(json::invalid_length(pair.size(), kExpecting));
    auto bit = json::from_value<std::uint32_t>(pair[0]);
    if (!bit.ok()) return fail(std::move(bit).error());
    auto label = json::from_value<std::string>(pair[1]);
    if (!label.ok()) return fail(std::move(label).error());
    return FieldType::BitOption{*bit, std::move(label).value()};
}

Result<std::vector<FieldType::BitOption>, Error> read_bit_options(const Value& object) {
    DELVA_TRY(const Value* v, member(object, "options"));
    if (!v) return fail(json::missing_field("options"));
    if (!v->is_array()) return fail(json::invalid_type(*v, "a sequence"));
    std::vector<FieldType::BitOption> out;
    for (const auto& item : v->as_array()) {
        auto option = read_bit_option(item);
        if (!option.ok()) {
            Error e = std::move(option).error();
            if (e.position.line == 0) e.position = item.position();
            return fail(std::move(e));
        }
        out.push_back(std::move(option).value());
    }
    return out;
}

}  // namespace

std::string_view field_type_name(FieldType::Variant variant) {
    return kVariantNames[static_cast<std::size_t>(variant)];
}

}  // namespace delva

namespace delva::json {

// Members the variant does not use are ignored, so {"type": "int", "min": 1} reads as a plain
// "int". The first error ends the reading.
Result<FieldType, Error> Codec<FieldType>::read(const Value& v) {
    using V = FieldType::Variant;
    if (!v.is_object()) return fail(invalid_type(v, expecting()));
    DELVA_TRY(const Value* tag, member(v, "type"));
    if (!tag) return fail(missing_field("type"));
    if (!tag->is_string()) {
        Error e = invalid_type(*tag, "variant identifier");
        e.position = tag->position();
        return fail(std::move(e));
    }
    std::size_t index = 0;
    while (index < kVariantNames.size() && kVariantNames[index] != tag->as_string()) ++index;
    // Running off the table means no name matched. This has to be ruled out before the index is
    // cast to a variant.
    if (index == kVariantNames.size()) {
        Error e = unknown_variant(tag->as_string(), kVariantNames.data(), kVariantNames.size());
        e.position = tag->position();
        return fail(std::move(e));
    }

    // Fields the chosen variant does not set keep their defaults.
    FieldType t;
    t.variant = static_cast<V>(index);
    switch (t.variant) {
        case V::Range: {
            DELVA_TRY(t.min, required<std::int64_t>(v, "min"));
            DELVA_TRY(t.max, required<std::int64_t>(v, "max"));
            break;
        }
        case V::Bitmask: {
            DELVA_TRY(t.bit_options, read_bit_options(v));
            break;
        }
        case V::Float: {
            // A missing unit is none, as a null one.
            DELVA_TRY(const Value* unit, member(v, "unit"));
            // The presence test comes first because required() would refuse an absent "unit"; a
            // null one passes through it as an empty optional.
            if (unit) {
                DELVA_TRY(t.unit, required<std::optional<std::string>>(v, "unit"));
            }
            break;
        }
        case V::Pen: {
            DELVA_TRY(t.allow_none, required<bool>(v, "allowNone"));
            break;
        }
        case V::Ref: {
            DELVA_TRY(t.kind, required<AttributeKind>(v, "kind"));
            DELVA_TRY(t.allow_none, required<bool>(v, "allowNone"));
            break;
        }
        case V::Enum: {
            DELVA_TRY(t.options, required<std::vector<std::string>>(v, "options"));
            break;
        }
        case V::Flags: {
            DELVA_TRY(t.options, required<std::vector<std::string>>(v, "options"));
            DELVA_TRY(t.allow_empty, required<bool>(v, "allowEmpty"));
            break;
        }
        default: break;
    }
    return t;
}

void Codec<FieldType>::write(Writer& w, const FieldType& t) {
    w.begin_object();
    w.key("type");
    w.string(field_type_name(t.variant));
    // The list fixes both which members appear and their order: a "ref" gives "type", "kind",
    // "allowNone".
    for (std::string_view name : parameters_of(t.variant)) {
        w.key(name);
        if (name == "min") {
            w.integer(t.min);
        } else if (name == "max") {
            w.integer(t.max);
        } else if (name == "unit") {
            json::write(w, t.unit);
        } else if (name == "allowNone") {
            w.boolean(t.allow_none);
        } else if (name == "kind") {
            json::write(w, t.kind);
        } else if (name == "allowEmpty") {
            // Only "options" gets past this point, and its shape depends on the variant: pairs of
            // bit and label for a bitmask, plain strings for "enum" and "flags". A new parameter
            // name needs its own branch above, or it would be written with the options as its
            // value.
            w.boolean(t.allow_empty);
        } else if (t.variant == FieldType::Variant::Bitmask) {
            w.begin_array();
            for (const auto& [bit, label] : t.bit_options) {
                w.begin_array();
                w.unsigned_integer(bit);
                w.string(label);
                w.end_array();
            }
            w.end_array();
        } else {
            json::write(w, t.options);
        }
    }
    w.end_object();
}

}  // namespace delva::json
