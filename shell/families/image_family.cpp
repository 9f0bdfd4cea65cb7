// SPDX-License-Identifier: MIT
#include "shell/families/image_family.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "base/task_pool.hpp"
#include "shell/bridge/args.hpp"
#include "shell/engine/engine.hpp"
#include "shell/engine/image.hpp"
#include "shell/engine/window_observer.hpp"
#include "shell/families/family_support.hpp"

namespace kestor {
namespace {

using families::send_answer;

// The JSON sequence `key` of a byte array (what the bridge makes of a
// Uint8Array or ArrayBuffer member).
Result<const boost::json::array*> find_byte_list(const CommandRequest& request,
                                                 std::string_view command, std::string_view key) {
  const auto found = args::find(request, command, key);
  if (!found) return found.error();
  const auto* list = (*found)->if_array();
  if (list == nullptr)
    return make_error(
        args::invalid_args_text(key, command, args::invalid_type_detail(**found, "a sequence")));
  return list;
}

// Each element an integer 0 to 255. One allocation, made when the length
// has already been checked.
Result<Bytes> read_byte_list(const boost::json::array& list, std::string_view command,
                             std::string_view key) {
  Bytes bytes(list.size());
  auto* out = bytes.data();
  for (const auto& item : list) {
    const auto* number = item.if_int64();
    if (number == nullptr)
      return make_error(
          args::invalid_args_text(key, command, args::invalid_type_detail(item, "u8")));
    if (*number < 0 || *number > 255)
      return make_error(args::invalid_args_text(
          key, command, "invalid value: " + args::describe(item) + ", expected u8"));
    *out++ = static_cast<std::uint8_t>(*number);
  }
  return bytes;
}

Result<SystemServices::DecodedImage> read_rgba_image(const CommandRequest& request,
                                                     std::string_view command) {
  const auto list = find_byte_list(request, command, "rgba");
  if (!list) return list.error();
  const auto width = read_rid(request, command, "width");
  if (!width) return width.error();
  const auto height = read_rid(request, command, "height");
  if (!height) return height.error();
  if (*width == 0 || *height == 0)
    return make_error("an image needs a width and a height of at least 1 pixel");
  // Compared without multiplying by 4, which could overflow 64 bits.
  const std::uint64_t pixels = std::uint64_t{*width} * *height;
  const auto size = (*list)->size();
  if (size % 4 != 0 || size / 4 != pixels)
    return make_error("the rgba data holds " + std::to_string(size) + " bytes, but a " +
                      std::to_string(*width) + "x" + std::to_string(*height) +
                      " image needs width * height * 4 bytes");
  if (auto refusal = image_size_refusal(*width, *height)) return make_error(std::move(*refusal));
  auto rgba = read_byte_list(**list, command, "rgba");
  if (!rgba) return rgba.error();
  return SystemServices::DecodedImage{
      .rgba = std::move(rgba).value(), .width = *width, .height = *height};
}

// The new image, or why there is none.
Result<std::shared_ptr<Image>> make_image(Result<SystemServices::DecodedImage> decoded) {
  if (!decoded) return decoded.error();
  if (decoded->width == 0 || decoded->height == 0) return make_error("the image has no pixels");
  return std::make_shared<Image>(std::move(decoded).value());
}

// Which page of each web view is current: a number that changes whenever
// the page that held the handles goes. UI thread only.
using PageGenerations = std::map<std::string, std::uint64_t, std::less<>>;

class ImageFamily final : public families::TableFamily<ImageFamily>, public WindowObserver {
 public:
  explicit ImageFamily(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}

  static const families::CommandTable<ImageFamily> commands;

  Result<void> start(FacilityHost& host) override {
    host.backend.registry().observe(*this);
    return {};
  }

  void on_page_committed(Window& window, std::string_view) override { page_gone(window.label()); }
  void on_window_destroyed(std::string_view label) override { page_gone(label); }

 private:
  Result<boost::json::value> make_new(std::string_view command, const CommandRequest& request) {
    auto image = make_image(read_rgba_image(request, command));
    if (!image) return image.error();
    return boost::json::value(m_table->add(request.webview_label, std::move(*image)));
  }

  Result<boost::json::value> size(std::string_view command, const CommandRequest& request) {
    const auto image = find_resource_as<Image>(*m_table, request, command, "rid", "an image");
    if (!image) return image.error();
    const auto& pixels = (*image)->pixels();
    return boost::json::value{{"width", pixels.width}, {"height", pixels.height}};
  }

