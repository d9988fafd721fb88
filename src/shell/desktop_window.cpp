#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include "app/data_folder.hpp"
#include "app/worker_pool.hpp"
#include "domain/log.hpp"
#include "presentation/repeated_keys.hpp"
#include "shell/background_startup.hpp"
#include "shell/file_dialog_place.hpp"
#include "shell/shell_setup.hpp"
#include "shell/system_opener.hpp"

namespace tarvel {

namespace {

constexpr const char* kScheme = "tarvel";
constexpr std::string_view kOrigin = "tarvel://app/";
constexpr const char* kStartAddress = "tarvel://app/";
constexpr const char* kFailedStartTitle = "TARVEL NOVA no pudo iniciar";
// Arguments up to this size are read in well under a millisecond.
constexpr std::size_t kReadHereBytes = 16 * 1024;

bool is_own_address(std::string_view uri) {
    return uri.starts_with(kOrigin) || uri == "about:blank" || uri == "about:srcdoc";
}

// A page call waiting for its answer; the reply and the script context are released on the main loop.
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* script;
    std::string envelope;
};

gboolean deliver_reply(gpointer data) {
    std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
    JSCValue* value = jsc_value_new_string(pending->script, pending->envelope.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(pending->reply);
    g_object_unref(pending->script);
    return G_SOURCE_REMOVE;
}

// The GTK file chooser's answer, handed back to the page call that opened it.
struct DialogJob {
    DialogAnswer answer;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<DialogJob> job(static_cast<DialogJob*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = chosen;
            g_free(chosen);
        }
    }
    g_object_unref(dialog);
    job->answer(std::move(path));
}

class DesktopWindow final : public ShellHost {
public:
    explicit DesktopWindow(ShellSetup& setup)
        : setup_(setup),
          bridge_(setup.dispatch, *this, setup.facilities),
          startup_(setup.startup_hook, to_main_loop,
                   [this](const AppError& error) { tell_failed_start(error); }) {}

