/*
 * Looks up each call by name, checks its arguments, lets the command's handler turn them into a
 * body and posts that body to a worker pool, so the caller never waits. A body either finishes
 * with a result or hands the rest of its work to another lane, whose task then answers. Every
 * outcome, a thrown exception included, reaches the page through the call's shared reply, either
 * as JSON text or as a rejection.
 */
#include "app/dispatcher.hpp"

#include <exception>

#include "presentation/error_json.hpp"

namespace tarvel {

namespace {

// A stray exception of a body's part becomes its Internal outcome.
template <class Outcome>
Outcome guarded(const std::function<Outcome()>& part) {
    // Nothing escapes a worker task: a std::exception keeps its what() text, and anything else
    // gets a fixed message.
    try {
        return part();
    } catch (const std::exception& failure) {
        return std::unexpected(AppError::internal(failure.what()));
    } catch (...) {
        return std::unexpected(AppError::internal("la tarea terminó de forma anormal"));
    }
}

}  // namespace

Dispatcher::Dispatcher(const CommandList& commands, const StateRegistry& states, WorkerPool& workers)
    : states_(states) {
    // Every slot points at the one pool, so a hand-off to any lane stays on the same workers.
    workers_.fill(&workers);
    // The keys are views into the names held by `commands`, not into the map's copies, so that
    // list must outlive the dispatcher; for a repeated name, emplace keeps the first entry.
    for (const auto& entry : commands) entries_.emplace(entry.name, entry);
}

Dispatcher::Dispatcher(const CommandList& commands, const StateRegistry& states, const CommandLanes& lanes)
    : states_(states) {
    for (std::size_t lane = 0; lane < COMMAND_LANE_COUNT; ++lane) {
        workers_[lane] = &lanes.workers(static_cast<CommandLane>(lane));
    }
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
        // dump can throw, so the text is made before resolving, and the page only ever gets a
        // complete text.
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
    // Repeated arguments are checked before arguments holding NUL, and both before the handler
    // runs, so a handler never sees either.
    if (auto refused = call.repeated_argument()) {
        invocation.reject(Json(std::move(*refused)));
        return true;
    }
    if (auto refused = call.argument_with_nul()) {
        invocation.reject(Json(std::move(*refused)));
        return true;
    }
    // The handler runs on the calling thread; a failure to read the arguments is answered here,
    // before any worker is involved.
    Read<CommandBody> body = entry.handler(call);
    if (!body) {
        invocation.reject(Json(body.error()));
        return true;
    }
    // The task takes only the means to answer: the arguments were read into the body already.
    workers(entry.lane).post([lanes = workers_, reply = invocation.reply(), body = std::move(*body)] {
        // The array of pool pointers is copied into the task so the second step can reach any
        // lane's pool; only the pointers are copied, so the pools must stay alive.
        BodyStep step = guarded<BodyStep>([&body] { return body.first_part(); });
        auto* handoff = std::get_if<Handoff>(&step);
        if (handoff == nullptr) {
            answer_with_outcome(reply, std::get<Result<Json>>(std::move(step)));
            return;
        }
        // The rest is posted as a new task rather than run inline, so this worker is freed and the
        // rest waits its turn on the named lane; the copied reply keeps the call answerable there.
        lanes[static_cast<std::size_t>(handoff->lane)]->post([reply, rest = std::move(handoff->rest)] {
            answer_with_outcome(reply, guarded(rest));
        });
    });
    return true;
}

}  // namespace tarvel
