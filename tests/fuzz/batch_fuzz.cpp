// SPDX-License-Identifier: MIT
// Fuzzes the batched envelope: the batch line, the cutting of calls at
// their lengths in UTF-16 code units, and each call of a batch through the
// dispatcher. A batch's replies come back as one text at most; every line of
// it names a callback id of one of the batch's calls, no call is answered
// twice, and in a batch whose lengths are right every call is answered.
//
// The first byte chooses the shape. Even: the rest is the batch's text after
// its key, lengths and calls as the input gives them. Odd: the rest is cut at
// "\n\x1e" into calls, each "<command>\n<body>", put in a batch with their
// true lengths; bits 1 and 2 then make the first length one more or one
// less.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "commands/command_table.hpp"
#include "shell/bridge/batch.hpp"
#include "shell/bridge/dispatcher.hpp"
#include "shell/families/builtin_families.hpp"
#include "tests/support/dispatcher.hpp"

namespace {

constexpr std::string_view key = "0123456789abcdefghij";
constexpr std::string_view panel = "https://panel.kestor.test/panel";
constexpr std::string_view call_separator = "\n\x1e";

struct Tables {
  std::unique_ptr<kestor::access::PermissionTable> permissions = kestor::make_permission_table();
  kestor::FacilityList facilities;
  kestor::commands::CommandTable commands;
};

Tables& tables() {
  static Tables instance;
  return instance;
}

std::string keyed_call(std::string_view command, std::string_view body, std::uint32_t id) {
  std::string escaped;
  for (const unsigned char c : command) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    if (c < 0x20) continue;
    escaped.push_back(static_cast<char>(c));
  }
  return R"({"k":")" + std::string(key) + R"(","s":)" + std::to_string(id) + R"(,"e":)" +
         std::to_string(id + 1) + R"(,"c":")" + escaped + R"(","h":{}})" + "\n" + std::string(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto shape = static_cast<unsigned char>(data[0]);
  const std::string open = R"({"k":")" + std::string(key) + R"(","n":)";

  kestor::InboundMessage message;
  message.page_url = panel;
  message.window_label = message.webview_label = "main";
  std::size_t calls = 0;
  bool framed = false;  // the lengths are right: every call must be answered
  if ((shape & 1) == 0) {
    message.text = open + std::string(input);
  } else {
    std::string lengths;
    std::string text;
    for (std::size_t start = 0;;) {
      const auto end = input.find(call_separator, start);
      const auto piece = input.substr(start, end - start);
      const auto newline = piece.find('\n');
      const auto command = piece.substr(0, newline);
      const auto body =
          newline == std::string_view::npos ? std::string_view{} : piece.substr(newline + 1);
      const auto call = keyed_call(command, body, static_cast<std::uint32_t>(2 * calls + 10));
      auto units = static_cast<long long>(kestor::utf16_length(call));
      if (calls == 0 && (shape & 2)) ++units;
      if (calls == 0 && (shape & 4)) --units;
      lengths += (calls == 0 ? "" : ",") + std::to_string(units);
      text += call;
      ++calls;
      if (end == std::string_view::npos) break;
      start = end + call_separator.size();
    }
    message.text = open + "[" + lengths + "]}\n" + text;
    // Right lengths whose calls are well-formed UTF-8, as engines hand them in.
    framed = (shape & 6) == 0 || (shape & 6) == 6;
    framed = framed && calls <= kestor::max_batch_calls;
    for (const unsigned char c : input) framed = framed && c < 0x80;
  }

  auto dispatcher = kestor::testing_support::make_dispatcher(key, *tables().permissions,
                                                             tables().facilities, panel);
  dispatcher.set_command_handler(&tables().commands);
  std::vector<std::string> replies;
  dispatcher.dispatch(std::move(message),
                      [&replies](std::string text) { replies.push_back(std::move(text)); });

  if (replies.size() > 1) std::abort();
  std::set<std::uint32_t> answered;
  if (!replies.empty()) {
    const std::string_view text = replies[0];
    for (std::size_t start = 0; start <= text.size();) {
      auto end = text.find('\n', start);
      if (end == std::string_view::npos) end = text.size();
      const auto line = text.substr(start, end - start);
      const auto space = line.find(' ');
      if (space == std::string_view::npos) std::abort();
      std::uint32_t id = 0;
      if (std::from_chars(line.data(), line.data() + space, id).ec != std::errc{}) std::abort();
      // Only the callback ids of the structured calls: 10, 11, 12, ...; a
      // raw batch may name any id, but each call once.
      if ((shape & 1) && (id < 10 || id >= 10 + 2 * calls)) std::abort();
      if (!answered.insert(id & ~1u).second && (shape & 1)) std::abort();
      start = end + 1;
    }
  }
  if (framed && answered.size() != calls) std::abort();
  return 0;
}
