/*
 * Checks which pen revisions check_pen_revision accepts and the exact message for each refusal.
 * Small builders make a valid slot list and single edits, which the table of cases then varies one
 * fault at a time, apart from one case with several. The last test reaches the same check through
 * the services of a default AppState.
 */
#include "state/services.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "state/app_state.hpp"

namespace delva {
namespace {

// The slot at position p - 1 holds pen p, for pens 1 to 255, so the list is a valid permutation
// until a test alters it.
std::vector<std::uint32_t> counting_slots() {
    std::vector<std::uint32_t> slots;
    for (std::uint32_t p = 1; p <= 255; ++p) slots.push_back(p);
    return slots;
}

// A width of nullopt makes an edit that leaves the width unset, which is accepted as long as the
// pen number is valid.
PenEdit width_edit(std::uint32_t pen, std::optional<double> width) {
    return PenEdit{0, pen, width, std::nullopt, std::nullopt};
}

PenEdit described(std::uint32_t pen, std::string description) {
    return PenEdit{0, pen, std::nullopt, std::nullopt, std::move(description)};
}

TEST(PenRevisionChecks, RefuseWhatTheRevisionCommandsWouldNotStore) {
    // Exchanging pens 1 and 255 still leaves each pen present once, so this list must be accepted.
    auto swapped = counting_slots();
    std::swap(swapped[0], swapped[254]);
    auto repeated = counting_slots();
    // Position 9 held pen 10, so pen 3 now occurs twice and pen 10 is missing. The length is still
    // 255, and the message names the repeated pen, 3.
    repeated[9] = 3;
    auto zero = counting_slots();
    zero[4] = 0;
    auto too_high = counting_slots();
    too_high[4] = 256;
    const double inf = std::numeric_limits<double>::infinity();

    // The case with one slot and a bad edit fixes the order of the checks: slots are reported
    // before edits. "Fina\0" is built with an explicit length of 5, since a plain C string would
    // end at the NUL and lose the character under test. Negative zero counts as a valid width,
    // unlike -0.5, infinity and NaN.
    struct Case {
        const char* what;
        PenRevision revision;
        std::string message;  // empty: accepted
    } cases[] = {
        {"empty", {}, ""},
        {"a permutation", {swapped, {}}, ""},
        {"edits without slots", {{}, {width_edit(1, 0.25), width_edit(255, std::nullopt)}}, ""},
        {"negative zero width", {{}, {width_edit(7, -0.0)}}, ""},
        {"two slots", {{2, 1}, {}}, "Permutação de canetas com 2 posições (esperado 255)"},
        {"256 slots", {[] { auto s = counting_slots(); s.push_back(1); return s; }(), {}},
         "Permutação de canetas com 256 posições (esperado 255)"},
        {"a repeated pen", {repeated, {}}, "Permutação de canetas inválida (índice 3)"},
        {"pen 0", {zero, {}}, "Permutação de canetas inválida (índice 0)"},
        {"pen 256", {too_high, {}}, "Permutação de canetas inválida (índice 256)"},
        {"edit of pen 0", {{}, {width_edit(0, 0.1)}}, "Edição de caneta com índice inválido (0)"},
        {"edit of pen 300", {{}, {width_edit(300, std::nullopt)}}, "Edição de caneta com índice inválido (300)"},
        {"negative width", {{}, {width_edit(4, -0.5)}}, "Espessura inválida na caneta 4"},
        {"infinite width", {{}, {width_edit(4, inf)}}, "Espessura inválida na caneta 4"},
        {"no number", {{}, {width_edit(5, std::nan(""))}}, "Espessura inválida na caneta 5"},
        {"slots before edits", {{1}, {width_edit(0, -1)}}, "Permutação de canetas com 1 posições (esperado 255)"},
        {"a description XML cannot carry", {{}, {described(3, std::string("Fina\0", 5))}},
         "O texto de «Descrição» contém um carácter que o XML não admite"},
        {"a description with U+FFFE", {{}, {described(3, "Fina\xEF\xBF\xBE")}},
         "O texto de «Descrição» contém um carácter que o XML não admite"},
        {"a description with accents", {{}, {described(3, "Caneta fina — cotas")}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Status s = check_pen_revision(c.revision);
        if (c.message.empty()) {
            EXPECT_TRUE(s.ok()) << s.error();
        } else {
            // Stops the test here if the revision was accepted, so error() is not asked of a
            // successful status.
            ASSERT_FALSE(s.ok());
            EXPECT_EQ(s.error(), c.message);
        }
    }
}

TEST(PenRevisionChecks, AStateMadeWithoutServicesStillChecksPenRevisions) {
    AppState state;
    // Asserted first, because the calls below need the check to be set.
    ASSERT_TRUE(state.services.check_pen_revision);
    EXPECT_FALSE(state.services.check_pen_revision(PenRevision{{2, 1}, {}}).ok());
    EXPECT_TRUE(state.services.check_pen_revision(PenRevision{}).ok());
}

}  // namespace
}  // namespace delva
