// SPDX-License-Identifier: MIT
#include "shell/bridge/dispatcher.hpp"

#include "shell/bridge/batch.hpp"

#include <charconv>
#include <iostream>

#include <boost/json/parse.hpp>
#include <boost/json/parse_options.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/string.hpp>

namespace kestor {
namespace {

// Commands with this prefix go to a facility, in the form "plugin:<family>|<name>"; others go to
// the program's own handler.
constexpr std::string_view plugin_prefix = "plugin:";

// The key as the envelope starts with it, or nothing. Reads no further.
std::string_view lead_key(std::string_view text) {
  constexpr std::string_view open = R"({"k":")";
  if (!text.starts_with(open)) return {};
  text.remove_prefix(open.size());
  return text.substr(0, text.find('"'));
}

// How many bytes a binary-string body decodes to: one per code point.
std::size_t binary_size(std::string_view text) {
  std::size_t size = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so the two bytes C3 A9 count as
  // one. This gives the decoded size without allocating anything.
  for (const char c : text) size += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return size;
}

// Reads four hexadecimal digits in either case: "00e9" gives 14 * 16 + 9 = 233. `unit` has a
// meaning only when the result is true, as a failure can leave it half built.
bool hex4(std::string_view text, std::size_t at, unsigned& unit) {
  if (at + 4 > text.size()) return false;
  unit = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    unit = unit * 16 + digit;
  }
  return true;
}

std::string json_string(std::string_view text) {
  // Serializing adds the quotes and escapes, and turns a newline into \n, which keeps a reply on
  // one line within a batch.
  return boost::json::serialize(boost::json::string(text));
}

std::optional<std::uint32_t> callback_id(const boost::json::object& envelope,
                                         std::string_view key) {
  const auto* value = envelope.if_contains(key);
  if (value == nullptr) return std::nullopt;
  // The range decides, not the integer kind the parser chose. Negative ids, fractions and values
  // over 4294967295 count as missing.
  if (const auto* n = value->if_int64(); n && *n >= 0 && *n <= 0xFFFFFFFF)
    return static_cast<std::uint32_t>(*n);
  if (const auto* n = value->if_uint64(); n && *n <= 0xFFFFFFFF)
    return static_cast<std::uint32_t>(*n);
  return std::nullopt;
}

}  // namespace

Result<Envelope> parse_envelope(std::string_view text) {
  // The first newline ends the envelope, since JSON text has no raw newline inside its strings.
  // Without one, the whole text is the envelope and the body is empty.
  const auto newline = text.find('\n');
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
  // Headers are optional: anything but an object is passed over, and so is a single header whose
  // value is not a string.
  if (const auto* headers = object->if_contains("h"); headers && headers->is_object()) {
    for (const auto& [name, value] : headers->get_object())
      if (value.is_string())
        envelope.headers.emplace_back(std::string(name), std::string(value.get_string()));
  }
  // The body is a view into `text`, so the caller has to keep that text in place until the body
  // has been read.
  envelope.body = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
  // Only the integer 1 marks a binary body; true or 1.0 leaves it to be read as JSON.
  if (const auto* binary = object->if_contains("b"))
    envelope.binary_body = binary->is_int64() && binary->get_int64() == 1;
  return envelope;
}

std::optional<Bytes> decode_binary_string(std::string_view text) {
  Bytes bytes;
  // An upper bound, as each byte of output takes one or two bytes of text.
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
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

Result<Envelope> parse_envelope_lead(std::string_view text) {
  // {"k":"<key>","s":<digits>,"e":<digits>,
  constexpr std::string_view open = R"({"k":")";
  // Matched by hand instead of parsed as JSON, so that it also works on an envelope that is cut
  // off or broken further on. The price is a fixed member order and no allowance for spaces; the
  // command stays empty.
  if (!text.starts_with(open)) return make_error("no key");
  text.remove_prefix(open.size());
  const auto quote = text.find('"');
  if (quote == std::string_view::npos) return make_error("no key");
  Envelope lead;
  lead.key = std::string(text.substr(0, quote));
  text.remove_prefix(quote + 1);
  const auto number = [&](std::string_view label, std::uint32_t& out) {
    if (!text.starts_with(label)) return false;
    text.remove_prefix(label.size());
    // Reading into an unsigned 32-bit number refuses a minus sign, a missing digit and a value
    // over 4294967295.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (ec != std::errc{}) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
  };
  // Each successful step removes what it read from `text`, so "s" has to be read before "e".
  if (!number(R"(,"s":)", lead.success_id) || !number(R"(,"e":)", lead.error_id))
    return make_error("no callback ids");
  return lead;
}