    void create() {
        const WindowConfig& config = setup_.context.main_window;
        window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_window_set_title(window_, config.title.c_str());
        gtk_window_set_default_size(window_, config.width, config.height);
        GdkGeometry limits{};
        limits.min_width = config.min_width;
        limits.min_height = config.min_height;
        gtk_window_set_geometry_hints(window_, nullptr, &limits, GDK_HINT_MIN_SIZE);
        gtk_window_set_resizable(window_, config.resizable);
        gtk_window_set_decorated(window_, config.decorated);
        if (config.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
        if (config.maximized) gtk_window_maximize(window_);
        g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

        view_ = create_view();
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(GTK_WIDGET(window_));
    }

    // The web process takes most of a second to start and load the page: the services are built in that
    // time, beside this loop.
    void load_page() {
        webkit_web_view_load_uri(view_, kStartAddress);
        startup_.start();
    }

    int exit_status() const { return exit_status_; }

    void minimize() override { gtk_window_iconify(window_); }

    void toggle_maximize() override {
        if (gtk_window_is_maximized(window_)) {
            gtk_window_unmaximize(window_);
        } else {
            gtk_window_maximize(window_);
        }
    }

    void close() override { gtk_window_close(window_); }

    void start_dragging() override {
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (pointer == nullptr) return;
        gint x = 0;
        gint y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
    }

    void choose_file(FileDialogKind kind, FileDialogRequest request, DialogAnswer answer) override {
        const bool saving = kind == FileDialogKind::Save;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            request.title.empty() ? nullptr : request.title.c_str(), window_,
            saving ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, saving ? "_Guardar" : "_Abrir",
            "_Cancelar");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        for (const auto& filter : request.filters) {
            GtkFileFilter* gtk_filter = gtk_file_filter_new();
            gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
            for (const auto& extension : filter.extensions) {
                gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
                gchar* upper = g_ascii_strup(extension.c_str(), -1);
                gtk_file_filter_add_pattern(gtk_filter, (std::string("*.") + upper).c_str());
                g_free(upper);
            }
            gtk_file_chooser_add_filter(chooser, gtk_filter);
        }
        apply_default_path(chooser, saving, request.default_path);
        if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), new DialogJob{std::move(answer)});
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    void open_with_system(const std::string& address, OpenAnswer answer) override {
        open_in_desktop_browser(*setup_.desktop, address, std::move(answer));
    }

private:
    // Nobody at the till reads standard error, so the reason is shown over the window in a dialog of the
    // desktop's own, whether or not the page has loaded behind it; closing the dialog ends the program.
    void tell_failed_start(const AppError& error) {
        log_failed_startup(error);
        exit_status_ = kFailedStartupStatus;
        // The title is also the dialog's heading: without a window manager, the title bar is not drawn.
        GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                                   GTK_BUTTONS_NONE, "%s", kFailedStartTitle);
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                                 error.user_message().c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), kFailedStartTitle);
        gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cerrar", GTK_RESPONSE_CLOSE);
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
        g_signal_connect(dialog, "response", G_CALLBACK(&DesktopWindow::on_failed_start_answered), nullptr);
        gtk_widget_show_all(dialog);
    }

    // Any answer ends the program: the button, Enter, Escape, or the desktop closing the dialog.
    static void on_failed_start_answered(GtkDialog*, gint, gpointer) { gtk_main_quit(); }

    static void apply_default_path(GtkFileChooser* chooser, bool saving,
                                   const std::optional<std::string>& path) {
        if (path && g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
            gtk_file_chooser_set_current_folder(chooser, path->c_str());
            return;
        }
        if (!saving) {
            if (path && path->starts_with('/')) {
                gtk_file_chooser_set_filename(chooser, path->c_str());
            } else {
                gtk_file_chooser_set_current_folder(chooser, own_files_folder(user_folders()).c_str());
            }
            return;
        }
        const SaveDialogPlace place = save_dialog_place(path.value_or(""), user_folders());
        gtk_file_chooser_set_current_folder(chooser, place.folder.c_str());
        gtk_file_chooser_set_current_name(chooser, place.name.c_str());
    }

    static UserFolders user_folders() {
        const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
        return {documents != nullptr ? std::optional<std::string>(documents) : std::nullopt,
                g_get_home_dir()};
    }

    static void to_main_loop(std::function<void()> work) {
        g_main_context_invoke(nullptr, &DesktopWindow::run_on_main_loop,
                              new std::function<void()>(std::move(work)));
    }

    static gboolean run_on_main_loop(gpointer data) {
        std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
        (*work)();
        return G_SOURCE_REMOVE;
    }

    WebKitWebView* create_view() {
        // Local storage (the page's theme) must survive a restart, so the view keeps its data on disk.
        std::string data_directory;
        if (auto folder = data_folder_path()) data_directory = (*folder / "webview").string();
        gchar* cache_directory = g_build_filename(g_get_user_cache_dir(), kAppIdentifier, "webview", nullptr);
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", data_directory.empty() ? nullptr : data_directory.c_str(), "base-cache-directory",
            cache_directory, nullptr);
        g_free(cache_directory);
        WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        // Not registered as local: local schemes cannot load module scripts.
        webkit_web_context_register_uri_scheme(context, kScheme, &DesktopWindow::on_scheme_request, this, nullptr);

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        g_signal_connect(content, "script-message-with-reply-received::tarvel", G_CALLBACK(&DesktopWindow::on_message),
                         this);
        webkit_user_content_manager_register_script_message_handler_with_reply(content, "tarvel", nullptr);

        auto* view = WEBKIT_WEB_VIEW(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
        g_object_unref(context);
        g_object_unref(content);
        g_signal_connect(view, "decide-policy", G_CALLBACK(&DesktopWindow::on_decide_policy), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(&DesktopWindow::on_load_changed), this);
        return view;
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<DesktopWindow*>(data);
        const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
        std::optional<ServedFile> served;
        if (uri.starts_with(kOrigin)) served = serve_web_file(self->setup_.context.assets, webkit_uri_scheme_request_get_path(request));
        if (!served) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const std::string_view media = served->media_type;
        const std::string content_type(media.substr(0, media.find(';')));
        const gsize size = served->body.size();
        GBytes* bytes = g_bytes_new(served->body.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // A page call on its way from the reader thread back to the main loop.
    struct ArrivedCall {
        DesktopWindow* window;
        PageOrigin origin;
        std::expected<Json, std::string> call;
        EnvelopeAnswer answer;
    };

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                               gpointer data) {
        auto* self = static_cast<DesktopWindow*>(data);
        gchar* json = jsc_value_to_json(message, 0);
        std::string text = json != nullptr ? json : "";
        g_free(json);

        webkit_script_message_reply_ref(reply);
        auto* script = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
        // The answer may come from a worker thread; it is carried back to the main loop exactly once.
        auto slot = std::make_shared<std::atomic<bool>>(false);
        EnvelopeAnswer answer = [slot, reply, script](std::string envelope) {
            if (slot->exchange(true)) return;
            g_main_context_invoke(nullptr, deliver_reply, new PendingReply{reply, script, std::move(envelope)});
        };

        const char* page = webkit_web_view_get_uri(self->view_);
        const PageOrigin origin = page != nullptr && std::string_view(page).starts_with(kOrigin) ? PageOrigin::Local
                                                                                                : PageOrigin::Remote;
        // A small call with none ahead of it is read here: the trip to the reader thread and back would
        // cost more than the reading.
        if (text.size() <= kReadHereBytes && self->calls_being_read_ == 0) {
            deliver_call(new ArrivedCall{self, origin, parse_call_arguments(text), std::move(answer)});
            return TRUE;
        }
        // Larger arguments are parsed on a thread of their own, so no call can freeze the window; one
        // thread keeps the calls in the order the page made them.
        ++self->calls_being_read_;
        self->call_reader_.post([self, origin, text = std::move(text), answer = std::move(answer)]() mutable {
            auto* arrived = new ArrivedCall{self, origin, parse_call_arguments(text), std::move(answer)};
            g_main_context_invoke(nullptr, &DesktopWindow::deliver_read_call, arrived);
        });
        return TRUE;
    }

    static gboolean deliver_read_call(gpointer data) {
        --static_cast<ArrivedCall*>(data)->window->calls_being_read_;
        return deliver_call(data);
    }

    static gboolean deliver_call(gpointer data) {
        std::unique_ptr<ArrivedCall> arrived(static_cast<ArrivedCall*>(data));
        if (!arrived->call) {
            arrived->answer(failure_envelope(Json("invalid page call: " + arrived->call.error())));
            return G_SOURCE_REMOVE;
        }
        Json& call = *arrived->call;
        if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string()) {
            arrived->answer(failure_envelope(Json("invalid page call: expected {cmd, args}")));
            return G_SOURCE_REMOVE;
        }
        DesktopWindow* self = arrived->window;
        const PageCaller caller{self->setup_.context.main_window.label, arrived->origin};
        std::string name = call["cmd"].get<std::string>();
        Json args = call.contains("args") ? std::move(call["args"]) : Json::object();
        // The window's own operations never wait for the services; the program's commands do.
        if (decide_page_call(name, caller, self->setup_.facilities) != PageCallVerdict::ProgramCommand) {
            self->bridge_.call(caller, name, std::move(args), std::move(arrived->answer));
            return G_SOURCE_REMOVE;
        }
        self->startup_.after_start([self, caller, name = std::move(name), args = std::move(args),
                                    answer = std::move(arrived->answer)]() mutable {
            self->bridge_.call(caller, name, std::move(args), std::move(answer));
        });
        return G_SOURCE_REMOVE;
    }

    // The view never leaves the program's own page; links the opener may take go to the system instead.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const std::string_view address = uri != nullptr ? uri : "";
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_own_address(address)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && webkit_navigation_action_is_user_gesture(action) &&
            opener_scope_allows(address)) {
            static_cast<DesktopWindow*>(data)->open_with_system(
                std::string(address),
                [](std::optional<std::string> failure) {
                    if (failure) log_line("abrir dirección: " + *failure);
                });
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // Test hooks. TARVEL_TEST_PAGE_SCRIPT holds the body of an async function run once the page has
    // loaded; its result is printed as "TARVEL_TEST_RESULT=<json>" and the window is closed, unless
    // TARVEL_TEST_KEEP_OPEN is set (a measurement that reads the processes after the result).
    // With TARVEL_TEST_PAGE_SCRIPTS_ON_STDIN set instead, each line of standard input once the page has
    // loaded is such a body as a JSON string, answered the same way, and the window stays open until the
    // input ends: a test that drives the window with real input events looks at the page in between.
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<DesktopWindow*>(data);
        if (event != WEBKIT_LOAD_FINISHED || self->test_script_started_) return;
        if (test_hook_set("TARVEL_TEST_PAGE_SCRIPTS_ON_STDIN")) {
            self->test_script_started_ = true;
            self->close_after_test_script_ = false;
            GIOChannel* input = g_io_channel_unix_new(STDIN_FILENO);
            g_io_channel_set_encoding(input, nullptr, nullptr);
            g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                           &DesktopWindow::on_test_input, self);
            g_io_channel_unref(input);
            return;
        }
        const char* script = std::getenv("TARVEL_TEST_PAGE_SCRIPT");
        if (script == nullptr || script[0] == '\0') return;
        self->test_script_started_ = true;
        self->close_after_test_script_ = !test_hook_set("TARVEL_TEST_KEEP_OPEN");
        self->run_test_script(script);
    }

    static bool test_hook_set(const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    }

    static gboolean on_test_input(GIOChannel* input, GIOCondition, gpointer data) {
        auto* self = static_cast<DesktopWindow*>(data);
        // Lines already read into the channel's buffer raise no further event: all of them are taken here.
        do {
            gchar* line = nullptr;
            const GIOStatus status = g_io_channel_read_line(input, &line, nullptr, nullptr, nullptr);
            if (status == G_IO_STATUS_AGAIN) return G_SOURCE_CONTINUE;
            if (status != G_IO_STATUS_NORMAL) {
                self->close();
                return G_SOURCE_REMOVE;
            }
            const Json body = Json::parse(line, nullptr, false);
            g_free(line);
            self->run_test_script(body.is_string() ? body.get<std::string>()
                                                   : "throw new Error('the line is not a JSON string');");
        } while (g_io_channel_get_buffer_condition(input) & G_IO_IN);
        return G_SOURCE_CONTINUE;
    }

    void run_test_script(const std::string& body) {
        webkit_web_view_call_async_javascript_function(view_, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       &DesktopWindow::on_test_script_done, this);
    }

    static void on_test_script_done(GObject* view, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<DesktopWindow*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value == nullptr) {
            std::printf("TARVEL_TEST_RESULT_ERROR=%s\n", error != nullptr ? error->message : "unknown");
            if (error != nullptr) g_error_free(error);
        } else {
            gchar* json = jsc_value_to_json(value, 0);
            std::printf("TARVEL_TEST_RESULT=%s\n", json != nullptr ? json : "undefined");
            g_free(json);
            g_object_unref(value);
        }
        std::fflush(stdout);
        if (self->close_after_test_script_) self->close();
    }

    ShellSetup& setup_;
    PageBridge bridge_;
    BackgroundStartup startup_;
    WorkerPool call_reader_{1};
    int calls_being_read_ = 0;  // posted to the reader and not yet delivered; main loop only
    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    bool test_script_started_ = false;
    bool close_after_test_script_ = true;
    int exit_status_ = 0;  // of the process once the loop ends
};

}  // namespace

void run_desktop_window(ShellSetup setup) {
    if (!gtk_init_check(nullptr, nullptr)) {
        log_line("error fatal: no se pudo ejecutar la aplicación: no hay una pantalla disponible (usa --serve)");
        std::_Exit(1);
    }
    // Lives until the process ends: the process exits from inside this function.
    auto* window = new DesktopWindow(setup);
    window->create();
    // The page loads while the loop runs and the services are built beside it; no page call reaches the
    // dispatcher before the hook returns.
    window->load_page();
    gtk_main();
    std::fflush(nullptr);
    std::_Exit(window->exit_status());
}

}  // namespace tarvel
