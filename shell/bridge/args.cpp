// SPDX-License-Identifier: MIT
#include "shell/bridge/args.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include <boost/json/serialize.hpp>

namespace kestor::args {
namespace {

// Shortest decimal text that reads back as the same double.
std::string shortest(double value) {
  // 64 characters hold the shortest form of any double, exponent included. Nothing forces a
  // fraction: 1.5 gives "1.5", but 1.0 gives "1".
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc{}) return "NaN";
  return std::string(buffer, end);
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view detail) {
  std::string text;
  // The fixed pieces below come to 32 characters, so a reserve of 40 plus the three parts builds
  // the text in one allocation.
  text.reserve(40 + key.size() + command.size() + detail.size());
  text.append("invalid args `").append(key).append("` for command `").append(command);
  text.append("`: ").append(detail);
  return text;
}

std::string describe(const boost::json::value& value) {
  using boost::json::kind;
  switch (value.kind()) {
    case kind::null:
      return "null";
    case kind::bool_:
      return value.get_bool() ? "boolean `true`" : "boolean `false`";
    case kind::int64:
      // Both integer kinds read the same in the message; the kind only says which getter may be
      // called, as the wrong one fails.
      return "integer `" + std::to_string(value.get_int64()) + "`";
    case kind::uint64:
      return "integer `" + std::to_string(value.get_uint64()) + "`";
    case kind::double_:
      return "floating point `" + shortest(value.get_double()) + "`";
    case kind::string:
      // Serializing adds the quotes and escapes what is inside, so a quote or newline in the
      // page's string cannot break up the message.
      return "string " + boost::json::serialize(value);
    case kind::array:
      return "sequence";
    case kind::object:
      return "map";
  }
  return "unknown";
}

std::string invalid_type_detail(const boost::json::value& value, std::string_view expected) {
  std::string detail = "invalid type: ";
  detail.append(describe(value)).append(", expected ").append(expected);
  return detail;
}

Result<const boost::json::value*> find_optional(const CommandRequest& request,
                                                std::string_view command, std::string_view key) {
  // The body is either a JSON value or raw bytes, and only the JSON form has named members. Raw
  // bytes are therefore an error even for an optional argument.
  const auto* json = std::get_if<boost::json::value>(&request.body);
  if (json == nullptr) {
    std::string detail = "command ";
    detail.append(command).append(" expected a value for key ").append(key);
    detail.append(" but the IPC call used a bytes payload");
    return make_error(invalid_args_text(key, command, detail));
  }
  const auto* object = json->if_object();
  // An array, a number or another body without members counts as "key absent": the result is a
  // success holding a null pointer, so test the result first and the pointer second.
  if (object == nullptr) return static_cast<const boost::json::value*>(nullptr);
  // The pointer leads into the request's body and is usable only as long as that body stays in
  // place, unchanged.
  return object->if_contains(key);
}

Result<const boost::json::value*> find(const CommandRequest& request, std::string_view command,
                                       std::string_view key) {
  auto found = find_optional(request, command, key);
  if (!found) return found;
  // Only absence fails here. A member that is present with the value null passes, and the typed
  // readers then report it as "invalid type: null".
  if (*found == nullptr) {
    std::string detail = "command ";
    detail.append(command).append(" missing required key ").append(key);
    return make_error(invalid_args_text(key, command, detail));
  }
  return found;
}

Result<std::string_view> read_string(const CommandRequest& request, std::string_view command,
                                     std::string_view key) {
  auto found = find(request, command, key);
  if (!found) return found.error();
  const auto& value = **found;
  // The view shares the characters of the string in the body, so the request has to outlive it.
  if (const auto* text = value.if_string()) return std::string_view(*text);
  return make_error(
      invalid_args_text(key, command, invalid_type_detail(value, "a borrowed string")));
}

Result<std::uint32_t> read_u32(const CommandRequest& request, std::string_view command,
                               std::string_view key) {
  const auto found = find(request, command, key);
  if (!found) return found.error();
  const auto& value = **found;
  constexpr auto most = std::numeric_limits<std::uint32_t>::max();
  // The range is tested in the value's own 64-bit type, before narrowing: 4294967295 passes, while
  // 4294967296 or -1 falls through to the "invalid value" error at the end, because its type is
  // right and only its size is not.
  if (const auto* number = value.if_int64(); number != nullptr) {
    if (*number >= 0 && static_cast<std::uint64_t>(*number) <= most)
      return static_cast<std::uint32_t>(*number);
  } else if (const auto* unsigned_number = value.if_uint64(); unsigned_number != nullptr) {
    if (*unsigned_number <= most) return static_cast<std::uint32_t>(*unsigned_number);
  } else {
    // Neither integer kind: text, null and also fractions such as 1.5 are type errors. A number
    // the parser stored as a double, 1.0 for instance, is refused too.
    return make_error(invalid_args_text(key, command, invalid_type_detail(value, "u32")));
  }
  return make_error(
      invalid_args_text(key, command, "invalid value: " + describe(value) + ", expected u32"));
}

Result<std::vector<std::string_view>> read_string_list(const CommandRequest& request,
                                                       std::string_view command,
                                                       std::string_view key) {
  const auto value = find(request, command, key);
  if (!value) return value.error();
  const auto* list = (*value)->if_array();
  if (list == nullptr)
    return make_error(invalid_args_text(key, command, invalid_type_detail(**value, "a sequence")));
  std::vector<std::string_view> texts;
  texts.reserve(list->size());
  // The first item that is not a string fails the whole list, and the message describes that item
  // rather than the array. An empty array gives an empty list.
  for (const auto& item : *list) {
    const auto* text = item.if_string();
    if (text == nullptr)
      return make_error(invalid_args_text(key, command, invalid_type_detail(item, "a string")));
    texts.emplace_back(*text);
  }
  return texts;
}

Result<std::optional<std::string_view>> read_optional_string(const CommandRequest& request,
                                                             std::string_view command,
                                                             std::string_view key) {
  auto found = find_optional(request, command, key);
  if (!found) return found.error();
  const auto* value = *found;
  // Testing the pointer first matters, as an absent key comes back as null and must not be
  // dereferenced.
  if (value == nullptr || value->is_null()) return std::optional<std::string_view>{};
  if (const auto* text = value->if_string())
    return std::optional<std::string_view>(std::string_view(*text));
  return make_error(invalid_args_text(key, command, invalid_type_detail(*value, "a string")));
}

}  // namespace kestor::args
