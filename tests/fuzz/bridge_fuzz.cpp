// SPDX-License-Identifier: MIT
// Fuzzes what a page can send: the envelope, the argument body, argument
// reading and the dispatcher's routing. Every call that carries the run's
// key must be answered exactly once; every other call not at all.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <boost/url/parse.hpp>

#include "access/catalogue.hpp"
#include "commands/command_table.hpp"
#include "shell/dispatcher.hpp"

namespace {

constexpr std::string_view key = "0123456789abcdefghij";

struct World {
  std::unique_ptr<kestor::access::PermissionTable> permissions =
      kestor::access::make_permission_table();
  kestor::FacilityList facilities;
  kestor::commands::CommandTable commands;
  kestor::Dispatcher dispatcher{
      std::string(key), *permissions,
      kestor::access::OriginTest(
          boost::urls::parse_absolute_uri("https://panel.kestor.test/panel").value(), {}),
      facilities};
  World() { dispatcher.set_command_handler(&commands); }
};

World& world_instance() {
  static World instance;
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto mode = data[0] % 4;

  kestor::InboundMessage message;
  message.window_label = message.webview_label = (data[0] & 0x10) ? "main" : "other";
  message.page_url = (data[0] & 0x20) ? "https://panel.kestor.test/x" : "https://evil.test/";
  bool keyed = false;
  if (mode == 0) {
    // The whole message as raw text.
    message.text = input;
  } else {
    // A well-formed envelope around a fuzzed command name and body.
    const auto split = input.find('\n');
    std::string command(input.substr(0, split));
    std::string escaped;
    for (unsigned char c : command) {
      if (c == '"' || c == '\\') escaped.push_back('\\');
      if (c < 0x20) continue;
      escaped.push_back(static_cast<char>(c));
    }
    const auto body =
        split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    message.text = R"({"k":")" + std::string(key) + R"(","s":1,"e":2,"c":")" + escaped +
                   R"(","h":{})" + (mode == 3 ? R"(,"b":1})" : "}") + "\n" + std::string(body);
    keyed = true;
  }

  int replies = 0;
  world_instance().dispatcher.dispatch(std::move(message), [&](std::string text) {
    ++replies;
    // The reply names one of the call's own callback ids.
    if (keyed && !text.starts_with("1 ") && !text.starts_with("2 ")) std::abort();
  });
  // A keyed call is answered exactly once, even when its command name makes
  // the envelope unreadable; a raw message at most once.
  if (replies > 1 || (keyed && replies != 1)) std::abort();
  return 0;
}
