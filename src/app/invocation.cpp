#include "app/invocation.hpp"

namespace tarvel {

Invocation::Invocation(std::string name, Json args, Resolve resolve, Reject reject)
    : name_(std::move(name)), args_(std::move(args)), answer_(std::make_shared<Answer>()) {
    answer_->resolve = std::move(resolve);
    answer_->reject = std::move(reject);
}

void Invocation::resolve(std::string json_text) const {
    if (answer_->answered.exchange(true)) return;
    answer_->resolve(std::move(json_text));
}

void Invocation::reject(Json rejection) const {
    if (answer_->answered.exchange(true)) return;
    answer_->reject(std::move(rejection));
}

}  // namespace tarvel
