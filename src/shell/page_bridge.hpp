#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/invocation.hpp"
#include "presentation/json.hpp"
#include "shell/access_rules.hpp"
#include "shell/shell_host.hpp"

namespace tarvel {

// Hands one invocation to the program's dispatcher; false when the name is no command.
using CommandDispatch = std::function<bool(const Invocation&)>;

// Receives the reply envelope as JSON text: {"ok":true,"value":…} or {"ok":false,"error":…}.
using EnvelopeAnswer = std::function<void(std::string envelope)>;

std::string success_envelope(std::string_view value_json_text);
// The refusal of an argument the shell cannot read, worded as the command layer words its own.
std::string invalid_args(std::string_view name, std::string_view key, std::string_view detail);
std::string failure_envelope(const Json& rejection);

// The one road of a page call, shared by the window and browser mode: the program's commands go to
// the dispatcher; the shell's operations are checked against the access rules and run by the host.
class PageBridge {
public:
    PageBridge(CommandDispatch dispatch, ShellHost& host, std::vector<Facility> facilities);

    // Answers exactly once, possibly on another thread (command bodies run on workers). A file sent with
    // the call goes to the program's command; the shell's operations take none.
    void call(const PageCaller& caller, const std::string& name, Json args, EnvelopeAnswer answer,
              std::shared_ptr<IncomingFile> file = nullptr);

private:
    void run_operation(const std::string& name, const Json& args, const EnvelopeAnswer& answer);
    void choose_file(FileDialogKind kind, const std::string& name, const Json& args, const EnvelopeAnswer& answer);
    void save_file(const std::string& name, const Json& args, const EnvelopeAnswer& answer);
    void read_file(const std::string& name, const Json& args, const EnvelopeAnswer& answer);
    // The path the page names when it is the one the user chose last in `chosen`, which is used up;
    // otherwise answers the refusal and gives nothing.
    std::optional<std::string> take_chosen_path(std::optional<std::string>& chosen, const std::string& name,
                                                const Json& args, const EnvelopeAnswer& answer);
    void open_url(const std::string& name, const Json& args, const EnvelopeAnswer& answer);

    CommandDispatch dispatch_;
    ShellHost& host_;
    std::vector<Facility> facilities_;

    // A page may write only the file the user has just chosen in the save dialog, and read only the
    // one just chosen in the open dialog, each once.
    std::mutex chosen_mutex_;
    std::optional<std::string> chosen_save_path_;
    std::optional<std::string> chosen_open_path_;
};

}  // namespace tarvel
