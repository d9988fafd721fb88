#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace tarvel::testing {

// The program's own window on a virtual display of its own, driven the way a person and a barcode scanner
// drive it: real X key presses and clicks sent by xdotool. Without a window manager the keyboard follows
// the pointer, so the pointer is put over the window first and only ever moves inside it. Between two inputs
// the test reads the page through page scripts that look and never act.
//
// Every wait has a limit generous enough for a loaded machine painting in software; when one runs out, the
// test fails with what the page showed.
class RealWindow {
public:
    // A point of the window, in the page's own coordinates.
    struct Point {
        int x;
        int y;
    };

    // How long the window may take to show the page, and any later wait on the page.
    static constexpr auto START_LIMIT = std::chrono::seconds(300);
    static constexpr auto WAIT_LIMIT = std::chrono::seconds(90);

    // Starts the window on the data and cache folders under `home`, inside a private D-Bus session with a
    // throwaway keyring, and finds it on the display. `settings` are added to the program's environment.
    explicit RealWindow(const std::filesystem::path& home, const std::vector<std::string>& settings = {}) {
        std::vector<std::string> environment{"TARVEL_TEST_PAGE_SCRIPTS_ON_STDIN=1",
                                             "MESA_SHADER_CACHE_DISABLE=true"};
        environment.insert(environment.end(), settings.begin(), settings.end());
        // The shell prints where the display is before it becomes the program.
        const std::string announce =
            "printf 'TARVEL_TEST_X=%s %s\\n' \"$DISPLAY\" \"$XAUTHORITY\"; "
            "export XDG_DATA_HOME=\"$1\" XDG_CACHE_HOME=\"$2\"; exec \"$3\"";
        // Without the server's key repeat: a key held down while a loaded machine stalls the tool between its
        // press and its release would be typed again and again.
        program_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"sh", TARVEL_SECRET_SERVICE_SCRIPT, "xvfb-run", "-a", "-s",
                                     "-screen 0 1366x768x24 -r", "sh", "-c", announce, "sh",
                                     (home / "data").string(), (home / "cache").string(), TARVEL_NOVA_EXE},
            environment, ChildProcess::Input::Piped);
        if (!program_->started()) return;
        const std::string prefix = "TARVEL_TEST_X=";
        while (auto line = program_->read_line(START_LIMIT)) {
            if (!line->starts_with(prefix)) continue;
            const std::string where = line->substr(prefix.size());
            const auto blank = where.find(' ');
            x_environment_ = {"DISPLAY=" + where.substr(0, blank), "XAUTHORITY=" + where.substr(blank + 1)};
            break;
        }
        if (x_environment_.empty()) return;
        // The page answers once it has loaded; only then is the window surely mapped.
        if (!read("true").value_or(false)) return;
        const auto found = xdotool({"search", "--sync", "--onlyvisible", "--name", "^TARVEL NOVA$"});
        if (!found || found->empty()) return;
        window_ = found->substr(0, found->find('\n'));
        // Puts the pointer in the window, where the keyboard then goes.
        xdotool(move_to({2, 2}));
    }

    RealWindow(const RealWindow&) = delete;
    RealWindow& operator=(const RealWindow&) = delete;

    // The end of the page scripts closes the window; a window that does not close is stopped by force.
    ~RealWindow() {
        if (!program_) return;
        program_->close_input();
        program_->wait_exit(std::chrono::seconds(30));
    }

    bool started() const { return !window_.empty(); }

    // The value of a JavaScript expression in the page, where the helpers of PAGE_HELPERS are defined; nothing
    // when the page did not answer.
    std::optional<nlohmann::json> read(const std::string& expression,
                                       std::chrono::seconds limit = START_LIMIT) {
        const std::string body = std::string(PAGE_HELPERS) + "return (" + expression + ");";
        if (!program_->write_input(nlohmann::json(body).dump() + "\n")) return std::nullopt;
        const std::string prefix = "TARVEL_TEST_RESULT=";
        while (auto line = program_->read_line(limit)) {
            if (line->starts_with("TARVEL_TEST_RESULT_ERROR=")) {
                ADD_FAILURE() << "the page script failed: " << *line << "\n" << expression;
                return std::nullopt;
            }
            if (!line->starts_with(prefix)) continue;
            const std::string value = line->substr(prefix.size());
            return value == "undefined" ? nlohmann::json() : nlohmann::json::parse(value, nullptr, false);
        }
        ADD_FAILURE() << "the page did not answer: " << expression;
        return std::nullopt;
    }

    // Waits until the expression holds in the page. On failure, says what the page showed.
    ::testing::AssertionResult wait_for(const std::string& expression, std::chrono::seconds limit = WAIT_LIMIT) {
        const std::string poll = "await (async () => { const deadline = Date.now() + " +
                                 std::to_string(std::chrono::milliseconds(limit).count()) +
                                 "; for (;;) { if (" + expression +
                                 ") return true; if (Date.now() > deadline) return false; "
                                 "await new Promise((resolve) => setTimeout(resolve, 25)); } })()";
        const auto held = read(poll, limit + std::chrono::seconds(30));
        if (held && *held == true) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "never held: " << expression << "\nthe page showed: " << page_state();
    }

    // What the page shows, for failure messages: the place, the open dialogs, the cart and the focused field.
    std::string page_state() { return read("state()", WAIT_LIMIT).value_or(nlohmann::json()).dump(); }

    // The middle of the element the expression finds, in the window's coordinates; nothing when there is
    // none.
    std::optional<Point> middle_of(const std::string& element) {
        const auto middle = read("middle(" + element + ")", WAIT_LIMIT);
        if (!middle || !middle->is_object()) return std::nullopt;
        return Point{(*middle)["x"].get<int>(), (*middle)["y"].get<int>()};
    }

    // A click with the first button in the middle of the element the expression finds.
    ::testing::AssertionResult click(const std::string& element) {
        const auto middle = middle_of(element);
        if (!middle) {
            return ::testing::AssertionFailure() << "nothing to click: " << element << "\nthe page showed: "
                                                 << page_state();
        }
        return click_at(*middle);
    }

    // `count` clicks with the first button at a point of the window, `gap_ms` apart: two make a double click.
    ::testing::AssertionResult click_at(Point at, int count = 1, int gap_ms = 0) {
        std::vector<std::string> arguments = move_to(at);
        arguments.insert(arguments.end(), {"click", "--repeat", std::to_string(count), "--delay",
                                           std::to_string(gap_ms), "1"});
        return run(arguments);
    }

    // The first button pressed at `from`, the pointer moved to `to` and the button released there.
    ::testing::AssertionResult drag(Point from, Point to) {
        std::vector<std::string> arguments = move_to(from);
        arguments.insert(arguments.end(), {"mousedown", "1"});
        const std::vector<std::string> onward = move_to(to);
        arguments.insert(arguments.end(), onward.begin(), onward.end());
        arguments.insert(arguments.end(), {"mouseup", "1"});
        return run(arguments);
    }

    // Moves the pointer by a pixel and waits until the page has seen it. The window hands the page its mouse
    // events one after another, each once the one before was handled: the presses sent before this have all
    // been handled by then, and whatever they closed is closed.
    ::testing::AssertionResult settle_pointer() {
        read(
            "(() => { if (!window.pointerSeen) addEventListener('mousemove', (event) => "
            "(window.pointerSeen = [event.clientX, event.clientY]), true); window.pointerSeen = []; })()",
            WAIT_LIMIT);
        const Point nudged{pointer_.x + (pointer_.x > 2 ? -1 : 1), pointer_.y};
        if (auto moved = run(move_to(nudged)); !moved) return moved;
        return wait_for("pointerSeen[0] === " + std::to_string(nudged.x) +
                        " && pointerSeen[1] === " + std::to_string(nudged.y));
    }

    // A barcode scanner: the code typed a key every 4 ms and Enter, into whatever holds the keyboard. Keys
    // given first (Escape) go out in the same burst, right before the code.
    ::testing::AssertionResult scan(const std::string& code, const std::vector<std::string>& keys_before = {}) {
        note_scan_keys();
        std::vector<std::string> arguments;
        if (!keys_before.empty()) {
            arguments.push_back("key");
            arguments.insert(arguments.end(), keys_before.begin(), keys_before.end());
        }
        // A carriage return is typed as the Return key (a line feed would be the Linefeed key).
        arguments.insert(arguments.end(), {"type", "--delay", SCANNER_DELAY_MS, code + "\r"});
        return run(arguments);
    }

    // A scanner whose keys a busy machine holds up once: the code of digits typed as `scan` types it, with a
    // real pause of `pause` after its first `keys_before` keys (after all of them: right before Enter). The
    // pause is made inside one run of the tool, so that nothing but the pause comes between the two parts.
    ::testing::AssertionResult scan_paused(const std::string& code, std::size_t keys_before,
                                           std::chrono::milliseconds pause) {
        note_scan_keys();
        std::vector<std::string> arguments{"key", "--delay", SCANNER_DELAY_MS};
        for (const char digit : code.substr(0, keys_before)) arguments.emplace_back(1, digit);
        arguments.insert(arguments.end(), {"sleep", std::to_string(pause.count() / 1000.0), "type", "--delay",
                                           SCANNER_DELAY_MS, code.substr(keys_before) + "\r"});
        return run(arguments);
    }

    // A person at the keyboard: about 120 ms a key. xdotool spends half the delay between a key's press and
    // its release, so presses come half as far apart as the delay says.
    ::testing::AssertionResult type_as_person(const std::string& text) {
        return run({"type", "--delay", "240", text});
    }

    // A person's digits 150 ms apart, then a keypad's key that types `keypad` ("000") at a scanner's pace 150 ms
    // after the last digit, and Return right after it, in one run of the tool. `key` waits its delay after
    // each key, the last one too.
    ::testing::AssertionResult type_with_keypad(const std::string& digits, const std::string& keypad) {
        std::vector<std::string> arguments{"key", "--delay", "150"};
        for (const char digit : digits) arguments.emplace_back(1, digit);
        arguments.insert(arguments.end(), {"type", "--delay", SCANNER_DELAY_MS, keypad + "\r"});
        return run(arguments);
    }

    // One key by its X name ("Escape", "Return", "F9", "Tab").
    ::testing::AssertionResult press(const std::string& key) { return run({"key", key}); }

    // Signs in on the sign-in card as a person does: a click into each field, its text typed at a person's
    // pace, and Enter. Holds once the navigation shows.
    ::testing::AssertionResult sign_in(const std::string& username, const std::string& password) {
        for (const auto& [name, typed] : {std::pair{"Usuario", username}, std::pair{"Contraseña", password}}) {
            const std::string named = std::string("'") + name + "'";
            if (auto shown = wait_for("field(" + named + ")"); !shown) return shown;
            if (auto clicked = click("field(" + named + ")"); !clicked) return clicked;
            if (auto focused = wait_for("focused()?.name === " + named); !focused) return focused;
            if (auto typed_in = type_as_person(typed); !typed_in) return typed_in;
            // A loaded machine may still be handing the page the last keys: the next click must not take them.
            if (auto shown = wait_for("focused()?.value === " + nlohmann::json(typed).dump()); !shown) return shown;
        }
        if (auto entered = press("Return"); !entered) return entered;
        return wait_for("document.querySelector('nav[aria-label=\"Secciones\"]')");
    }

    // Follows the navigation's entry to `path` (the window has no address bar) and waits for its page.
    ::testing::AssertionResult follow_navigation(const std::string& path) {
        const std::string entry = "document.querySelector('nav a[href=\"" + path + "\"]')";
        if (auto shown = wait_for(entry); !shown) return shown;
        if (auto clicked = click(entry); !clicked) return clicked;
        return wait_for("location.pathname === " + nlohmann::json(path).dump());
    }

    // The page helpers every expression may use.
    static constexpr const char* PAGE_HELPERS = R"js(
