// The shell's table of shared states, keyed by type. Registering a type twice keeps the first value.
#pragma once

#include <any>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <unordered_map>

namespace dorvane {

// Marks a type as a shared state that commands receive from the registry instead of their
// arguments. Each state type declares its own specialisation next to its definition.
template <class T>
struct is_state : std::false_type {};

class StateRegistry {
 public:
  // Returns false (and discards the value) when a value of this type is already registered.
  template <class T>
  bool manage(T value) {
    std::lock_guard lock(mutex_);
    return states_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  // A copy of the registered value (states are shared handles, so the copy is cheap).
  template <class T>
  std::optional<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return std::nullopt;
    return std::any_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace dorvane
