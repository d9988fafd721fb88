#include "app/dispatcher.hpp"

#include <exception>

#include "presentation/error_json.hpp"

namespace tarvel {

Dispatcher::Dispatcher(const CommandList& commands, const StateRegistry& states, WorkerPool& workers)
    : Dispatcher(commands, states, workers, workers) {}

Dispatcher::Dispatcher(const CommandList& commands, const StateRegistry& states, WorkerPool& local_workers,
                       WorkerPool& remote_workers)
    : states_(states), local_workers_(local_workers), remote_workers_(remote_workers) {
    for (const auto& entry : commands) entries_.emplace(entry.name, entry);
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
    const auto found = entries_.find(invocation.name());
    if (found == entries_.end()) return false;
    const CommandEntry& entry = found->second;

    CommandCall call(invocation.name(), invocation.args(), states_, invocation.file());
    if (auto refused = call.repeated_argument()) {
        invocation.reject(Json(std::move(*refused)));
        return true;
    }
    if (auto refused = call.argument_with_nul()) {
        invocation.reject(Json(std::move(*refused)));
        return true;
    }
    Read<CommandBody> body = entry.handler(call);
    if (!body) {
        invocation.reject(Json(body.error()));
        return true;
    }
    // The task takes only the means to answer: the arguments were read into the body already.
    WorkerPool& workers = entry.lane == CommandLane::Remote ? remote_workers_ : local_workers_;
    workers.post([reply = invocation.reply(), body = std::move(*body)] {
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
