// SPDX-License-Identifier: MIT
#include "commands/command_table.hpp"

#include <boost/json/serialize.hpp>
#include <boost/json/string_view.hpp>

#include "shell/bridge/args.hpp"

namespace kestor::commands {
namespace {

// Answers the application's own command by reading its argument, building the text and replying
// before returning. A command with another name is left unanswered and reported as not handled.
constexpr std::string_view greet_command = "greet";
constexpr std::string_view greeting_prefix = "Hello, ";
constexpr std::string_view greeting_suffix = "! You've been greeted from C++!";

void greet(CommandRequest& request) {
  auto name = args::read_string(request, greet_command, "name");
  if (!name) {
    request.reply->reject(name.error_text());
    return;
  }
  // Serializing adds the quotes and escapes, so a name containing a quote still yields valid JSON.
  request.reply->resolve_json(boost::json::serialize(boost::json::string_view(greeting(*name))));
}

}  // namespace

std::string greeting(std::string_view name) {
  std::string text;
  text.reserve(greeting_prefix.size() + name.size() + greeting_suffix.size());
  text.append(greeting_prefix).append(name).append(greeting_suffix);
  return text;
}

bool CommandTable::handle(CommandRequest& request) {
  if (request.command == greet_command) {
    greet(request);
    // True also covers a rejected argument: the request has been answered either way.
    return true;
  }
  return false;
}

}  // namespace kestor::commands
