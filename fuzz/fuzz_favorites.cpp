// The favourite readers on arbitrary bytes: a parameter file before the first NUL byte, a
// favourites list after it. They must never crash or loop; every name and text they give is
// valid UTF-8 (the file is checked as UTF-8 before it is read), and every value's stored text
// reads back to the same value (numbers to the same double).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "engine/favorites_matcher.hpp"
#include "models/json.hpp"
#include "parsers/favorite_files.hpp"
#include "util/numbers.hpp"
#include "fuzz/check.hpp"

using delva::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace delva;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = input.find('\0');
    const std::string_view add_pars = input.substr(0, nul);
    const std::string_view list = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);

    if (json::is_valid_utf8(add_pars)) {
        auto parsed = parse_add_pars_text(add_pars);
        if (parsed.ok()) {
            for (const FavoriteParameter& p : parsed.value()) {
                check(json::is_valid_utf8(p.name) && json::is_valid_utf8(p.param_type) && !p.param_type.empty());
                const std::string text = favorite_value_text(p.value);
                check(json::is_valid_utf8(text));
                if (p.value.type() == json::Value::Type::Float) {
                    const auto back = parse_float(text);
                    check(back && *back == p.value.as_float());
                }
                if (p.value.type() == json::Value::Type::Int) check(parse_i64(text) == p.value.as_int());
            }
        } else {
            check(!parsed.error().message().empty());
        }
        // A file name's worth of the text, cut before a character, never inside one.
        std::size_t cut = std::min<std::size_t>(add_pars.size(), 64);
        while (cut > 0 && cut < add_pars.size() && (static_cast<unsigned char>(add_pars[cut]) & 0xC0) == 0x80) --cut;
        const std::string object = clean_object_name(add_pars.substr(0, cut));
        check(json::is_valid_utf8(object) && object.size() <= cut);
    }
    if (json::is_valid_utf8(list)) {
        std::map<std::string, std::string> names;
        read_favorite_names_text(list, names);
        for (const auto& [file, name] : names) check(json::is_valid_utf8(file) && json::is_valid_utf8(name) && !name.empty());
    }
    return 0;
}
