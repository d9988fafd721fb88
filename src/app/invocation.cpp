/*
 * Builds a call around a shared one-shot answer; any copy of its reply may resolve or reject it,
 * and only the first answer is delivered.
 */
#include "app/invocation.hpp"

namespace tarvel {

Invocation::Invocation(std::string name, Json args, Resolve resolve, Reject reject,
                       std::shared_ptr<IncomingFile> file)
    : name_(std::move(name)), args_(std::move(args)), file_(std::move(file)) {
    reply_.answer_ = std::make_shared<Reply::Answer>();
    reply_.answer_->resolve = std::move(resolve);
    reply_.answer_->reject = std::move(reject);
}

void Invocation::Reply::resolve(std::string json_text) const {
    // exchange sets the flag and returns its old value in one atomic step, so of two threads
    // answering at once exactly one sees false and delivers.
    if (answer_->answered.exchange(true)) return;
    answer_->resolve(std::move(json_text));
}

void Invocation::Reply::reject(Json rejection) const {
    if (answer_->answered.exchange(true)) return;
    answer_->reject(std::move(rejection));
}

}  // namespace tarvel
