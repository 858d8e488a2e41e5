#pragma once

// Template definitions of the record layer; included at the end of json_record.hpp.

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace delva::json {

// ---- failure texts --------------------------------------------------------------------------

// How a JSON value is named in "invalid type: {}, expected {}": null, boolean `true`,
// integer `5`, floating point `1.5`, string "abc", sequence, map.
std::string unexpected_text(const Value& v);

// "invalid type: {found}, expected {expecting}", without position.
Error invalid_type(const Value& found, std::string_view expecting);
// "invalid value: integer `{}`, expected {expecting}" (an integer out of a member's range).
Error invalid_integer_value(const Value& found, std::string_view expecting);
// "invalid length {n}, expected {expecting}".
Error invalid_length(std::size_t n, std::string_view expecting);
// "unknown variant `{name}`, expected {`a` | `a` or `b` | one of `a`, `b`, `c`}".
Error unknown_variant(std::string_view name, const std::string_view* variants, std::size_t count);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

// The JSON forms of an enum variant, for codecs of enums whose variants carry a value: a
// bare name ("Layers", payload null) or a one-member object {"Other": payload}. Anything
// else fails with "invalid type: {found}, expected {expecting}".
struct VariantForm {
    std::string_view name;
    const Value* payload = nullptr;
};
Result<VariantForm, Error> read_variant(const Value& v, std::string_view expecting);

// ---- member descriptors ---------------------------------------------------------------------

enum class Presence : std::uint8_t { Required, Defaulted, Optional, OptionalOmitted, OmitEmpty };

struct NoDefault {};

template <class C, class M, class D = NoDefault>
struct Member {
    using Class = C;
    using Type = M;
    std::string_view name;
    M C::*ptr;
    Presence presence;
    D make_default{};
    std::array<std::string_view, 2> aliases{};

    constexpr Member alias(std::string_view a) const {
        Member m = *this;
        if (m.aliases[0].empty()) m.aliases[0] = a;
        else m.aliases[1] = a;
        return m;
    }
    constexpr bool answers_to(std::string_view key) const {
        return key == name || (!aliases[0].empty() && key == aliases[0]) ||
               (!aliases[1].empty() && key == aliases[1]);
    }
    // May be left out when reading the object form; at the end of the array form only when
    // it is no plain optional (see is_plain_optional).
    constexpr bool may_be_missing() const { return presence != Presence::Required; }
};

// Optional members read a missing member as none in the object form, but have no default
// to stand for a missing array element: in the array form they must be given (null for
// none), whether none is written as null or left out.
constexpr bool is_plain_optional(Presence p) {
    return p == Presence::Optional || p == Presence::OptionalOmitted;
}

template <class C, class M>
constexpr Member<C, M> field(std::string_view name, M C::*ptr) {
    return {name, ptr, Presence::Required};
}
template <class C, class M>
constexpr Member<C, M> defaulted(std::string_view name, M C::*ptr) {
    return {name, ptr, Presence::Defaulted};
}
template <class C, class M, class F>
constexpr Member<C, M, F> defaulted(std::string_view name, M C::*ptr, F make_default) {
    return {name, ptr, Presence::Defaulted, make_default};
}
template <class C, class M>
constexpr Member<C, std::optional<M>> optional(std::string_view name, std::optional<M> C::*ptr) {
    return {name, ptr, Presence::Optional};
}
template <class C, class M>
constexpr Member<C, std::optional<M>> optional_omitted(std::string_view name, std::optional<M> C::*ptr) {
    return {name, ptr, Presence::OptionalOmitted};
}
template <class C, class M>
constexpr Member<C, M> omit_empty(std::string_view name, M C::*ptr) {
    return {name, ptr, Presence::OmitEmpty};
}

// ---- classification -------------------------------------------------------------------------

namespace detail {

template <class T>
concept IsRecord = requires { RecordInfo<T>::members; RecordInfo<T>::name; };

template <class T>
concept IsPlainEnum = std::is_enum_v<T> && requires { EnumInfo<T>::variants; EnumInfo<T>::name; };

template <class T>
struct IsOptionalT : std::false_type {};
template <class T>
struct IsOptionalT<std::optional<T>> : std::true_type {};

// How a read is done: from a whole text (errors carry the positions of the values they
// are about; surplus array elements are "trailing characters") or from a value. A read from
// a text owns the parsed tree, so it moves texts out of it and drops each list element once
// read: a project entry of a hundred megabytes is then not held twice over.
struct ReadMode {
    bool text = false;
    bool owned = false;
    // Charged with the room of the lists and maps the read makes, beside the tree it reads
    // them from (json::parse charged that).
    MemoryBudget* budget = nullptr;
};

// Only for reads that own the tree (ReadMode::owned): the tree is a local of from_text that
// nothing else sees.
inline Value& owned_value(const Value& v) { return const_cast<Value&>(v); }

inline Error at(Error e, const Value& v, ReadMode mode) {
    if (mode.text && e.position.line == 0) e.position = v.position();
    if (!mode.text) e.position = {};
    return e;
}

// Charges the read's budget, when it has one, for `bytes` the read is about to allocate for
// value `v`; the failure once the budget is spent.
inline Result<void, Error> charge(const Value& v, ReadMode mode, std::uint64_t bytes) {
    if (mode.budget && !mode.budget->charge(bytes)) return fail(at(Error{std::string(kBudgetSpent), {}}, v, mode));
    return {};
}

template <class T>
concept HasModeRead = requires(const Value& v, ReadMode m) {
    { Codec<T>::read(v, m) };
};

template <class T>
Result<T, Error> read_value(const Value& v, ReadMode mode) {
    if constexpr (HasModeRead<T>) {
        return Codec<T>::read(v, mode);
    } else {
        auto r = Codec<T>::read(v);
        if (!r.ok()) return fail(at(std::move(r).error(), v, mode));
        return r;
    }
}

template <class T>
std::string expecting_of() {
    return Codec<T>::expecting();
}

template <class M>
bool is_empty_member(const M& m) {
    if constexpr (requires { m.empty(); }) return m.empty();
    else return false;
}

}  // namespace detail

// ---- built-in codecs ------------------------------------------------------------------------

template <>
struct Codec<std::string> {
    static Result<std::string, Error> read(const Value& v) {
        if (!v.is_string()) return fail(invalid_type(v, expecting()));
        return v.as_string();
    }
    static Result<std::string, Error> read(const Value& v, detail::ReadMode mode) {
        if (!v.is_string()) return fail(detail::at(invalid_type(v, expecting()), v, mode));
        if (mode.owned) return std::move(detail::owned_value(v).as_string());
        return v.as_string();
    }
    static void write(Writer& w, const std::string& s) { w.string(s); }
    static std::string expecting() { return "a string"; }
};

template <>
struct Codec<bool> {
    static Result<bool, Error> read(const Value& v) {
        if (!v.is_bool()) return fail(invalid_type(v, expecting()));
        return v.as_bool();
    }
    static void write(Writer& w, bool b) { w.boolean(b); }
    static std::string expecting() { return "a boolean"; }
};

namespace detail {
template <class I>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<I, std::uint8_t>) return "u8";
    else if constexpr (std::is_same_v<I, std::uint16_t>) return "u16";
    else if constexpr (std::is_same_v<I, std::uint32_t>) return "u32";
    else if constexpr (std::is_same_v<I, std::uint64_t>) return "u64";
    else if constexpr (std::is_same_v<I, std::int8_t>) return "i8";
    else if constexpr (std::is_same_v<I, std::int16_t>) return "i16";
    else if constexpr (std::is_same_v<I, std::int32_t>) return "i32";
    else return "i64";
}
}  // namespace detail

