#include "infrastructure/platform/inherited_children.hpp"

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tarvel {

namespace {

// The parent's id from "/proc/<pid>/stat": "pid (name) state ppid …", where the name may itself hold
// blanks and parentheses, so the fields are read after the last ")".
std::optional<pid_t> parent_of(std::string_view process) {
    std::ifstream stat("/proc/" + std::string(process) + "/stat");
    const std::string line{std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 4 >= line.size()) return std::nullopt;
    const std::string_view fields = std::string_view(line).substr(name_end + 4);  // past ") S "
    pid_t parent = 0;
    const auto [end, failure] = std::from_chars(fields.data(), fields.data() + fields.size(), parent);
    if (failure != std::errc()) return std::nullopt;
    return parent;
}

// The processes whose parent is this process, as the system lists them now.
std::vector<pid_t> child_processes() {
    std::vector<pid_t> children;
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr) return children;
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(processes)) {
        const std::string_view name = entry->d_name;
        pid_t process = 0;
        const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), process);
        if (failure != std::errc() || end != name.data() + name.size()) continue;
        if (parent_of(name) == self) children.push_back(process);
    }
    ::closedir(processes);
    return children;
}

}  // namespace

void reap_inherited_children() {
    for (const pid_t child : child_processes()) {
        std::thread([child] {
            int status = 0;
            while (::waitpid(child, &status, 0) == -1 && errno == EINTR) {
            }
        }).detach();
    }
}

}  // namespace tarvel
