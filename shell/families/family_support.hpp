// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "base/result.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/bridge/invoke.hpp"

// What every built-in family does the same way.
namespace kestor::families {

// Sends a family's answer: the value on success, the error text otherwise.
inline void send_answer(ReplySlot& reply, const Result<boost::json::value>& answer) {
  if (answer) {
    reply.resolve(*answer);
  } else {
    reply.reject(answer.error_text());
  }
}

// The answer for a command the family does not know. The permission table
// refuses names it does not grant, so this is a defence only.
inline Error unknown_command(std::string_view family, std::string_view command) {
  return make_error("Command plugin:" + std::string(family) + "|" + std::string(command) +
                    " not found");
}

// A family that answers each call on the UI thread, before it returns, with
// a value or an error text.
class AnsweringFamily : public Facility {
 public:
  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant>) override {
    if (!ready()) {
      send_answer(*request.reply, unknown_command(name(), command));
      return;
    }
    send_answer(*request.reply, answer(command, request));
  }

 protected:
  // Whether initialize() has given the family what it answers from.
  virtual bool ready() const = 0;
  // The answer to one call; unknown_command() for a command it does not know.
  virtual Result<boost::json::value> answer(std::string_view command,
                                            const CommandRequest& request) = 0;
};

}  // namespace kestor::families