template <class I>
struct Codec<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>>> {
    static Result<I, Error> read(const Value& v) {
        if (v.type() == Value::Type::Int) {
            const std::int64_t i = v.as_int();
            if constexpr (std::is_signed_v<I>) {
                if (i < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
                    i > static_cast<std::int64_t>(std::numeric_limits<I>::max())) {
                    return fail(invalid_integer_value(v, expecting()));
                }
            } else {
                if (i < 0 || static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
                    return fail(invalid_integer_value(v, expecting()));
                }
            }
            return static_cast<I>(i);
        }
        if (v.type() == Value::Type::UInt) {
            const std::uint64_t u = v.as_uint();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) {
                return fail(invalid_integer_value(v, expecting()));
            }
            return static_cast<I>(u);
        }
        return fail(invalid_type(v, expecting()));
    }
    static void write(Writer& w, I i) {
        if constexpr (std::is_signed_v<I>) w.integer(static_cast<std::int64_t>(i));
        else w.unsigned_integer(static_cast<std::uint64_t>(i));
    }
    static std::string expecting() { return std::string(detail::integer_name<I>()); }
};

template <>
struct Codec<double> {
    static Result<double, Error> read(const Value& v) {
        if (!v.is_number()) return fail(invalid_type(v, expecting()));
        return v.as_float();
    }
    static void write(Writer& w, double d) { w.floating(d); }
    static std::string expecting() { return "f64"; }
};

