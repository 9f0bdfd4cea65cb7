// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/engine/system.hpp"

#include "shell/engine/page_input.hpp"

namespace kestor {

// The page's zoom: the levels a browser steps through, and the one level a
// profile remembers across starts, in a small file of the profile folder.
// A window keeps its level in this class; the backend applies it.
class PageZoom {
 public:
  // How the store is read and replaced: the platform's private files
  // (SystemServices::read_private_file and write_private_file), so a FIFO,
  // a link or another user's file in its place is refused, not used.
  struct Files {
    std::function<Result<std::optional<std::string>>(const std::filesystem::path&)> read;
    std::function<Result<void>(const std::filesystem::path&, std::string_view)> write;
  };
  // The private files of `system`, which outlives the zoom.
  static Files files_of(const SystemServices& system) {
    return {[&system](const std::filesystem::path& path) { return system.read_private_file(path); },
            [&system](const std::filesystem::path& path, std::string_view text) {
              return system.write_private_file(path, text);
            }};
  }

  // From 30% to 300%: below, the panel's text is unreadable; above, a
  // 1280-pixel-wide window shows too little of it to work with.
  static constexpr std::array<double, 14> levels{0.3, 0.5,  0.67, 0.75, 0.8, 0.9, 1.0,
                                                 1.1, 1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
  static constexpr double minimum = levels.front();
  static constexpr double maximum = levels.back();
  // The file in the profile folder.
  static constexpr const char* file_name = "zoom-level";

  // The level `action` leads to from `current`: the next level up or down
  // (from a level between two, the nearer one in that direction), kept
  // within the range; 1 for zoom_reset; `current` for any other action.
  static double step(double current, PageAction action);

  // `store` is the profile's file, or nothing for a window without a
  // profile folder: then nothing is read or kept. A store that cannot be
  // read (see Files) is ignored with a line on standard error.
  PageZoom(std::optional<std::filesystem::path> store, Files files);

  double level() const { return m_level; }
  // Applies `action` and keeps the new level in the store; returns the new
  // level. A level the store cannot keep stays for this run (a line on
  // standard error).
  double apply(PageAction action);
  // The engine zoomed to `factor` by itself (its own keys or wheel, which
  // step through levels of its own): the level is `factor` when it is one
  // of ours, else the next of ours from the current level in the direction
  // the engine went, within the range. Kept like apply(); returns the level,
  // which the backend gives the engine back when it differs from `factor`.
  // A factor that is not a positive number changes nothing.
  double follow(double factor);

 private:
  void keep(double level);

  std::optional<std::filesystem::path> m_store;
  Files m_files;
  double m_level = 1.0;
};

}  // namespace kestor