const text = (element) => (element?.textContent ?? '').replace(/\s+/g, ' ').trim();
const compact = (value) => (value ?? '').replace(/\s/g, '');
const named = (element) => element.getAttribute('aria-label') ?? text(element.labels?.[0] ?? element);
const field = (name, root = document) =>
  [...(root?.querySelectorAll('input, textarea, select') ?? [])].find((element) => named(element) === name) ?? null;
const button = (name, root = document) =>
  [...(root?.querySelectorAll('button, a') ?? [])].find((element) => named(element) === name) ?? null;
const dialog = (title) =>
  [...document.querySelectorAll('dialog[open]')].find((open) => text(open.querySelector('h2')) === title) ?? null;
const dialogs = () => [...document.querySelectorAll('dialog[open]')].map((open) => text(open.querySelector('h2')));
const cartLine = (name) =>
  [...document.querySelectorAll('[aria-label="Carrito"] > li')].find((line) => text(line.querySelector('.name')) === name) ?? null;
const cart = () =>
  [...document.querySelectorAll('[aria-label="Carrito"] > li')].map(
    (line) => `${text(line.querySelector('.name'))} x${text(line.querySelector('.qty'))}`);
const focused = () => {
  const element = document.activeElement;
  return element ? { name: named(element), value: element.value ?? null } : null;
};
const middle = (element) => {
  if (!element) return null;
  const box = element.getBoundingClientRect();
  return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };
};
const state = () => ({ path: location.pathname, dialogs: dialogs(), cart: cart(), focused: focused(),
  total: text(document.querySelector('[aria-label="Total de la venta"]')),
  notices: [...document.querySelectorAll('.toast')].map(text),
  alerts: [...document.querySelectorAll('[role="alert"]')].map(text),
  scanKeyGapsMs: (window.scanKeyTimes ?? []).slice(1).map((at, index) => Math.round(at - scanKeyTimes[index])) });
)js";

