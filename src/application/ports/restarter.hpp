#pragma once

namespace tarvel {

// Ends this process and starts the program again in its place, with the arguments it was started with.
// The real one does not return: the page that asked receives no answer, and the new process opens the
// database afresh.
class Restarter {
  public:
    virtual ~Restarter() = default;
    virtual void restart() = 0;
};

}  // namespace tarvel
