#pragma once

// The hand-worked export fixture (tests/fixtures/export): the new attribute file in source/,
// beside its AddPars folder, and in expected/ the document, the plan and the copied files that
// exporting it under this revision must give.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "models/revision.hpp"

namespace delva::test {

inline const std::filesystem::path kExportFixture =
    std::filesystem::path(DELVA_SOURCE_DIR) / "tests" / "fixtures" / "export";

inline std::vector<std::uint32_t> slots_exchanging(std::uint32_t a, std::uint32_t b) {
    std::vector<std::uint32_t> slots(255);
    std::iota(slots.begin(), slots.end(), 1u);
    std::swap(slots[a - 1], slots[b - 1]);
    return slots;
}

// Pens 3 and 7 exchanged and pen 3 edited; layer 7 moved to 40 with nothing moved to 7; fill
// 12 moved to 30 under a surface that uses it; the zone category renamed.
inline PenRevision export_fixture_pens() {
    return {slots_exchanging(3, 7), {PenEdit{1, 3, 0.35, Color{255, 128, 0}, std::string("Fino & claro")}}};
}

inline AttributeRevision export_fixture_revision() {
    AttributeRevision r;
    r.edits = {{AttributeKind::Layers, 7, 40, "Cotas"},
               {AttributeKind::Fills, 12, 30, "Betão"},
               {AttributeKind::ZoneCategories, 2, 2, "Escritórios"}};
    return r;
}

// The files below a folder, as "/"-separated relative paths in byte order.
inline std::vector<std::string> files_below(const std::filesystem::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), folder).generic_string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace delva::test
