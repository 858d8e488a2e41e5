/*
 * Draws 200 identifiers from new_uuid_text, checks the layout of each one and then that none came
 * twice.
 */
#include "util/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace delva {
namespace {

TEST(Uuid, IsARandomVersion4UuidInLowerCase) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = new_uuid_text();
        // Fatal, since the fixed positions read below need the full length.
        ASSERT_EQ(id.size(), 36u) << id;
        for (std::size_t k = 0; k < id.size(); ++k) {
            if (k == 8 || k == 13 || k == 18 || k == 23) {
                EXPECT_EQ(id[k], '-') << id;
            } else {
                EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
            }
        }
        EXPECT_EQ(id[14], '4') << id;
        // The variant's top two bits are 10, which leaves 8, 9, a or b for this digit.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace delva