  // The pixels as a JSON array of numbers, written straight into the reply
  // text rather than built as a JSON value per byte first.
  void send_pixels(std::string_view command, CommandRequest& request) {
    const auto image = find_resource_as<Image>(*m_table, request, command, "rid", "an image");
    if (!image) return send_answer(*request.reply, image.error());
    const auto& rgba = (*image)->pixels().rgba;
    std::string text;
    text.reserve(rgba.size() * 4 + 2);
    text.push_back('[');
    for (std::size_t i = 0; i < rgba.size(); ++i) {
      if (i != 0) text.push_back(',');
      const unsigned byte = rgba[i];
      if (byte >= 100) text.push_back(static_cast<char>('0' + byte / 100));
      if (byte >= 10) text.push_back(static_cast<char>('0' + byte / 10 % 10));
      text.push_back(static_cast<char>('0' + byte % 10));
    }
    text.push_back(']');
    request.reply->resolve_json(std::move(text));
  }

  // The bytes of an encoded image: the whole body (a Uint8Array passed as
  // the arguments), or an object with a `bytes` sequence.
  void from_bytes(std::string_view command, CommandRequest& request) {
    if (auto* raw = std::get_if<Bytes>(&request.body)) {
      auto bytes = std::move(*raw);
      return decode_later(request, std::move(bytes));
    }
    const auto list = find_byte_list(request, command, "bytes");
    if (!list) return send_answer(*request.reply, list.error());
    auto bytes = read_byte_list(**list, command, "bytes");
    if (!bytes) return send_answer(*request.reply, bytes.error());
    decode_later(request, std::move(*bytes));
  }

  void from_path(std::string_view command, CommandRequest& request) {
    const auto path = args::read_string(request, command, "path");
    if (!path) return send_answer(*request.reply, path.error());
    decode_later(request, std::string(*path));
  }

  // Decodes on a worker, so that a large or slow image never holds up the
  // UI thread; the handle is given back on the UI thread, which owns the
  // table.
  void decode_later(CommandRequest& request, std::variant<Bytes, std::string> source) {
    request.body = boost::json::value();
    const auto generation = (*m_generations)[request.webview_label];
    // The task holds the host, not the family: the host lives as long as
    // the application, and so as long as the pool.
    auto reply = request.reply;
    families::run_on_pool(
        host().tasks, std::move(reply),
        [&host = host(), table = m_table, generations = m_generations, generation,
         source = std::move(source), request = std::move(request)]() mutable {
          auto image =
              make_image(std::holds_alternative<Bytes>(source)
                             ? host.system.decode_image(std::get<Bytes>(source))
                             : host.system.decode_image_file(std::get<std::string>(source)));
          source = {};
          if (!image) {
            request.reply->reject(image.error_text());
            return;
          }
          host.backend.dispatch([table, generations, generation, request = std::move(request),
                                 image = std::move(*image)]() mutable {
            const auto current = generations->find(request.webview_label);
            if (current != generations->end() && current->second != generation) {
              request.reply->reject("the page that asked for the image has gone");
              return;
            }
            request.reply->resolve(table->add(request.webview_label, std::move(image)));
          });
        });
  }

  void page_gone(std::string_view label) {
    auto it = m_generations->find(label);
    if (it == m_generations->end()) it = m_generations->emplace(std::string(label), 0).first;
    ++it->second;
  }

  std::shared_ptr<ResourceTable> m_table;
  std::shared_ptr<PageGenerations> m_generations = std::make_shared<PageGenerations>();
};

const families::CommandTable<ImageFamily> ImageFamily::commands = {
    .family = "image",
    .commands = {
        {"from_bytes", &ImageFamily::from_bytes},
        {"from_path", &ImageFamily::from_path},
        {"new", &ImageFamily::make_new},
        {"rgba", &ImageFamily::send_pixels},
        {"size", &ImageFamily::size},
    }};

}  // namespace

std::unique_ptr<Facility> make_image_family(std::shared_ptr<ResourceTable> table) {
  return std::make_unique<ImageFamily>(std::move(table));
}

access::FamilyCatalogue image_catalogue() {
  return ImageFamily::commands.catalogue();
}

}  // namespace kestor
