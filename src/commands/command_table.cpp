/*
 * Builds the program's command table by letting each feature area add its own commands, then hands
 * out that one table by const reference. A new area becomes reachable only once its register
 * function is called here.
 */
#include "commands/dispatcher.h"

namespace dorvane {

const CommandTable& command_table() {
  // Filled on the first call, once even with concurrent callers; later calls return the same
  // object.
  static const CommandTable table = [] {
    CommandTable t;
    register_device_commands(t);
    register_auth_commands(t);
    register_workspace_commands(t);
    register_team_commands(t);
    register_roles_commands(t);
    register_sync_manager_commands(t);
    register_invite_commands(t);
    register_contact_commands(t);
    register_company_commands(t);
    register_child_entity_commands(t);
    register_search_commands(t);
    register_csv_commands(t);
    register_deal_commands(t);
    register_product_commands(t);
    register_invoice_commands(t);
    register_task_commands(t);
    register_task_list_commands(t);
    register_task_label_commands(t);
    register_note_commands(t);
    register_activity_commands(t);
    register_calendar_commands(t);
    register_google_auth_commands(t);
    register_google_api_commands(t);
    register_places_commands(t);
    return t;
  }();
  return table;
}

}  // namespace dorvane