private:
    static constexpr const char* SCANNER_DELAY_MS = "4";

    // The page notes when each key of the next scan reaches it, so that a failure shows whether a loaded
    // machine stalled the tool in the middle of the code (the gaps of `state()`), and whether the scan's
    // Enter has come (`scanEnded`; its press is kept from the page's own handlers, its release is not).
    void note_scan_keys() {
        read("(() => { if (!window.scanKeyTimes) { addEventListener('keydown', (event) => "
             "scanKeyTimes.push(event.timeStamp), true); addEventListener('keyup', (event) => "
             "(window.scanEnded ||= event.key === 'Enter'), true); } window.scanKeyTimes = []; "
             "window.scanEnded = false; })()",
             WAIT_LIMIT);
    }

    // The xdotool arguments that move the pointer to a point of the window, then kept as where it is.
    std::vector<std::string> move_to(Point at) {
        pointer_ = at;
        return {"mousemove", "--window", window_, std::to_string(at.x), std::to_string(at.y)};
    }

    // Runs xdotool against the window's display; its output when it ended well. A scanner's keys come from
    // a device that a busy computer never pauses, so the tool runs ahead of the tests around it (as root;
    // elsewhere `nice` warns and runs it as it is): a pause in the middle of a code would look like typing.
    std::optional<std::string> xdotool(const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"nice", "-n", "-15", "xdotool"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        ChildProcess tool(command, x_environment_);
        if (!tool.started()) return std::nullopt;
        std::string output;
        while (auto line = tool.read_line(WAIT_LIMIT)) output += *line + "\n";
        if (tool.wait_exit(WAIT_LIMIT) != std::optional<int>(0)) return std::nullopt;
        return output;
    }

    ::testing::AssertionResult run(const std::vector<std::string>& arguments) {
        if (xdotool(arguments)) return ::testing::AssertionSuccess();
        std::string command = "xdotool";
        for (const auto& argument : arguments) command += " " + argument;
        return ::testing::AssertionFailure() << "failed: " << command;
    }

    std::unique_ptr<ChildProcess> program_;
    std::vector<std::string> x_environment_;
    std::string window_;
    Point pointer_{2, 2};
};

}  // namespace tarvel::testing
