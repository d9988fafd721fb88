#pragma once

#include <functional>
#include <thread>
#include <vector>

#include "shell/shell_setup.hpp"

namespace tarvel {

// Runs the start-up hook on a thread of its own, so that the window keeps drawing and answering its own
// operations while the services are built: the first start after an update, or on a restored older copy,
// may build tables beside the schema from millions of rows, which takes seconds. Work that needs the
// services waits for them, in the order it came; meanwhile the page shows that it is loading.
//
// Used from the window's event loop only; `to_loop` carries the hook's end back to that loop. A failed
// hook's error is handed to `failed` on that loop, where the window can tell it to the person in front of
// it; the work waiting for the services then never runs, since there are none.
class BackgroundStartup {
  public:
    using ToLoop = std::function<void(std::function<void()>)>;
    using Failed = std::function<void(const AppError& error)>;

    BackgroundStartup(StartupHook hook, ToLoop to_loop, Failed failed);
    // Waits for the hook's thread, which the window never does: it lives as long as the process.
    ~BackgroundStartup();
    BackgroundStartup(const BackgroundStartup&) = delete;
    BackgroundStartup& operator=(const BackgroundStartup&) = delete;

    // Starts the hook the first time; later calls do nothing.
    void start();
    // Runs `work` once the hook has returned: at once when it has, else after it, in the order of these
    // calls. Starts the hook when nothing has yet.
    void after_start(std::function<void()> work);

  private:
    void finish();

    StartupHook hook_;
    ToLoop to_loop_;
    Failed failed_;
    std::thread thread_;
    bool finished_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace tarvel
