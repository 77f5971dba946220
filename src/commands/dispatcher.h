// The dispatcher: one table of command entries, each a declaration of its name, mode, argument
// keys and body. The argument kinds come from the body's parameter types:
//   a state type (is_state, declared next to each state) → a state from the registry (never read from JSON)
//   std::optional<X>                             → optional value (absent or null: not given)
//   anything else                                → required value, read by the one argument reader
// and the answer is the body's Result<T> written by the one JSON writer (Status → null).
//
// Adding a command is one line in its module's register function:
//   table.add(make_command<&create_contact>("create_contact", Mode::Inline, {"db", "data", "userId", "workspaceId"}));
#pragma once

#include <array>
#include <exception>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "platform/reply.h"
#include "platform/result.h"
#include "platform/runtime.h"
#include "platform/state_registry.h"
#include "platform/util.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "records/type_names.h"

namespace dorvane {

// Where a command's body runs: Inline on the host's thread, to completion, before the next call;
// Worker as a detached task on the runtime's worker threads (everything that talks to the relay
// or Google), answering when it finishes.
enum class Mode { Inline, Worker };

// One call as a host delivers it. A shell may deliver raw bytes instead of JSON arguments.
struct CommandCall {
  std::string name;
  Json args;
  bool bytes_payload = false;
};

using CommandRunner = std::function<void(const CommandCall&, const StateRegistry&, const ReplyHandle&)>;

// One value a call sends, as the web application's generated contract declares it.
struct CommandArgument {
  std::string key;
  std::string type;  // type_name of the body's parameter
  bool optional = false;
};

struct CommandEntry {
  std::string name;
  Mode mode;
  CommandRunner run;                       // decodes, calls the body, answers
  std::vector<CommandArgument> arguments;  // in key order; states come from the registry, not the call
  std::string result;                      // type_name of the answer; "null" for none
};

class CommandTable {
 public:
  void add(CommandEntry entry);
  const CommandEntry* find(std::string_view name) const;
  std::size_t size() const { return entries_.size(); }
  // Calls f(entry) for every entry, in name order.
  template <class F>
  void for_each_entry(F&& f) const {
    for (const auto& [name, entry] : entries_) f(entry);
  }

