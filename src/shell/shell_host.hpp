#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvel {

struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
};

struct FileDialogRequest {
    std::string title;
    std::vector<DialogFilter> filters;
    std::optional<std::string> default_path;
};

enum class FileDialogKind { Open, Save };

// The chosen path, or nothing when the user cancelled.
using DialogAnswer = std::function<void(std::optional<std::string> path)>;

// Nothing when the desktop took the address, else the reason in Spanish.
using OpenAnswer = std::function<void(std::optional<std::string> failure)>;

// What a host (the desktop window, or browser mode) does for the shell operations of the page.
// Called on the thread that delivers page calls.
class ShellHost {
public:
    virtual ~ShellHost() = default;

    virtual void minimize() = 0;
    virtual void toggle_maximize() = 0;
    virtual void close() = 0;
    virtual void start_dragging() = 0;
    // Answers once, possibly later on the same thread.
    virtual void choose_file(FileDialogKind kind, FileDialogRequest request, DialogAnswer answer) = 0;
    // Answers once, possibly later on another thread: the desktop may take its time.
    virtual void open_with_system(const std::string& address, OpenAnswer answer) = 0;
};

}  // namespace tarvel
