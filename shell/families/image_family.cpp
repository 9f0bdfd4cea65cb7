// SPDX-License-Identifier: MIT
#include "shell/families/image_family.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "shell/args.hpp"
#include "shell/families/image.hpp"

namespace kestor {
namespace {

constexpr std::string_view family_name = "image";

// A byte array: a JSON sequence of integers 0 to 255 (what the bridge makes
// of a Uint8Array or ArrayBuffer member).
Result<Bytes> read_bytes(const CommandRequest& request, std::string_view command,
                         std::string_view key) {
  const auto found = args::find(request, command, key);
  if (!found) return found.error();
  const auto* list = (*found)->if_array();
  if (list == nullptr)
    return make_error(
        args::invalid_args_text(key, command, args::invalid_type_detail(**found, "a sequence")));
  Bytes bytes;
  bytes.reserve(list->size());
  for (const auto& item : *list) {
    const auto* number = item.if_int64();
    if (number == nullptr)
      return make_error(
          args::invalid_args_text(key, command, args::invalid_type_detail(item, "u8")));
    if (*number < 0 || *number > 255)
      return make_error(args::invalid_args_text(
          key, command, "invalid value: " + args::describe(item) + ", expected u8"));
    bytes.push_back(static_cast<std::uint8_t>(*number));
  }
  return bytes;
}

Result<SystemServices::DecodedImage> read_rgba_image(const CommandRequest& request,
                                                     std::string_view command) {
  auto rgba = read_bytes(request, command, "rgba");
  if (!rgba) return rgba.error();
  const auto width = read_rid(request, command, "width");
  if (!width) return width.error();
  const auto height = read_rid(request, command, "height");
  if (!height) return height.error();
  if (*width == 0 || *height == 0)
    return make_error("an image needs a width and a height of at least 1 pixel");
  // Compared without multiplying by 4, which could overflow 64 bits.
  const std::uint64_t pixels = std::uint64_t{*width} * *height;
  if (rgba->size() % 4 != 0 || rgba->size() / 4 != pixels)
    return make_error("the rgba data holds " + std::to_string(rgba->size()) + " bytes, but a " +
                      std::to_string(*width) + "x" + std::to_string(*height) +
                      " image needs width * height * 4 bytes");
  return SystemServices::DecodedImage{
      .rgba = std::move(rgba).value(), .width = *width, .height = *height};
}

class ImageFamily final : public Facility {
 public:
  explicit ImageFamily(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}

  std::string_view name() const override { return family_name; }

  Result<void> initialize(const boost::json::value*, FacilityHost& host) override {
    m_system = &host.system;
    return {};
  }

  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant>) override {
    auto& reply = *request.reply;
    auto result = answer(command, request);
    if (result) {
      reply.resolve(*result);
    } else {
      reply.reject(result.error_text());
    }
  }

 private:
  Result<boost::json::value> answer(std::string_view command, const CommandRequest& request) {
    if (command == "new") return added(request, read_rgba_image(request, command));
    if (command == "from_bytes") {
      // The whole body may be the bytes (a Uint8Array passed as the
      // arguments), or an object with a `bytes` sequence.
      if (const auto* raw = std::get_if<Bytes>(&request.body))
        return added(request, m_system->decode_image(*raw));
      auto bytes = read_bytes(request, command, "bytes");
      if (!bytes) return bytes.error();
      return added(request, m_system->decode_image(*bytes));
    }
    if (command == "from_path") {
      const auto path = args::read_string(request, command, "path");
      if (!path) return path.error();
      return added(request, m_system->decode_image_file(std::filesystem::path(*path)));
    }
    if (command == "rgba" || command == "size") {
      const auto image = find_resource_as<Image>(*m_table, request, command, "rid", "an image");
      if (!image) return image.error();
      const auto& pixels = (*image)->pixels();
      if (command == "size")
        return boost::json::value{{"width", pixels.width}, {"height", pixels.height}};
      boost::json::array bytes;
      bytes.reserve(pixels.rgba.size());
      for (const auto byte : pixels.rgba) bytes.emplace_back(byte);
      return boost::json::value(std::move(bytes));
    }
    return make_error("Command plugin:" + std::string(family_name) + "|" + std::string(command) +
                      " not found");
  }

  // The new image's handle, or why there is none.
  Result<boost::json::value> added(const CommandRequest& request,
                                   Result<SystemServices::DecodedImage> decoded) {
    if (!decoded) return decoded.error();
    if (decoded->width == 0 || decoded->height == 0) return make_error("the image has no pixels");
    const auto rid =
        m_table->add(request.webview_label, std::make_shared<Image>(std::move(decoded).value()));
    return boost::json::value(rid);
  }

  std::shared_ptr<ResourceTable> m_table;
  SystemServices* m_system = nullptr;
};

}  // namespace

std::unique_ptr<Facility> make_image_family(std::shared_ptr<ResourceTable> table) {
  return std::make_unique<ImageFamily>(std::move(table));
}

}  // namespace kestor
