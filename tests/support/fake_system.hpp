// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/engine/system.hpp"

namespace kestor::testing_support {

// The system services of every unit test: records what was asked of the
// desktop, and on which thread, and fails when told to; has no folders,
// languages or randomness; decodes only its own image format: "IMG", the
// width, the height and width * height * 4 bytes of RGBA.
class FakeSystem final : public SystemServices {
 public:
  struct Shown {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> items;
    bool operator==(const Shown&) const = default;
  };

  Result<void> open_url(std::string_view url) override {
    std::lock_guard lock(m_mutex);
    m_threads.push_back(std::this_thread::get_id());
    m_opened.emplace_back(url);
    if (open_failure) return make_error(*open_failure);
    return {};
  }
  Result<void> show_items(const std::filesystem::path& folder,
                          const std::vector<std::filesystem::path>& items) override {
    std::lock_guard lock(m_mutex);
    m_threads.push_back(std::this_thread::get_id());
    m_shown.push_back({folder, items});
    if (show_failure && m_shown.size() == 2) return make_error(*show_failure);
    return {};
  }
  std::optional<std::filesystem::path> local_data_dir() const override { return std::nullopt; }
  std::vector<std::string> ui_languages() const override { return {}; }
  Result<void> random_bytes(std::span<std::uint8_t>) const override { return {}; }

  Result<DecodedImage> decode_image(std::span<const std::uint8_t> bytes) const override {
    if (bytes.size() < 5 || bytes[0] != 'I' || bytes[1] != 'M' || bytes[2] != 'G')
      return make_error("invalid image data: unknown format");
    DecodedImage image{
        .rgba = {bytes.begin() + 5, bytes.end()}, .width = bytes[3], .height = bytes[4]};
    if (image.rgba.size() != std::size_t{image.width} * image.height * 4)
      return make_error("invalid image data: truncated");
    return image;
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path& path) const override {
    return make_error("cannot read image " + path.string() + ": no such file");
  }

  std::vector<std::string> opened() {
    std::lock_guard lock(m_mutex);
    return m_opened;
  }
  std::vector<Shown> shown() {
    std::lock_guard lock(m_mutex);
    return m_shown;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(m_mutex);
    return m_threads;
  }

  std::optional<std::string> open_failure;
  std::optional<std::string> show_failure;  // for the second show_items call

 private:
  std::mutex m_mutex;
  std::vector<std::string> m_opened;
  std::vector<Shown> m_shown;
  std::vector<std::thread::id> m_threads;
};

}  // namespace kestor::testing_support
