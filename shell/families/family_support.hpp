// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "shell/invoke.hpp"
#include "shell/result.hpp"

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

}  // namespace kestor::families
