#include "app/dispatcher.hpp"

#include <exception>

#include "presentation/error_json.hpp"

namespace tarvel {

Dispatcher::Dispatcher(const CommandList& commands, const StateRegistry& states, WorkerPool& workers)
    : states_(states), workers_(workers) {
    for (const auto& entry : commands) handlers_.emplace(entry.name, entry.handler);
}

std::string command_not_found(std::string_view name) {
    return "Command " + std::string(name) + " not found";
}

void answer_with_outcome(const Invocation::Reply& reply, Result<Json> outcome) {
    if (!outcome) {
        reply.reject(to_json(to_error_response(std::move(outcome).error())));
        return;
    }
    std::string text;
    try {
        text = outcome->dump();
    } catch (const std::exception& refused) {
        // A value the JSON writer refuses (text that is not UTF-8) is a stored value that cannot be read.
        reply.reject(to_json(to_error_response(AppError::internal(refused.what()))));
        return;
    }
    reply.resolve(std::move(text));
}

bool Dispatcher::dispatch_command(const Invocation& invocation) {
    const auto found = handlers_.find(invocation.name());
    if (found == handlers_.end()) return false;

    CommandCall call(invocation.name(), invocation.args(), states_);
    if (auto refused = call.repeated_argument()) {
        invocation.reject(Json(std::move(*refused)));
        return true;
    }
    Read<CommandBody> body = found->second(call);
    if (!body) {
        invocation.reject(Json(body.error()));
        return true;
    }
    // The task takes only the means to answer: the arguments were read into the body already.
    workers_.post([reply = invocation.reply(), body = std::move(*body)] {
        Result<Json> outcome = [&]() -> Result<Json> {
            try {
                return body();
            } catch (const std::exception& failure) {
                return std::unexpected(AppError::internal(failure.what()));
            } catch (...) {
                return std::unexpected(AppError::internal("la tarea terminó de forma anormal"));
            }
        }();
        answer_with_outcome(reply, std::move(outcome));
    });
    return true;
}

}  // namespace tarvel
