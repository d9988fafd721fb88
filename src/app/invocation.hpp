#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "application/ports/incoming_file.hpp"
#include "presentation/json.hpp"

namespace tarvel {

// One call of the page: the command name, its arguments, a file sent with it, and a one-shot means to
// answer it.
class Invocation {
  public:
    using Resolve = std::function<void(std::string json_text)>;
    using Reject = std::function<void(Json rejection)>;

    // The means to answer alone, for work that outlives the call's name and arguments; every copy
    // answers the same call.
    class Reply {
      public:
        // Only the first answer reaches the page; later ones are dropped.
        void resolve(std::string json_text) const;
        void reject(Json rejection) const;

      private:
        friend class Invocation;
        struct Answer {
            std::atomic<bool> answered{false};
            Resolve resolve;
            Reject reject;
        };
        std::shared_ptr<Answer> answer_;
    };

    Invocation(std::string name, Json args, Resolve resolve, Reject reject,
               std::shared_ptr<IncomingFile> file = nullptr);

    const std::string& name() const { return name_; }
    const Json& args() const { return args_; }
    // The file the page sent with the call, if any; its bytes are read by the command's body.
    const std::shared_ptr<IncomingFile>& file() const { return file_; }
    const Reply& reply() const { return reply_; }

    void resolve(std::string json_text) const { reply_.resolve(std::move(json_text)); }
    void reject(Json rejection) const { reply_.reject(std::move(rejection)); }

  private:
    std::string name_;
    Json args_;
    std::shared_ptr<IncomingFile> file_;
    Reply reply_;
};

}  // namespace tarvel