// `at_least` is for a size derived from code units, where the UTF-8 bytes may be more; an exact
// byte count passes false.
std::string body_too_large_text(std::string_view command, std::size_t size, bool at_least) {
  std::string text = "Command ";
  text.append(command).append(" has a body of ").append(at_least ? "at least " : "");
  text.append(std::to_string(size)).append(" bytes, over the limit of ");
  text.append(std::to_string(max_body_bytes)).append(" bytes");
  return text;
}

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // One unit per code point, two for those beyond the BMP (4-byte leads).
    units += ((byte & 0xC0) != 0x80) + (byte >= 0xF0);
  }
  return units;
}

std::string replace_lone_surrogate_escapes(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool in_string = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    // Escaped quotes do not get here, because the code below takes an escape together with its
    // second character. Each quote seen here therefore opens or closes a string.
    if (c == '"') in_string = !in_string;
    if (!in_string || c != '\\' || i + 1 == json.size()) {
      out.push_back(c);
      continue;
    }
    unsigned unit = 0;
    if (json[i + 1] != 'u' || !hex4(json, i + 2, unit)) {
      // Any other escape, taken whole so that its second character is not
      // read as a quotation mark or a backslash of its own.
      out.append(json.substr(i, 2));
      ++i;
      continue;
    }
    unsigned next = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 12 <= json.size() && json[i + 6] == '\\' &&
        json[i + 7] == 'u' && hex4(json, i + 8, next) && next >= 0xDC00 && next <= 0xDFFF) {
      out.append(json.substr(i, 12));
      // One less than the 12 characters copied, as the loop adds the last step; the 5 below stands
      // for 6 in the same way.
      i += 11;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out.append("\\ufffd");
      i += 5;
    } else {
      out.append(json.substr(i, 6));
      i += 5;
    }
  }
  return out;
}

