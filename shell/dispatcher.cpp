// SPDX-License-Identifier: MIT
#include "shell/dispatcher.hpp"

#include <charconv>
#include <iostream>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace kestor {
namespace {

// Turns a page's message into a routed command call and its answer. The message overload of
// dispatch() parses the envelope, checks the run key, ties the responder and both callback ids
// into a reply slot, decodes the body and passes the request to the second overload. That one
// checks the key again, asks the permission table, then hands the request to a facility or the
// command handler. A call with a wrong key gets no reply text, only a line on standard error.
constexpr std::string_view plugin_prefix = "plugin:";

// Gives nothing for an id that is missing, not an integer or outside 0 to 4294967295: 7 gives 7,
// while -1, 1.5 and 4294967296 are refused. The range test has to come before the cast, which
// would wrap 4294967296 to 0.
std::optional<std::uint32_t> callback_id(const boost::json::object& envelope,
                                         std::string_view key) {
  const auto* value = envelope.if_contains(key);
  if (value == nullptr) return std::nullopt;
  if (const auto* n = value->if_int64(); n && *n >= 0 && *n <= 0xFFFFFFFF)
    return static_cast<std::uint32_t>(*n);
  if (const auto* n = value->if_uint64(); n && *n <= 0xFFFFFFFF)
    return static_cast<std::uint32_t>(*n);
  return std::nullopt;
}

}  // namespace

Result<Envelope> parse_envelope(std::string_view text) {
  const auto newline = text.find('\n');
  // Without a newline, find gives npos and substr keeps the whole text, so an envelope may stand
  // alone. With one, only the first line is parsed here as JSON.
  const auto head = text.substr(0, newline);
  boost::json::parse_options options;
  options.max_depth = 8;
  boost::system::error_code ec;
  auto parsed = boost::json::parse(head, ec, {}, options);
  if (ec) return make_error("malformed envelope: " + ec.message());
  const auto* object = parsed.if_object();
  if (object == nullptr) return make_error("malformed envelope: not an object");

  Envelope envelope;
  const auto* key = object->if_contains("k");
  const auto* command = object->if_contains("c");
  if (key == nullptr || !key->is_string()) return make_error("malformed envelope: no key");
  if (command == nullptr || !command->is_string())
    return make_error("malformed envelope: no command");
  envelope.key = std::string(key->get_string());
  envelope.command = std::string(command->get_string());
  auto success = callback_id(*object, "s");
  auto error = callback_id(*object, "e");
  if (!success || !error) return make_error("malformed envelope: no callback ids");
  envelope.success_id = *success;
  envelope.error_id = *error;
  if (const auto* headers = object->if_contains("h"); headers && headers->is_object()) {
    for (const auto& [name, value] : headers->get_object())
      if (value.is_string())
        envelope.headers.emplace_back(std::string(name), std::string(value.get_string()));
  }
  envelope.body = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
  // Only the integer 1 marks a binary body; true, "1" or 1.0 leaves the flag false and the body is
  // read as JSON.
  if (const auto* binary = object->if_contains("b"))
    envelope.binary_body = binary->is_int64() && binary->get_int64() == 1;
  return envelope;
}

