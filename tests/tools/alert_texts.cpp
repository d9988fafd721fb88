// What a screen reader would read out of the message dialogs on this session's desktop, for the window
// tests: "alert_texts" prints, for every alert window of every application on the accessibility bus, each
// non-empty label inside it, one a line. It prints nothing while no alert is there, or while the desktop's
// accessibility registry is only starting: the test asks again until the text shows or its limit runs out.

#include <atspi/atspi.h>

#include <cstdio>
#include <string>

namespace {

// A dialog's accessibility tree is a few levels of fillers around its labels and buttons.
constexpr int kDeepestLevel = 16;

std::string name_of(AtspiAccessible* accessible) {
    gchar* name = atspi_accessible_get_name(accessible, nullptr);
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

void print_labels(AtspiAccessible* accessible, int level) {
    if (level > kDeepestLevel) return;
    if (atspi_accessible_get_role(accessible, nullptr) == ATSPI_ROLE_LABEL) {
        if (const std::string text = name_of(accessible); !text.empty()) std::printf("%s\n", text.c_str());
        return;
    }
    const gint children = atspi_accessible_get_child_count(accessible, nullptr);
    for (gint index = 0; index < children; ++index) {
        if (AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, index, nullptr)) {
            print_labels(child, level + 1);
            g_object_unref(child);
        }
    }
}

}  // namespace

int main() {
    if (atspi_init() > 1) {
        std::fprintf(stderr, "alert_texts: no accessibility bus\n");
        return 2;
    }
    AtspiAccessible* desktop = atspi_get_desktop(0);
    const gint applications = desktop != nullptr ? atspi_accessible_get_child_count(desktop, nullptr) : 0;
    for (gint app_index = 0; app_index < applications; ++app_index) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, app_index, nullptr);
        if (application == nullptr) continue;
        // Only the application's windows are looked at: a web page's own tree may be large.
        const gint windows = atspi_accessible_get_child_count(application, nullptr);
        for (gint window_index = 0; window_index < windows; ++window_index) {
            AtspiAccessible* window = atspi_accessible_get_child_at_index(application, window_index, nullptr);
            if (window == nullptr) continue;
            if (atspi_accessible_get_role(window, nullptr) == ATSPI_ROLE_ALERT) print_labels(window, 0);
            g_object_unref(window);
        }
        g_object_unref(application);
    }
    if (desktop != nullptr) g_object_unref(desktop);
    std::fflush(stdout);
    atspi_exit();
    return 0;
}
