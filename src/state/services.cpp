#include "state/services.hpp"

#include <array>
#include <cmath>

#include <fmt/core.h>

#include "util/xml_text.hpp"

namespace delva {

namespace {

constexpr std::size_t kPenCount = 255;

bool is_pen_number(std::uint32_t n) { return n >= 1 && n <= kPenCount; }

}  // namespace

Status check_pen_revision(const PenRevision& r) {
    if (!r.slots.empty() && r.slots.size() != kPenCount) {
        return fail(fmt::format("Permutação de canetas com {} posições (esperado {})", r.slots.size(), kPenCount));
    }
    std::array<bool, kPenCount + 1> seen{};
    for (std::uint32_t slot : r.slots) {
        if (!is_pen_number(slot) || seen[slot]) return fail(fmt::format("Permutação de canetas inválida (índice {})", slot));
        seen[slot] = true;
    }
    for (const PenEdit& e : r.edits) {
        if (!is_pen_number(e.pen)) return fail(fmt::format("Edição de caneta com índice inválido ({})", e.pen));
        // Negative zero is a width of zero; infinities and NaN are no width at all.
        if (e.width && !(std::isfinite(*e.width) && *e.width >= 0)) {
            return fail(fmt::format("Espessura inválida na caneta {}", e.pen));
        }
        // The description is written into the exported document as it is.
        if (e.description) DELVA_TRY_VOID(check_xml_named_text("Descrição", *e.description));
    }
    return {};
}

StateServices default_state_services() {
    StateServices s;
    s.check_pen_revision = check_pen_revision;
    return s;
}

}  // namespace delva
