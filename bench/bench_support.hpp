#pragma once

#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <string>

#include "app/dispatcher.hpp"
#include "domain/result.hpp"

namespace tarvel::bench {

// A benchmark that cannot set itself up measures nothing: it says why and stops.
[[noreturn]] inline void fail(const std::string& what) {
    std::cerr << "bench: " << what << "\n";
    std::exit(1);
}

template <class T>
T must(Result<T> result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.error().debug_string());
    return std::move(*result);
}

inline void must(Result<void> result, const char* what) {
    if (!result) fail(std::string(what) + ": " + result.error().debug_string());
}

// One call through the dispatcher and a worker, waited for as the page would; a refusal stops the run.
inline std::string call_command(Dispatcher& dispatcher, const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<std::string>>();
    Invocation invocation(
        name, std::move(args), [promise](std::string text) { promise->set_value(std::move(text)); },
        [promise](Json rejection) { promise->set_value("rejected: " + rejection.dump()); });
    if (!dispatcher.dispatch_command(invocation)) fail("no command " + name);
    std::string answer = promise->get_future().get();
    if (answer.starts_with("rejected")) fail(name + " " + answer);
    return answer;
}

}  // namespace tarvel::bench
