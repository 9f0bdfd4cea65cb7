// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "shell/engine/system.hpp"

namespace kestor::testing {

// System services whose private files live in memory; a file can be made
// unreadable (as one open to others is). Nothing else is asked of it.
class MemorySystem final : public SystemServices {
 public:
  // Tests fill and inspect this map directly. Paths are compared as written, so "a/./b" and "a/b"
  // are two files.
  std::map<std::filesystem::path, std::string> files;
  std::optional<std::filesystem::path> unreadable;
  // Counts a write even when it stores the text that was already there.
  int writes = 0;

  Result<void> open_url(std::string_view) override { return make_error("unused"); }
  Result<void> show_items(const std::filesystem::path&,
                          const std::vector<std::filesystem::path>&) override {
    return make_error("unused");
  }
  std::optional<std::filesystem::path> local_data_dir() const override { return std::nullopt; }
  std::vector<std::string> ui_languages() const override { return {}; }
  Result<DecodedImage> decode_image(std::span<const std::uint8_t>) const override {
    return make_error("unused");
  }
  Result<DecodedImage> decode_image_file(const std::filesystem::path&) const override {
    return make_error("unused");
  }
  Result<void> random_bytes(std::span<std::uint8_t>) const override { return make_error("unused"); }
  Result<std::optional<std::string>> read_private_file(
      const std::filesystem::path& path) const override {
    // Checked before the lookup, so the path fails whether or not the map holds it. An unset
    // `unreadable` equals no path.
    if (unreadable == path) return make_error("the file is open to others");
    const auto it = files.find(path);
    // A missing file is a success with an empty optional, which keeps it apart from a file whose
    // text is empty.
    if (it == files.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Result<void> write_private_file(const std::filesystem::path& path,
                                  std::string_view text) const override {
    // The interface makes writing const, so the cast is needed to change the map and the counter.
    // It requires that the object itself was not declared const.
    auto& self = const_cast<MemorySystem&>(*this);
    self.files[path] = std::string(text);
    ++self.writes;
    return {};
  }
};

}  // namespace kestor::testing