// Any JSON value, kept as it was read (members in source order) and written as it is.
template <>
struct Codec<Value> {
    static Result<Value, Error> read(const Value& v) { return v; }
    static Result<Value, Error> read(const Value& v, detail::ReadMode mode) {
        if (mode.owned) return std::move(detail::owned_value(v));
        return v;
    }
    static void write(Writer& w, const Value& v) { w.value(v); }
    static std::string expecting() { return "any valid JSON value"; }
};

template <class T>
struct Codec<std::optional<T>, void> {
    static Result<std::optional<T>, Error> read(const Value& v, detail::ReadMode mode) {
        if (v.is_null()) return std::optional<T>();
        auto r = detail::read_value<T>(v, mode);
        if (!r.ok()) return fail(std::move(r).error());
        return std::optional<T>(std::move(r).value());
    }
    static Result<std::optional<T>, Error> read(const Value& v) { return read(v, detail::ReadMode{}); }
    static void write(Writer& w, const std::optional<T>& o) {
        if (o) Codec<T>::write(w, *o);
        else w.null();
    }
    static std::string expecting() { return Codec<T>::expecting(); }
};

template <class T>
struct Codec<std::vector<T>, void> {
    static Result<std::vector<T>, Error> read(const Value& v, detail::ReadMode mode) {
        if (!v.is_array()) return fail(detail::at(invalid_type(v, expecting()), v, mode));
        const auto& items = v.as_array();
        if (auto room = detail::charge(v, mode, items.size() * sizeof(T)); !room.ok()) return fail(std::move(room).error());
        std::vector<T> out;
        out.reserve(items.size());
        for (const auto& item : items) {
            auto r = detail::read_value<T>(item, mode);
            if (!r.ok()) return fail(std::move(r).error());
            out.push_back(std::move(r).value());
            if (mode.owned) detail::owned_value(item) = Value();
        }
        return out;
    }
    static Result<std::vector<T>, Error> read(const Value& v) { return read(v, detail::ReadMode{}); }
    static void write(Writer& w, const std::vector<T>& items) {
        w.begin_array();
        for (const auto& item : items) Codec<T>::write(w, item);
        w.end_array();
    }
    static std::string expecting() { return "a sequence"; }
};

// An object whose members are the map's entries (texts, numbers, records…); written in key
// order. A repeated key keeps its last value.
template <class V>
struct Codec<std::map<std::string, V>, void> {
    using Map = std::map<std::string, V>;
    static Result<Map, Error> read(const Value& v, detail::ReadMode mode) {
        if (!v.is_object()) return fail(detail::at(invalid_type(v, expecting()), v, mode));
        // A map's entry is a block of its own, its key copied.
        constexpr std::uint64_t kEntryBytes = sizeof(typename Map::value_type) + 48;
        if (auto room = detail::charge(v, mode, v.as_object().size() * kEntryBytes); !room.ok()) {
            return fail(std::move(room).error());
        }
        Map out;
        for (const auto& m : v.as_object()) {
            auto r = detail::read_value<V>(m.value, mode);
            if (!r.ok()) return fail(std::move(r).error());
            out.insert_or_assign(m.key, std::move(r).value());
        }
        return out;
    }
    static Result<Map, Error> read(const Value& v) { return read(v, detail::ReadMode{}); }
    static void write(Writer& w, const Map& map) {
        w.begin_object();
        for (const auto& [k, val] : map) {
            w.key(k);
            Codec<V>::write(w, val);
        }
        w.end_object();
    }
    static std::string expecting() { return "a map"; }
};