std::optional<Bytes> decode_binary_string(std::string_view text) {
  Bytes bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // 0xC2 and 0xC3 are the only lead bytes accepted above ASCII, covering 128 to 255: C3 A9 gives
    // (3 << 6) | 0x29 = 0xE9. 0xC0 and 0xC1 would be overlong forms of ASCII and end in the
    // refusal.
    if (lead < 0x80) {
      bytes.push_back(lead);
    } else if ((lead & 0xE0) == 0xC0 && lead >= 0xC2 && lead <= 0xC3 && i + 1 < text.size() &&
               (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
      // Two-byte sequences up to U+00FF.
      bytes.push_back(static_cast<std::uint8_t>(((lead & 0x1F) << 6) |
                                                (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

// Matches the text literally from its first byte, so whitespace or another member order fails.
// What follows the second id is not looked at, which is why a call with a broken remainder can
// still be identified.
Result<Envelope> parse_envelope_lead(std::string_view text) {
  // {"k":"<key>","s":<digits>,"e":<digits>,
  constexpr std::string_view open = R"({"k":")";
  if (!text.starts_with(open)) return make_error("no key");
  text.remove_prefix(open.size());
  const auto quote = text.find('"');
  if (quote == std::string_view::npos) return make_error("no key");
  Envelope lead;
  lead.key = std::string(text.substr(0, quote));
  text.remove_prefix(quote + 1);
  // Each success consumes its part of `text`, so the calls must follow the order of the members:
  // once ,"s":12 is read, the text has to start with ,"e":. from_chars refuses a minus sign and a
  // value beyond 32 bits.
  const auto number = [&](std::string_view label, std::uint32_t& out) {
    if (!text.starts_with(label)) return false;
    text.remove_prefix(label.size());
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc{}) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  if (!number(R"(,"s":)", lead.success_id) || !number(R"(,"e":)", lead.error_id))
    return make_error("no callback ids");
  return lead;
}

Result<boost::json::value> parse_body(std::string_view command, std::string_view text) {
  // Empty text is not valid JSON, so a call without arguments has to be handled before the parser
  // sees it.
  if (text.empty()) return boost::json::value(boost::json::object());
  boost::json::parse_options options;
  options.max_depth = max_body_depth;
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec, {}, options);
  if (ec) {
    std::string message = "Command ";
    message.append(command).append(" has an invalid argument body: ");
    message.append(ec == boost::json::error::too_deep
                       ? "nested deeper than " + std::to_string(max_body_depth) + " levels"
                       : ec.message());
    return make_error(std::move(message));
  }
  return value;
}

// The permission table and the facility list are kept by reference and must outlive the
// dispatcher.
Dispatcher::Dispatcher(std::string run_key, const access::PermissionTable& permissions,
                       access::OriginTest origins, const FacilityList& facilities)
    : m_run_key(std::move(run_key)),
      m_permissions(permissions),
      m_origins(std::move(origins)),
      m_facilities(facilities) {}

std::string Dispatcher::reply_text(std::uint32_t callback_id, std::string_view json) {
  // The largest id, 4294967295, has ten digits, so the buffer is big enough and to_chars cannot
  // fail.
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, callback_id).ptr;
  std::string text;
  text.reserve(static_cast<std::size_t>(end - digits) + 1 + json.size());
  text.append(digits, end).push_back(' ');
  text.append(json);
  return text;
}

bool Dispatcher::key_matches(std::string_view key) const {
  // Compared in full whatever the first difference, so timing says nothing.
  if (key.size() != m_run_key.size()) return false;
  // Differing bits are gathered with OR and never cleared: 'a' against 'c' leaves 0x02 in `diff`,
  // whatever matches later.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    diff |= static_cast<unsigned char>(key[i] ^ m_run_key[i]);
  return diff == 0;
}

void Dispatcher::dispatch(InboundMessage message, Responder respond) {
  auto envelope = parse_envelope(message.text);
  if (!envelope) {
    // A call that carries the key is answered even when the rest of its
    // envelope cannot be read.
    if (const auto lead = parse_envelope_lead(message.text); lead && key_matches(lead->key)) {
      // No reply slot exists yet, so the responder is called directly. Serializing the message as
      // a JSON string escapes any quotes in the error text.
      respond(reply_text(lead->error_id,
                         boost::json::serialize(boost::json::string(
                             "Command call could not be read: " + envelope.error_text()))));
      return;
    }
  }
  if (!envelope || !key_matches(envelope->key)) {
    std::cerr << "kestor: dropped a command call without this run's key from " << message.page_url
              << '\n';
    return;
  }
  const auto success_id = envelope->success_id;
  const auto error_id = envelope->error_id;
  auto slot = std::make_shared<ReplySlot>(
      [respond = std::move(respond), success_id, error_id](ReplyKind kind, std::string json) {
        respond(reply_text(kind == ReplyKind::success ? success_id : error_id, json));
      });

  // Only parts of `message` are moved from; its text stays in place, since envelope->body still
  // points into it.
  CommandRequest request;
  request.command = std::move(envelope->command);
  request.headers = std::move(envelope->headers);
  request.url = std::move(message.page_url);
  request.window_label = std::move(message.window_label);
  request.webview_label = std::move(message.webview_label);
  request.reply = std::move(slot);
  if (message.bytes) {
    request.body = std::move(*message.bytes);
  } else if (envelope->binary_body) {
    auto bytes = decode_binary_string(envelope->body);
    if (!bytes) {
      request.reply->reject("Command " + request.command + " has an invalid bytes payload");
      return;
    }
    request.body = std::move(*bytes);
  } else {
    auto body = parse_body(request.command, envelope->body);
    if (!body) {
      request.reply->reject(body.error_text());
      return;
    }
    request.body = std::move(*body);
  }
  dispatch(envelope->key, std::move(request));
}

// The order matters: permissions and plugins are not consulted before the key matches, and a
// denied call is refused before its plugin is looked up, so it gets the denial text even for an
// unknown family.
void Dispatcher::dispatch(std::string_view key, CommandRequest request) {
  if (!key_matches(key)) {
    std::cerr << "kestor: dropped a command call without this run's key from " << request.url
              << '\n';
    request.reply->discard();
    return;
  }

  const std::string_view command = request.command;
  const bool is_plugin = command.starts_with(plugin_prefix);
  const auto origin = m_origins.classify(request.url);

  // Stays empty when the table says no check applies; the call then goes on without grants.
  std::vector<access::Grant> grants;
  if (m_permissions.check_applies(command, origin)) {
    auto allowed =
        m_permissions.resolve(command, request.window_label, request.webview_label, origin);
    if (!allowed) {
      request.reply->reject(access::PermissionTable::denial_text(command));
      return;
    }
    grants = std::move(*allowed);
  }

  if (is_plugin) {
    // For "plugin:fs|read" the family is "fs" and the name "read"; without a bar the whole rest is
    // the family and the name is empty.
    const auto rest = command.substr(plugin_prefix.size());
    const auto bar = rest.find('|');
    const auto family = rest.substr(0, bar);
    const auto name = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    auto* facility = m_facilities.find(family);
    if (facility == nullptr) {
      std::string text = "plugin ";
      text.append(family).append(" not found");
      request.reply->reject(text);
      return;
    }
    // `name` views request.command, which moves with the request: copy it.
    std::string command_name(name);
    facility->handle(command_name, std::move(request), std::move(grants));
    return;
  }

  // A missing handler and one that returns false both lead to the not-found answer. A handler that
  // returns false must leave request.command unchanged, because `command` still views it.
  if (m_handler != nullptr && m_handler->handle(request)) return;
  std::string text = "Command ";
  text.append(command).append(" not found");
  request.reply->reject(text);
}

}  // namespace kestor
