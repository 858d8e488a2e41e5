/*
 * Runs complete_save_name over typed paths paired with a filter to settle when an extension is
 * added and when the path is left as typed.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/gtk/save_name.hpp"

namespace delva::host::gtk {
namespace {

TEST(SaveDialogName, TakesTheFiltersExtensionWhenTypedWithoutIt) {
    const FileFilter projects{"Projectos Delva", {"delva"}};
    // Extensions may be listed with or without a dot and in either case; the first entry supplies
    // the ending, so "pens" becomes "pens.xml".
    const FileFilter xml{"XML", {".xml", "XML"}};
    const FileFilter every{"Todos", {"*"}};
    const FileFilter none{"Sem extensões", {}};
    struct Case {
        const char* typed;
        const FileFilter* filter;
        const char* expected;
    };
    // An ending outside the filter counts as part of the name, hence "plan.v2.delva". A wildcard,
    // an empty list, a null filter or a path ending in a slash adds nothing.
    const Case cases[] = {
        {"/home/u/plan", &projects, "/home/u/plan.delva"},
        {"/home/u/plan.delva", &projects, "/home/u/plan.delva"},
        {"/home/u/PLAN.DELVA", &projects, "/home/u/PLAN.DELVA"},
        {"/home/u/plan.v2", &projects, "/home/u/plan.v2.delva"},
        {"/home/u/.delva", &projects, "/home/u/.delva"},
        {"/home/u/pens", &xml, "/home/u/pens.xml"},
        {"/home/u/pens.XML", &xml, "/home/u/pens.XML"},
        {"/home/u/pens", &every, "/home/u/pens"},
        {"/home/u/pens", &none, "/home/u/pens"},
        {"/home/u/pens", nullptr, "/home/u/pens"},
        {"/home/u/", &projects, "/home/u/"},
    };
    for (const Case& c : cases) EXPECT_EQ(complete_save_name(c.typed, c.filter), c.expected) << c.typed;
}

}  // namespace
}  // namespace delva::host::gtk