Result<boost::json::value> parse_body(std::string_view command, std::string_view text) {
  // A call without arguments may send no body at all; it becomes an empty object, so that looking
  // up a key reports it as absent.
  if (text.empty()) return boost::json::value(boost::json::object());
  boost::json::parse_options options;
  options.max_depth = max_body_depth;
  boost::system::error_code ec;
  auto value = boost::json::parse(text, ec, {}, options);
  // Excess depth has nothing to do with escapes, so a second pass could not help.
  if (ec && ec != boost::json::error::too_deep) {
    // The reader refuses a lone surrogate escape (as an illegal surrogate or
    // a syntax error, depending on what follows it). Only a body it refused
    // pays for the second pass.
    if (auto repaired = replace_lone_surrogate_escapes(text); repaired != text) {
      boost::system::error_code second;
      auto retried = boost::json::parse(repaired, second, {}, options);
      if (!second) return retried;
    }
  }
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

Dispatcher::Dispatcher(std::string run_key, const access::PermissionTable& permissions,
                       access::OriginTest origins, const FacilityList& facilities)
    : m_run_key(std::move(run_key)),
      m_permissions(permissions),
      m_origins(std::move(origins)),
      m_facilities(facilities) {}

std::string Dispatcher::reply_text(std::uint32_t callback_id, std::string_view json) {
  // The largest 32-bit id has 10 digits, so 16 characters are enough and the conversion cannot
  // fail.
  char digits[16];
  auto end = std::to_chars(digits, digits + sizeof digits, callback_id).ptr;
  std::string text;
  text.reserve(static_cast<std::size_t>(end - digits) + 1 + json.size());
  // The id leads, followed by one space and the JSON: id 7 with the value true gives "7 true".
  text.append(digits, end).push_back(' ');
  text.append(json);
  return text;
}

bool Dispatcher::key_matches(std::string_view key) const {
  // Compared in full whatever the first difference, so timing says nothing.
  if (key.size() != m_run_key.size()) return false;
  // Each byte pair adds its differing bits, so the result is 0 only when all of them are equal.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < key.size(); ++i)
    diff |= static_cast<unsigned char>(key[i] ^ m_run_key[i]);
  return diff == 0;
}

void Dispatcher::note_dropped() {
  const auto held = m_drops.note(m_now());
  // No value means that this drop gets no line for now. A value allows one line and carries the
  // number of earlier drops that went without.
  if (!held) return;
  // The engine cannot say which frame posted it: any frame of the page, or a
  // script of the page's own, can reach the channel.
  std::cerr << "kestor: a message without the run key was dropped (a frame or foreign script)";
  if (*held != 0) std::cerr << "; " << *held << " more were dropped before it without a line";
  std::cerr << '\n';
}

void Dispatcher::report_dropped() {
  // Runs for each message that has the key, so the usual case, with nothing held back, ends before
  // the clock is read.
  if (!m_drops.pending()) return;
  if (const auto held = m_drops.flush(m_now()))
    std::cerr << "kestor: " << *held
              << " more messages without the run key were dropped (a frame or foreign script)\n";
}

void Dispatcher::answer_unreadable(std::string_view text, std::string_view why,
                                   const Responder& respond) {
  // The error callback id is all an answer needs, even when the command is unknown. Without ids no
  // callback can be named, which leaves only the log line.
  if (const auto lead = parse_envelope_lead(text)) {
    respond(reply_text(lead->error_id,
                       json_string("Command call could not be read: " + std::string(why))));
    return;
  }
  std::cerr << "kestor: dropped a call with the run key but without callback ids\n";
}

// Decides from the lead and the total length alone, before the whole text is read. True means the
// message is finished with and must not go on; false means it may be read.
bool Dispatcher::refuse_long(const InboundMessage& message, const Responder& respond) {
  const std::string_view text = message.text;
  const auto newline = text.find('\n');
  // The envelope line did not end within the lead, so neither the command nor the start of the
  // body is known.
  if (newline == std::string_view::npos) {
    answer_unreadable(text,
                      "its command name and headers are longer than " +
                          std::to_string(message_lead_units) + " characters",
                      respond);
    return true;
  }
  auto envelope = parse_envelope(text.substr(0, newline));
  if (!envelope) {
    answer_unreadable(text, envelope.error_text(), respond);
    return true;
  }
  // Measured in code units, the newline included, because whole_units counts that way: 1000 units
  // with a head of 80 leave a body of 920. The test below keeps the unsigned subtraction from
  // wrapping.
  const auto head = utf16_length(text.substr(0, newline + 1));
  const auto body_units = message.whole_units > head ? message.whole_units - head : 0;
  // A body's size in bytes is at least its length in code units: a binary
  // string has one byte per unit, UTF-8 one to three.
  if (body_units <= max_body_bytes) return false;
  respond(reply_text(
      envelope->error_id,
      json_string(body_too_large_text(envelope->command, body_units, !envelope->binary_body))));
  return true;
}

void Dispatcher::dispatch(InboundMessage message, Responder respond) {
  // The key first, from the lead alone: nothing more of a message without it
  // is read.
  if (!key_matches(lead_key(message.text))) {
    note_dropped();
    return;
  }
  // A message with the key is a chance to log the drops still held back, which might otherwise
  // wait for the next drop.
  report_dropped();
  if (is_batch(message.text)) {
    dispatch_batch(std::move(message), respond);
    return;
  }
  dispatch_call(std::move(message), std::move(respond));
}

void Dispatcher::dispatch_batch(InboundMessage message, const Responder& respond) {
  auto header = parse_batch_header(message.text);
  if (!header) {
    // No list of calls means no callback ids, so there is nobody to answer and the batch is only
    // logged.
    std::cerr << "kestor: dropped a batch of calls: " << header.error_text() << '\n';
    return;
  }
  auto replies = std::make_shared<BatchReplies>(respond);
  std::vector<std::string_view> calls;
  calls.reserve(header->lengths.size());
  // Declared out here because `calls` holds views into it, or into message.text; both have to stay
  // unchanged until the last call is copied out.
  std::string whole;
  std::string_view text = message.text;
  Result<void> split;
  if (message.read_whole && message.whole_units > max_batch_units) {
    // Not read: only the calls that start within the lead are answered.
    (void)split_batch(text.substr(header->calls_at), header->lengths, calls);
    split = make_error("it is longer than " + std::to_string(max_batch_units) + " characters");
  } else {
    if (message.read_whole) {
      // The whole text starts with the same lead, so the offset found in the lead's batch line
      // still holds. Without a reader, message.text is complete already.
      whole = message.read_whole();
      text = whole;
    }
    split = split_batch(text.substr(header->calls_at), header->lengths, calls);
  }
  if (!split) {
    // A batch that does not hold together runs none of its calls.
    for (const auto call : calls)
      answer_unreadable(call, "malformed batch: " + split.error_text(), replies->call_responder());
    replies->seal();
    return;
  }
  for (const auto call : calls) {
    // Every call repeats the key and is checked by itself, as the check on the batch line covers
    // only that line. A call that fails gets no responder, so the batch does not wait for it.
    if (!key_matches(lead_key(call))) {
      note_dropped();
      continue;
    }
    InboundMessage one;
    // Copied, because a call may be answered after this batch's text is gone. The page and window
    // details are copied too, since the next call needs them again.
    one.text = std::string(call);
    one.page_url = message.page_url;
    one.window_label = message.window_label;
    one.webview_label = message.webview_label;
    dispatch_call(std::move(one), replies->call_responder());
  }
  // Calls answered during the loop have only lowered the count; the seal releases the text, or
  // leaves that to the last reply still due.
  replies->seal();
}

void Dispatcher::dispatch_call(InboundMessage message, Responder respond) {
  if (message.read_whole) {
    // Has to come before read_whole(), so that an oversized body is refused without being fetched.
    if (refuse_long(message, respond)) return;
    message.text = message.read_whole();
    message.read_whole = nullptr;
  }
  // The envelope's body is a view into message.text. From here on other members of the message may
  // be moved away, but the text must stay until the body is converted.
  auto envelope = parse_envelope(message.text);
  if (!envelope) {
    // A call that carries the key is answered even when the rest of its
    // envelope cannot be read.
    answer_unreadable(message.text, envelope.error_text(), respond);
    return;
  }
  const auto success_id = envelope->success_id;
  const auto error_id = envelope->error_id;
  // Turns a success or an error into a line led by the matching id. The ids are captured by value,
  // as the slot can outlive the envelope.
  auto slot = std::make_shared<ReplySlot>(
      [respond = std::move(respond), success_id, error_id](ReplyKind kind, std::string json) {
        respond(reply_text(kind == ReplyKind::success ? success_id : error_id, json));
      });

  CommandRequest request;
  request.command = std::move(envelope->command);
  request.headers = std::move(envelope->headers);
  request.url = std::move(message.page_url);
  request.window_label = std::move(message.window_label);
  request.webview_label = std::move(message.webview_label);
  request.reply = std::move(slot);
  // Bytes delivered beside the text take precedence over a body in the text. Each of the three
  // forms is held to max_body_bytes in its own measure and rejected through the slot, so the page
  // gets an answer.
  if (message.bytes) {
    if (message.bytes->size() > max_body_bytes) {
      request.reply->reject(body_too_large_text(request.command, message.bytes->size(), false));
      return;
    }
    request.body = std::move(*message.bytes);
  } else if (envelope->binary_body) {
    // The decoded size is counted first, so an oversized body is turned down before any memory is
    // reserved for it.
    if (const auto size = binary_size(envelope->body); size > max_body_bytes) {
      request.reply->reject(body_too_large_text(request.command, size, false));
      return;
    }
    auto bytes = decode_binary_string(envelope->body);
    // Fails when the text holds a character above U+00FF, which cannot stand for one byte.
    if (!bytes) {
      request.reply->reject("Command " + request.command + " has an invalid bytes payload");
      return;
    }
    request.body = std::move(*bytes);
  } else {
    if (envelope->body.size() > max_body_bytes) {
      request.reply->reject(body_too_large_text(request.command, envelope->body.size(), false));
      return;
    }
    auto body = parse_body(request.command, envelope->body);
    if (!body) {
      request.reply->reject(body.error_text());
      return;
    }
    request.body = std::move(*body);
  }
  // The key is compared once more there, this time as the JSON parser read it; the earlier check
  // looked at the raw characters at the start.
  dispatch(envelope->key, std::move(request));
}

void Dispatcher::dispatch(std::string_view key, CommandRequest request) {
  if (!key_matches(key)) {
    note_dropped();
    request.reply->discard();
    return;
  }

  // A view into the request: usable for the denial and "not found" texts, but no longer once the
  // request is moved to a facility.
  const std::string_view command = request.command;
  const bool is_plugin = command.starts_with(plugin_prefix);
  const auto origin = m_origins.classify(request.url);

  // Stays empty when no check applies to this command and origin; the facility then receives no
  // grants.
  std::vector<access::Grant> grants;
  if (m_permissions.check_applies(command, origin)) {
    auto allowed =
        m_permissions.resolve(command, request.window_label, request.webview_label, origin);
    // Access is decided before the facility or handler is looked up, so a denied command gets the
    // denial text even if it does not exist.
    if (!allowed) {
      request.reply->reject(access::PermissionTable::denial_text(command));
      return;
    }
    grants = std::move(*allowed);
  }

  if (is_plugin) {
    const auto rest = command.substr(plugin_prefix.size());
    // "plugin:a|b" leaves "a|b", which splits into family "a" and name "b". Without a bar, the
    // rest is all family and the name is empty.
    const auto bar = rest.find('|');
    const auto family = rest.substr(0, bar);
    const auto name = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
    auto* facility = m_facilities.find(family);
    if (facility == nullptr) {
      request.reply->reject(family_not_found_text(family));
      return;
    }
    // `name` views request.command, which moves with the request: copy it.
    std::string command_name(name);
    facility->handle(command_name, std::move(request), std::move(grants));
    return;
  }

  // The handler returns true once it has taken the request. When it returns false, the command and
  // the reply slot must still be intact, as the rejection below uses both.
  if (m_handler != nullptr && m_handler->handle(request)) return;
  request.reply->reject(command_not_found_text(command));
}

}  // namespace kestor