 private:
  std::map<std::string, CommandEntry, std::less<>> entries_;
};

// What a host hands the dispatcher: the registry, the runtime for task commands, the table.
struct App {
  StateRegistry registry;
  Runtime runtime;
  const CommandTable* table = nullptr;
};

// Answers the call (now for synchronous commands, later from a task) and returns true, or returns
// false without answering when no command has that name: the host then rejects the call with
// "Command {} not found".
bool dispatch_command(App& app, CommandCall call, ReplyHandle reply);

// The table of every command of the program.
const CommandTable& command_table();

inline constexpr const char* kInvalidArgs = "invalid args `{}` for command `{}`: {}";
inline constexpr const char* kMissingKey = "command {} missing required key {}";
inline constexpr const char* kBytesPayload =
    "command {} expected a value for key {} but the IPC call used a bytes payload";

// --- command entries from bodies ------------------------------------------------------------

template <class T>
struct result_value;
template <class T>
struct result_value<Result<T>> {
  using type = T;
};

template <class T>
struct function_traits;
template <class R, class... A>
struct function_traits<R (*)(A...)> {
  using result = R;
  using args = std::tuple<std::decay_t<A>...>;
  static constexpr std::size_t arity = sizeof...(A);
};

namespace detail {

// Decodes one argument into slot; returns false after rejecting the call.
template <class T>
bool decode_argument(const CommandCall& call, const StateRegistry& registry, std::string_view key,
                     bool& first_value_seen, T& slot, const ReplyHandle& reply) {
  auto reject = [&](const std::string& reason) {
    reply.reject(fill(kInvalidArgs, {key, call.name, reason}));
    return false;
  };
  if constexpr (is_state<T>::value) {
    auto state = registry.get<T>();
    if (!state) {
      reply.reject(fill("state not managed for field `{}` on command `{}`", {key, call.name}));
      return false;
    }
    slot = std::move(*state);
    return true;
  } else {
    if (call.bytes_payload) {
      if (!first_value_seen) return reject(fill(kBytesPayload, {call.name, key}));
    }
    first_value_seen = true;
    const Json* member = nullptr;
    if (call.args.is_object()) {
      auto it = call.args.find(key);
      if (it != call.args.end()) member = &*it;
    }
    if (member == nullptr) {
      if constexpr (is_optional_v<T>) {
        slot.reset();
        return true;
      } else {
        return reject(fill(kMissingKey, {call.name, key}));
      }
    }
    if (auto error = read_json(*member, slot)) return reject(*error);
    return true;
  }
}

template <class R>
void answer(const ReplyHandle& reply, R&& result) {
  if (!result) {
    reply.reject(result.error());
    return;
  }
  using V = typename result_value<std::decay_t<R>>::type;
  if constexpr (std::is_void_v<V>)
    reply.resolve("null");
  else
    reply.resolve(to_json_text(std::forward<R>(result).value()));
}

}  // namespace detail

namespace detail {

template <auto Body>
CommandEntry entry_with_keys(std::string name, Mode mode,
                             std::array<std::string_view, function_traits<decltype(Body)>::arity> key_list) {
  using Traits = function_traits<decltype(Body)>;
  using Args = typename Traits::args;
  constexpr std::size_t n = Traits::arity;
  CommandRunner run = [key_list](const CommandCall& call, const StateRegistry& registry, const ReplyHandle& reply) {
    Args args{};
    bool first_value_seen = false;
    bool decoded = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (detail::decode_argument(call, registry, key_list[I], first_value_seen, std::get<I>(args), reply) && ...);
    }
    (std::make_index_sequence<n>{});
    if (!decoded) return;
    try {
      // The decoded arguments are the body's own: moved in, a text argument is not copied again.
      detail::answer(reply, std::apply([](auto&... a) { return Body(std::move(a)...); }, args));
    } catch (const std::exception& e) {
      reply.reject(e.what());
    } catch (...) {
      reply.reject("command failed");
    }
  };
  std::vector<CommandArgument> arguments;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          using A = std::tuple_element_t<I, Args>;
          if constexpr (!is_state<A>::value)
            arguments.push_back({std::string(key_list[I]), type_name<A>(), is_optional_v<A>});
        }(),
        ...);
  }
  (std::make_index_sequence<n>{});
  using V = typename result_value<typename Traits::result>::type;
  std::string result;
  if constexpr (std::is_void_v<V>)
    result = "null";
  else
    result = type_name<V>();
  return CommandEntry{std::move(name), mode, std::move(run), std::move(arguments), std::move(result)};
}

}  // namespace detail

// The keys come as a braced list whose length is checked against the body's arity when the entry
// is compiled, so a missing or extra key never reaches a running program.
template <auto Body, std::size_t N>
CommandEntry make_command(std::string name, Mode mode, const char* const (&keys)[N]) {
  constexpr std::size_t n = function_traits<decltype(Body)>::arity;
  static_assert(N == n, "the argument keys do not match the command body's parameters");
  std::array<std::string_view, n> key_list{};
  for (std::size_t k = 0; k < n; ++k) key_list[k] = keys[k];
  return detail::entry_with_keys<Body>(std::move(name), mode, key_list);
}

// A body that takes nothing: an empty braced list cannot bind to an array reference.
template <auto Body>
CommandEntry make_command(std::string name, Mode mode) {
  static_assert(function_traits<decltype(Body)>::arity == 0, "the command body takes arguments: name their keys");
  return detail::entry_with_keys<Body>(std::move(name), mode, {});
}

// Each command module registers its entries here (see command_table.cpp).
void register_device_commands(CommandTable& table);
void register_auth_commands(CommandTable& table);
void register_workspace_commands(CommandTable& table);
void register_team_commands(CommandTable& table);
void register_roles_commands(CommandTable& table);
void register_sync_manager_commands(CommandTable& table);
void register_invite_commands(CommandTable& table);
void register_contact_commands(CommandTable& table);
void register_company_commands(CommandTable& table);
void register_child_entity_commands(CommandTable& table);
void register_search_commands(CommandTable& table);
void register_csv_commands(CommandTable& table);
void register_deal_commands(CommandTable& table);
void register_product_commands(CommandTable& table);
void register_invoice_commands(CommandTable& table);
void register_task_commands(CommandTable& table);
void register_task_list_commands(CommandTable& table);
void register_task_label_commands(CommandTable& table);
void register_note_commands(CommandTable& table);
void register_activity_commands(CommandTable& table);
void register_calendar_commands(CommandTable& table);
void register_google_auth_commands(CommandTable& table);
void register_google_api_commands(CommandTable& table);
void register_places_commands(CommandTable& table);

}  // namespace dorvane
