// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "base/result.hpp"
#include "shell/bridge/invoke.hpp"

// Reading a command's named arguments from its request body. None of these
// touch the reply slot: the caller sends the error.
namespace kestor::args {

// "invalid args `<key>` for command `<command>`: <detail>"
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail);

// How a value of the wrong type is described: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const boost::json::value& value);

// "invalid type: <description>, expected <expected>"
std::string invalid_type_detail(const boost::json::value& value, std::string_view expected);

// The member `key` of the body. Fails for a bytes payload and for a missing
// member (a body that is not an object has no members).
Result<const boost::json::value*> find(const CommandRequest& request, std::string_view command,
                                       std::string_view key);

// A required string, used in place (no copy).
Result<std::string_view> read_string(const CommandRequest& request, std::string_view command,
                                     std::string_view key);

// A required whole number from 0 to 4294967295.
Result<std::uint32_t> read_u32(const CommandRequest& request, std::string_view command,
                               std::string_view key);

// A required list of strings, each used in place.
Result<std::vector<std::string_view>> read_string_list(const CommandRequest& request,
                                                       std::string_view command,
                                                       std::string_view key);

// An optional string: absent and null are "none".
Result<std::optional<std::string_view>> read_optional_string(const CommandRequest& request,
                                                             std::string_view command,
                                                             std::string_view key);

// The value of `key` itself when it is there (null included), nothing when
// it is absent; a bytes payload is an error.
Result<const boost::json::value*> find_optional(const CommandRequest& request,
                                                std::string_view command, std::string_view key);

}  // namespace kestor::args
