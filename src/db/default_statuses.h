// The statuses every new task list starts with. The seeded "General" list uses them, and so does
// any code that creates a list, so that every list offers the same five groups.
#pragma once

#include <array>
#include <string_view>

namespace dorvane {

struct DefaultTaskStatus {
  std::string_view name;
  std::string_view color;
  std::string_view group_name;
  int sort_order;
};

inline constexpr std::array<DefaultTaskStatus, 5> kDefaultTaskStatuses{{
    {"Backlog", "#6b7280", "backlog", 0},
    {"Todo", "#3b82f6", "unstarted", 1},
    {"In Progress", "#f59e0b", "started", 2},
    {"Done", "#22c55e", "completed", 3},
    {"Cancelled", "#ef4444", "cancelled", 4},
}};

// A new list's default status is the one where work has not started yet.
constexpr bool is_default_status(const DefaultTaskStatus& status) { return status.group_name == "unstarted"; }

}  // namespace dorvane
