/*
 * Checks how save_dialog_place splits a suggested path into an optional folder and a file name. A
 * relative path stays whole as the name, with each "/" turned into "-". An absolute path gives the
 * folder before its last "/", or "/" at the root.
 */
#include "shell/save_dialog_place.hpp"

#include <gtest/gtest.h>

namespace tarvel {
namespace {

TEST(SaveDialogPlace, ASuggestedNameKeepsEveryPartAndAnAbsolutePathNamesTheFolder) {
    struct Case {
        std::string_view default_path;
        SaveDialogPlace place;
    };
    // "a//b/" gives "a--b-": no slash is collapsed or dropped, not even the last one.
    const Case cases[] = {
        {"estado-de-cuenta-ana.pdf", {std::nullopt, "estado-de-cuenta-ana.pdf"}},
        // A customer named "A/B Ltda": the dialog once proposed only "b-ltda.pdf".
        {"estado-de-cuenta-a/b-ltda.pdf", {std::nullopt, "estado-de-cuenta-a-b-ltda.pdf"}},
        {"a//b/", {std::nullopt, "a--b-"}},
        {"/home/caja/reporte.pdf", {"/home/caja", "reporte.pdf"}},
        {"/reporte.pdf", {"/", "reporte.pdf"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.default_path);
        EXPECT_EQ(save_dialog_place(c.default_path), c.place);
    }
}

}  // namespace
}  // namespace tarvel