// Plain enums: the variant's name as a JSON string, or a one-member object {name: null}.
template <class E>
struct Codec<E, std::enable_if_t<detail::IsPlainEnum<E>>> {
    static Result<E, Error> read(const Value& v) {
        const std::string* name = nullptr;
        if (v.is_string()) {
            name = &v.as_string();
        } else if (v.is_object() && v.as_object().size() == 1 && v.as_object()[0].value.is_null()) {
            name = &v.as_object()[0].key;
        } else {
            return fail(invalid_type(v, expecting()));
        }
        for (const auto& [e, n] : EnumInfo<E>::variants) {
            if (n == *name) return e;
        }
        std::array<std::string_view, std::tuple_size_v<std::decay_t<decltype(EnumInfo<E>::variants)>>> names{};
        std::size_t i = 0;
        for (const auto& [e, n] : EnumInfo<E>::variants) names[i++] = n;
        return fail(unknown_variant(*name, names.data(), names.size()));
    }
    static void write(Writer& w, E e) { w.string(name_of(e)); }
    static std::string_view name_of(E e) {
        for (const auto& [x, n] : EnumInfo<E>::variants) {
            if (x == e) return n;
        }
        return {};
    }
    static std::string expecting() { return "enum " + std::string(EnumInfo<E>::name); }
};

// Records: object form or array form in, object form out.
template <class T>
struct Codec<T, std::enable_if_t<detail::IsRecord<T>>> {
    static constexpr auto& members() { return RecordInfo<T>::members; }
    static constexpr std::size_t kCount = std::tuple_size_v<std::decay_t<decltype(RecordInfo<T>::members)>>;

    static std::string expecting() { return "struct " + std::string(RecordInfo<T>::name); }
    static std::string count_text() {
        return expecting() + " with " + std::to_string(kCount) + (kCount == 1 ? " element" : " elements");
    }

    static Result<T, Error> read(const Value& v) { return read(v, detail::ReadMode{}); }

    static Result<T, Error> read(const Value& v, detail::ReadMode mode) {
        if (v.is_object()) return read_object(v, mode);
        if (v.is_array()) return read_array(v, mode);
        return fail(detail::at(invalid_type(v, expecting()), v, mode));
    }

    static void write(Writer& w, const T& rec) {
        w.begin_object();
        std::apply([&](const auto&... m) { (write_member(w, rec, m), ...); }, members());
        w.end_object();
    }

private:
    template <class Mem>
    static void write_member(Writer& w, const T& rec, const Mem& m) {
        const auto& value = rec.*(m.ptr);
        if (m.presence == Presence::OptionalOmitted) {
            if constexpr (detail::IsOptionalT<typename Mem::Type>::value) {
                if (!value) return;
            }
        }
        if (m.presence == Presence::OmitEmpty && detail::is_empty_member(value)) return;
        w.key(m.name);
        Codec<typename Mem::Type>::write(w, value);
    }

