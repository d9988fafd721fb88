// The baseline of the window's cold start: a bare GTK 3 + WebKitGTK 4.1 program that sets up its view
// exactly as the program's window does (window geometry, website data on disk, the "tarvel" scheme, the
// script message handler, the navigation lock) and loads a static page served from a folder, with
// nothing else to build or run.
//   usage: bare_window PAGE_FOLDER
// TARVEL_TEST_PAGE_SCRIPT and TARVEL_TEST_KEEP_OPEN act as they do in the program: the script runs once
// the page has loaded, its result is printed as "TARVEL_TEST_RESULT=<json>", and the window closes unless
// asked to stay open.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Registered with the web context in create_view, so every request under this scheme is answered
// by on_scheme_request from the page folder.
constexpr const char* kScheme = "tarvel";
constexpr std::string_view kOrigin = "tarvel://app/";

// Shared by every callback through the user-data pointer. It lives on main's stack for the whole
// of gtk_main, which is why the callbacks can hold its address.
struct BareWindow {
    std::string page_folder;
    GtkWindow* window = nullptr;
    bool test_script_started = false;
};

// Matched by suffix only; any other file, such as "logo.png", is sent as application/octet-stream.
const char* content_type_for(std::string_view path) {
    if (path.ends_with(".html")) return "text/html";
    if (path.ends_with(".js")) return "text/javascript";
    if (path.ends_with(".css")) return "text/css";
    if (path.ends_with(".woff2")) return "font/woff2";
    return "application/octet-stream";
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* bare = static_cast<BareWindow*>(data);
    std::string path = webkit_uri_scheme_request_get_path(request);
    // The bare origin maps to the start page: a folder "/srv/page" and the path "/" give
    // "/srv/page/index.html".
    if (path.empty() || path == "/") path = "/index.html";
    // The page's own files only: no path may climb out of its folder.
    gchar* contents = nullptr;
    gsize size = 0;
    // Any "..", even inside a name like "a..b.js", is refused, as is a file that cannot be read;
    // both finish the request with the same not-found error.
    if (path.find("..") != std::string::npos ||
        !g_file_get_contents((bare->page_folder + path).c_str(), &contents, &size, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new_take takes over `contents`, so it is never freed with g_free. The unrefs below
    // drop only this function's own references.
    GBytes* bytes = g_bytes_new_take(contents, size);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
    webkit_uri_scheme_response_set_content_type(response, content_type_for(path));
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Returning FALSE leaves the message unanswered; the handler exists only so the view is set up as
// the program's is.
gboolean on_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer) {
    return FALSE;  // the bare page makes no calls
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
    // Responses get WebKit's default handling; only navigation and new-window decisions are ruled
    // here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view address = uri != nullptr ? uri : "";
    // New-window requests are always ignored, even for the page's own origin; plain navigations
    // pass only inside kOrigin.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && address.starts_with(kOrigin)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    // TRUE tells WebKit that this handler has decided.
    return TRUE;
}

void on_test_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* bare = static_cast<BareWindow*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    // A null value means the script failed; the failure is printed as a TARVEL_TEST_RESULT_ERROR
    // line instead of a result.
    if (value == nullptr) {
        std::printf("TARVEL_TEST_RESULT_ERROR=%s\n", error != nullptr ? error->message : "unknown");
        if (error != nullptr) g_error_free(error);
    } else {
        gchar* json = jsc_value_to_json(value, 0);
        std::printf("TARVEL_TEST_RESULT=%s\n", json != nullptr ? json : "undefined");
        g_free(json);
        g_object_unref(value);
    }
    // Flushed so that a reader on a pipe gets the line before the window closes and the process
    // ends.
    std::fflush(stdout);
    const char* keep_open = std::getenv("TARVEL_TEST_KEEP_OPEN");
    // An empty variable counts as unset. Closing destroys the window, whose "destroy" handler ends
    // gtk_main.
    if (keep_open == nullptr || keep_open[0] == '\0') gtk_window_close(bare->window);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* bare = static_cast<BareWindow*>(data);
    // load-changed fires at every stage of a load; only the first finished load runs the script.
    if (event != WEBKIT_LOAD_FINISHED || bare->test_script_started) return;
    const char* script = std::getenv("TARVEL_TEST_PAGE_SCRIPT");
    if (script == nullptr || script[0] == '\0') return;
    // Set before the asynchronous call, so a later finished load while the script is still running
    // cannot start it a second time.
    bare->test_script_started = true;
    webkit_web_view_call_async_javascript_function(view, script, -1, nullptr, nullptr, nullptr, nullptr,
                                                   on_test_script_done, bare);
}

WebKitWebView* create_view(BareWindow& bare) {
    gchar* data_directory = g_build_filename(g_get_user_data_dir(), "bare-window", "webview", nullptr);
    gchar* cache_directory = g_build_filename(g_get_user_cache_dir(), "bare-window", "webview", nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_directory, "base-cache-directory", cache_directory, nullptr);
    g_free(data_directory);
    g_free(cache_directory);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // `bare` is the user data of every scheme request, so it must outlive the context, as it does
    // in main.
    webkit_web_context_register_uri_scheme(context, kScheme, on_scheme_request, &bare, nullptr);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The "::tarvel" detail limits the signal to messages for the handler registered under that
    // name on the next line.
    g_signal_connect(content, "script-message-with-reply-received::tarvel", G_CALLBACK(on_message), &bare);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "tarvel", nullptr);

    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
    g_object_unref(context);
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &bare);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &bare);
    return view;
}

}  // namespace

// Exits with 2 on a wrong argument count, 1 without a display, and 0 once the main loop ends.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PAGE_FOLDER\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "bare_window: no display\n");
        return 1;
    }
    // The folder is joined directly to request paths that start with "/", so it should have no
    // trailing slash.
    BareWindow bare{.page_folder = argv[1]};
    bare.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(bare.window, "TARVEL NOVA");
    gtk_window_set_default_size(bare.window, 1100, 720);
    // Only the minimum size is hinted; the value-initialized fields are ignored under
    // GDK_HINT_MIN_SIZE.
    GdkGeometry limits{};
    limits.min_width = 800;
    limits.min_height = 520;
    gtk_window_set_geometry_hints(bare.window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_resizable(bare.window, TRUE);
    gtk_window_set_decorated(bare.window, FALSE);
    gtk_window_set_position(bare.window, GTK_WIN_POS_CENTER);
    gtk_window_maximize(bare.window);
    g_signal_connect(bare.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

    WebKitWebView* view = create_view(bare);
    gtk_container_add(GTK_CONTAINER(bare.window), GTK_WIDGET(view));
    gtk_widget_show_all(GTK_WIDGET(bare.window));
    // This address starts with kOrigin, so the first navigation passes on_decide_policy.
    webkit_web_view_load_uri(view, "tarvel://app/");
    gtk_main();
    return 0;
}
