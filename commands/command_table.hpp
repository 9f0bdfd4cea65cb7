// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include "shell/bridge/dispatcher.hpp"

namespace kestor::commands {

// "Hello, <name>! You've been greeted from C++!"
std::string greeting(std::string_view name);

// The application's own commands. One entry: `greet`. Stateless; runs on the
// UI thread and answers before it returns.
class CommandTable final : public CommandHandler {
 public:
  bool handle(CommandRequest& request) override;
};

}  // namespace kestor::commands
