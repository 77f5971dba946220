// Argument and result records of tasks, task lists, statuses and labels. Field order is key order,
// array-form order and SELECT column order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace dorvane {

// --- arguments -------------------------------------------------------------------------------

struct TaskInput {
  // The one member that is not optional. The eleven below may be absent, and absent is not the
  // same as an empty text.
  std::string title;
  std::optional<std::string> description;
  std::optional<std::string> status;
  std::optional<std::string> priority;
  std::optional<std::string> due_date;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  std::optional<std::string> assignee_id;
  std::optional<std::string> parent_id;
  std::optional<std::string> status_id;
  std::optional<std::string> estimate;
  std::optional<std::string> list_id;
};
DORVANE_RECORD(TaskInput, title, description, status, priority, due_date, entity_type, entity_id, assignee_id,
               parent_id, status_id, estimate, list_id);

// All three texts are required. There is no id, workspace or position here; those appear only in
// TaskStatus.
struct StatusTemplate {
  std::string name;
  std::string color;
  std::string group_name;
};
DORVANE_RECORD(StatusTemplate, name, color, group_name);

struct CreateListInput {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> color;
  // Not given: the list gets the default statuses; an empty list: no statuses at all.
  std::optional<std::vector<StatusTemplate>> statuses;
};
// In the command contract of type_names.h, statuses reads "StatusTemplate[] | null": the list is
// named first, then the optional adds " | null".
DORVANE_RECORD(CreateListInput, name, description, color, statuses);

// --- results ---------------------------------------------------------------------------------

struct Task {
  std::string id;
  std::string title;
  std::optional<std::string> description;
  std::string status;
  std::string priority;
  std::optional<std::string> due_date;
  std::optional<std::string> completed_at;
  std::optional<std::string> entity_type;
  std::optional<std::string> entity_id;
  // Holds a user id. account_link.cpp lists the tasks column of this name by hand, as the schema
  // declares no reference for it, so that a changed user id is rewritten here too. A renamed
  // column would be skipped there without an error.
  std::optional<std::string> assignee_id;
  std::string created_by;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> parent_id;
  // Optional, unlike sort_order in TaskList and TaskStatus, so no position stays distinct from
  // position 0.
  std::optional<int32_t> sort_order;
  std::optional<std::string> status_id;
  std::optional<std::string> estimate;
  std::optional<std::string> list_id;
  std::optional<std::string> assignee_name;
  std::optional<std::string> status_name;
  std::optional<std::string> status_color;
  // Absent means no count was given; 0 is a count of none.
  std::optional<int32_t> subtask_count;
};
// A SELECT that fills a Task gives these 22 columns in this order. Swapping two of the same type,
// such as status_name and status_color, still compiles but exchanges their values.
DORVANE_RECORD(Task, id, title, description, status, priority, due_date, completed_at, entity_type, entity_id,
               assignee_id, created_by, created_at, updated_at, parent_id, sort_order, status_id, estimate, list_id,
               assignee_name, status_name, status_color, subtask_count);

struct TaskList {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::optional<std::string> description;
  std::string color;
  int32_t sort_order = 0;
  // Optional for the same reason as subtask_count in Task.
  std::optional<int32_t> task_count;
  std::string created_at;
};
DORVANE_RECORD(TaskList, id, workspace_id, name, description, color, sort_order, task_count, created_at);

struct TaskStatus {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string color;
  std::string group_name;
  int32_t sort_order = 0;
  bool is_default = false;
};
DORVANE_RECORD(TaskStatus, id, workspace_id, name, color, group_name, sort_order, is_default);

struct TaskLabel {
  std::string id;
  std::string workspace_id;
  std::string name;
  std::string color;
};
// All four are texts, so no type mismatch reveals columns selected in the wrong order.
DORVANE_RECORD(TaskLabel, id, workspace_id, name, color);

}  // namespace dorvane