    template <class Mem>
    static void set_default(T& rec, const Mem& m) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(m.make_default)>, NoDefault>) {
            rec.*(m.ptr) = typename Mem::Type{};
        } else {
            rec.*(m.ptr) = m.make_default();
        }
    }

    template <class Mem>
    static Result<void, Error> read_member(T& rec, const Mem& m, const Value& v, detail::ReadMode mode) {
        if constexpr (detail::IsOptionalT<typename Mem::Type>::value) {
            // null is none for every optional member, whatever its presence rule
            if (v.is_null()) {
                rec.*(m.ptr) = std::nullopt;
                return {};
            }
        }
        auto r = detail::read_value<typename Mem::Type>(v, mode);
        if (!r.ok()) return fail(std::move(r).error());
        rec.*(m.ptr) = std::move(r).value();
        return {};
    }

    template <std::size_t... I>
    static int index_of(std::string_view key, std::index_sequence<I...>) {
        int found = -1;
        ((found < 0 && std::get<I>(members()).answers_to(key) ? (found = static_cast<int>(I), 0) : 0), ...);
        return found;
    }

    template <std::size_t... I>
    static Result<void, Error> read_at(std::size_t index, T& rec, const Value& v, detail::ReadMode mode,
                                       std::index_sequence<I...>) {
        Result<void, Error> out;
        ((index == I ? (void)(out = read_member(rec, std::get<I>(members()), v, mode)) : (void)0), ...);
        return out;
    }

    template <std::size_t... I>
    static void default_at(std::size_t index, T& rec, std::index_sequence<I...>) {
        ((index == I ? set_default(rec, std::get<I>(members())) : (void)0), ...);
    }

    template <std::size_t... I>
    static std::string_view name_at(std::size_t index, std::index_sequence<I...>) {
        std::string_view out;
        ((index == I ? (void)(out = std::get<I>(members()).name) : (void)0), ...);
        return out;
    }

    template <std::size_t... I>
    static bool may_be_missing_at(std::size_t index, std::index_sequence<I...>) {
        bool out = false;
        ((index == I ? (void)(out = std::get<I>(members()).may_be_missing()) : (void)0), ...);
        return out;
    }

    static Result<T, Error> read_object(const Value& v, detail::ReadMode mode) {
        constexpr auto seq = std::make_index_sequence<kCount>{};
        T rec{};
        std::array<bool, kCount> seen{};
        for (const auto& m : v.as_object()) {
            const int i = index_of(m.key, seq);
            if (i < 0) continue;  // unknown members are skipped whatever they hold
            if (seen[i]) {
                Error e = duplicate_field(name_at(i, seq));
                if (mode.text) e.position = m.key_position;
                return fail(std::move(e));
            }
            seen[i] = true;
            auto r = read_at(static_cast<std::size_t>(i), rec, m.value, mode, seq);
            if (!r.ok()) return fail(std::move(r).error());
        }
        for (std::size_t i = 0; i < kCount; ++i) {
            if (seen[i]) continue;
            if (!may_be_missing_at(i, seq)) return fail(detail::at(missing_field(name_at(i, seq)), v, mode));
            default_at(i, rec, seq);
        }
        return rec;
    }

    static Result<T, Error> read_array(const Value& v, detail::ReadMode mode) {
        constexpr auto seq = std::make_index_sequence<kCount>{};
        const auto& items = v.as_array();
        if (items.size() > kCount) {
            if (mode.text) {
                Error e{"trailing characters", {}};
                return fail(detail::at(std::move(e), items[kCount], mode));
            }
            return fail(invalid_length(items.size(), "fewer elements in array"));
        }
        T rec{};
        for (std::size_t i = 0; i < kCount; ++i) {
            if (i < items.size()) {
                auto r = read_at(i, rec, items[i], mode, seq);
                if (!r.ok()) return fail(std::move(r).error());
                continue;
            }
            // Only members with a default may end the array early: a plain optional (left
            // out when writing or not) stands in the array form, null for none.
            if (!may_be_missing_at(i, seq) || is_plain_optional_at(i, seq)) {
                return fail(detail::at(invalid_length(items.size(), count_text()), v, mode));
            }
            default_at(i, rec, seq);
        }
        return rec;
    }

    template <std::size_t... I>
    static bool is_plain_optional_at(std::size_t index, std::index_sequence<I...>) {
        bool out = false;
        ((index == I ? (void)(out = is_plain_optional(std::get<I>(members()).presence)) : (void)0), ...);
        return out;
    }
};

// ---- entry points ---------------------------------------------------------------------------

template <class T>
Result<T, Error> from_value(const Value& v) {
    return detail::read_value<T>(v, detail::ReadMode{false, false});
}

template <class T>
Result<T, Error> from_text(std::string_view text, MemoryBudget* budget) {
    auto parsed = parse(text, budget);
    if (!parsed.ok()) return fail(std::move(parsed).error());
    return detail::read_value<T>(*parsed, detail::ReadMode{true, true, budget});
}

template <class T>
void write(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

template <class T>
std::string to_compact(const T& v) {
    Writer w(false);
    Codec<T>::write(w, v);
    return w.take();
}

template <class T>
std::string to_compact(const T& v, std::size_t room) {
    Writer w(false);
    w.reserve(room);
    Codec<T>::write(w, v);
    return w.take();
}

template <class T>
std::string to_pretty(const T& v) {
    Writer w(true);
    Codec<T>::write(w, v);
    return w.take();
}

}  // namespace delva::json
