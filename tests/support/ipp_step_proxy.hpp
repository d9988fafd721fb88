#pragma once

#include <cups/cups.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_listener.hpp"

namespace tarvel::testing {

// A TCP proxy on 127.0.0.1 in front of a CUPS scheduler's Unix socket that can fail at a chosen IPP
// operation, which it recognises in the requests the clients send. Starting it points this process's CUPS
// clients at it through CUPS_SERVER, for the life of the object.
// - `cut_at`: every request of that operation ends its connection, both sides closed, none of the request
//   passed on: the system dropped the connection.
// - `silence_at`: from the first request of that operation on, the proxy carries nothing either way; it
//   keeps what the clients send, that request included, until `deliver` passes it on late and carries again,
//   or `drop` closes those connections with it unsent.
// - `lose_answer_to`: every request of that operation reaches the scheduler whole, but its answer never
//   reaches the client: as the answer comes, `first` runs (the client still waiting), then with `Loss::Cut`
//   the connection closes both sides, with `Loss::Silence` it carries nothing more either way. The other
//   connections carry on.
class IppStepProxy {
  public:
    enum class Loss { Cut, Silence };

    explicit IppStepProxy(std::filesystem::path scheduler_socket);
    IppStepProxy(const IppStepProxy&) = delete;
    IppStepProxy& operator=(const IppStepProxy&) = delete;
    ~IppStepProxy();

    void cut_at(ipp_op_t operation) { cut_at_ = operation; }
    void silence_at(ipp_op_t operation) { silence_at_ = operation; }
    void lose_answer_to(ipp_op_t operation, Loss loss, std::function<void()> first = {}) {
        before_losing_ = std::move(first);
        lose_answer_loss_ = loss;
        lose_answer_to_ = operation;
    }
    // Whether a request has made the proxy silent.
    bool silent() const { return silent_; }
    void deliver();
    void drop();

  private:
    void serve(std::stop_token stop, int client);
    void carry(std::stop_token stop, int client, int server);
    // Reads and drops what either side sends, until one of them closes.
    static void mute(std::stop_token stop, int client, int server);
    // The operation of each request that begins in `bytes`, given the bytes of the stream before them.
    static std::vector<int> operations_in(std::string& seen, const char* bytes, std::size_t count);

    const std::filesystem::path scheduler_socket_;
    std::atomic<int> cut_at_ = -1;
    std::atomic<int> silence_at_ = -1;
    std::atomic<int> lose_answer_to_ = -1;
    std::atomic<Loss> lose_answer_loss_ = Loss::Cut;
    std::function<void()> before_losing_;  // set before the requests it waits for are sent
    std::atomic<bool> silent_ = false;
    std::atomic<int> drops_ = 0;
    std::optional<std::string> saved_server_;
    LoopbackListener listener_;  // last: its threads end before the rest goes
};

}  // namespace tarvel::testing
