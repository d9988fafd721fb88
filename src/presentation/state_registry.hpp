#pragma once

#include <any>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>

namespace tarvel {

// The managed states: each kind is registered once at start-up and found by its type.
class StateRegistry {
public:
    // Returns false when a state of that kind is already registered (the first one stays).
    template <class T>
    bool manage(std::shared_ptr<T> state) {
        std::unique_lock lock(mutex_);
        return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
    }

    template <class T>
    std::shared_ptr<T> find() const {
        std::shared_lock lock(mutex_);
        const auto found = states_.find(std::type_index(typeid(T)));
        if (found == states_.end()) return nullptr;
        return std::any_cast<std::shared_ptr<T>>(found->second);
    }

private:
    mutable std::shared_mutex mutex_;
    std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace tarvel
