// Writes the web application's command contract from the native command table: one TypeScript
// interface naming every command with the keys and value types of its arguments and the type of
// its answer, so that a call with a wrong command name or argument key does not compile.
//
//   command-contract OUT.ts
//
// The file is rewritten only when its text changes, so an unchanged table does not rebuild the web
// application. Record names refer to the web application's record types (ui/src/lib/types.ts).
#include <cctype>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "commands/dispatcher.h"

namespace {

// The record names a type text mentions: its identifiers that start with a capital letter.
void collect_records(const std::string& type, std::set<std::string>& out) {
  for (std::size_t i = 0; i < type.size();) {
    if (std::isalpha(static_cast<unsigned char>(type[i])) == 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < type.size() && (std::isalnum(static_cast<unsigned char>(type[end])) != 0 || type[end] == '_')) ++end;
    if (std::isupper(static_cast<unsigned char>(type[i])) != 0 && type.compare(i, end - i, "Record") != 0)
      out.insert(type.substr(i, end - i));
    i = end;
  }
}

std::string contract_text(const dorvane::CommandTable& table) {
  std::set<std::string> records;
  std::ostringstream body;
  table.for_each_entry([&](const dorvane::CommandEntry& entry) {
    // No arguments: an object with no keys at all, so a call that sends one does not compile.
    body << "  " << entry.name << ": {\n    args: " << (entry.arguments.empty() ? "Record<string, never>" : "{");
    const char* separator = " ";
    for (const auto& argument : entry.arguments) {
      body << separator << argument.key << (argument.optional ? "?: " : ": ") << argument.type;
      separator = "; ";
      collect_records(argument.type, records);
    }
    body << (entry.arguments.empty() ? ";\n" : " };\n");
    body << "    result: " << entry.result << ";\n  };\n";
    collect_records(entry.result, records);
  });

  std::ostringstream out;
  out << "// Generated from the native command table by tools/command_contract.cpp in the CMake build.\n"
         "// Do not edit: the file is not kept in git (see ui/FRAME.md).\n";
  if (!records.empty()) {
    out << "import type {";
    const char* separator = " ";
    for (const auto& name : records) {
      out << separator << name;
      separator = ", ";
    }
    out << " } from '@/lib/types';\n";
  }
  out << "\n// Every command: the values a call sends (an optional one may be left out or null) and its answer.\n"
         "export interface Commands {\n"
      << body.str() << "}\n\nexport type CommandName = keyof Commands;\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: command-contract OUT.ts\n";
    return 2;
  }
  const std::string path = argv[1];
  const std::string text = contract_text(dorvane::command_table());
  {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream old;
    old << in.rdbuf();
    if (in && old.str() == text) return 0;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "command-contract: cannot write " << path << "\n";
    return 1;
  }
  return 0;
}
