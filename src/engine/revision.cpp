#include "engine/revision.hpp"

namespace delva {

namespace {

constexpr std::uint32_t kGridPositions = 255;

}  // namespace

bool is_identity_pen_revision(const PenRevision& r) {
    if (!r.edits.empty()) return false;
    for (std::size_t k = 0; k < r.slots.size(); ++k) {
        if (r.slots[k] != k + 1) return false;
    }
    return true;
}

std::optional<XmlPen> revised_pen_at(const std::vector<std::uint32_t>& slots, const PensByIndex& pens,
                                     const PenEditsByPen& edits, std::uint32_t position) {
    const std::uint32_t source = position - 1 < slots.size() ? slots[position - 1] : position;
    auto found = pens.find(source);
    if (found == pens.end()) return std::nullopt;
    XmlPen pen = *found->second;
    pen.index = position;
    if (auto e = edits.find(source); e != edits.end()) {
        const PenEdit& edit = *e->second;
        if (edit.width) pen.width = *edit.width;
        if (edit.color) pen.color = *edit.color;
        if (edit.description) pen.description = *edit.description;
    }
    return pen;
}

AttributeFile apply_pen_revision(const PenRevision& r, const AttributeFile& file) {
    AttributeFile revised = file;
    if (is_identity_pen_revision(r)) return revised;
    for (XmlPenTable& table : revised.pen_tables) {
        PensByIndex pens;
        for (const XmlPen& p : table.pens) pens[p.index] = &p;  // a later pen of one index wins
        PenEditsByPen edits;
        for (const PenEdit& e : r.edits) {
            if (e.table == table.index) edits[e.pen] = &e;  // a later edit of one pen wins
        }
        std::vector<XmlPen> shown;
        for (std::uint32_t p = 1; p <= kGridPositions; ++p) {
            if (auto pen = revised_pen_at(r.slots, pens, edits, p)) shown.push_back(std::move(*pen));
        }
        table.pens = std::move(shown);
    }
    return revised;
}

}  // namespace delva
