#include "engine/attribute_fields.hpp"

namespace delva {

IndexMap index_map_for_kind(const std::vector<AttributeEdit>& edits, const std::vector<XmlAttribute>& attributes,
                            const AttributeKind& kind) {
    std::unordered_map<std::uint32_t, std::uint32_t> renumbered;
    for (const AttributeEdit& e : edits) {
        if (e.kind == kind) renumbered[e.original] = e.index;
    }
    IndexMap map;
    for (const XmlAttribute& a : attributes) {
        if (a.kind != kind) continue;
        auto it = renumbered.find(a.index);
        map[a.index] = it != renumbered.end() ? it->second : a.index;
    }
    return map;
}

}  // namespace delva
