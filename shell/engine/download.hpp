// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "shell/engine/notice.hpp"

// Downloads of a page: the name offered in the save dialog, the texts of
// the progress and done notices and the folder the dialog opens on. The
// backend runs the engine's download and its native widgets; what it shows
// and where it saves come from here.
namespace kestor {

class SystemServices;

// The longest name offered, in bytes of UTF-8: well under the 255 bytes
// most file systems allow, leaving room for a " (2)" the dialog may add.
inline constexpr std::size_t max_download_name_bytes = 200;
// Offered when the page's name has nothing usable left in it.
inline constexpr std::string_view fallback_download_name = "download";

// The file name the engine suggests, made safe to offer: only its last path
// component, without control characters or characters Windows forbids in
// names, without leading dots or spaces (no hidden files, no "..") and
// trailing dots or spaces, no reserved device name, at most
// max_download_name_bytes (cut on a character boundary, the extension kept).
std::string safe_download_name(std::string_view suggested);

// "1.5 MB", "312 kB", "17 bytes": decimal units, one decimal below 10.
std::string byte_count_text(std::uint64_t bytes);

// The progress line: "Downloading report.pdf: 1.2 MB of 3.4 MB", or
// "...: 1.2 MB" when the size is not known.
std::string download_progress_text(std::string_view name, std::uint64_t received,
                                   std::optional<std::uint64_t> total);
// The share done, from 0 to 1; nothing when the size is not known.
std::optional<double> download_fraction(std::uint64_t received, std::optional<std::uint64_t> total);

// What became of a download whose destination the user chose.
struct DownloadOutcome {
  // declined: the user closed the save dialog, and nothing was saved.
  enum class Kind { finished, failed, cancelled, declined };
  Kind kind = Kind::finished;
  std::filesystem::path file;  // the destination; the offered name when declined
  std::string reason;          // why it failed (the engine's text)
};

// The notice for an outcome: a finished download gets "Show in folder",
// which runs `reveal` and then `dismiss`; a failed one names the reason.
// Both have "Close", which runs `dismiss`. Nothing for a download the user
// cancelled: they know.
std::optional<Notice> download_notice(const DownloadOutcome& outcome, std::function<void()> reveal,
                                      std::function<void()> dismiss);
inline constexpr std::string_view download_notice_id = "download";
inline constexpr std::string_view show_in_folder_label = "Show in folder";
inline constexpr std::string_view close_notice_label = "Close";

// The folder the save dialog opened on last, kept in the web profile as one
// line of text (an absolute path). A file that is missing, malformed or not
// private reads as nothing, and the dialog opens on `fallback` (the user's
// download folder). UI thread only.
class DownloadFolder {
 public:
  static constexpr std::string_view file_name = "download-folder";

  // `store` is the file, or nothing when there is no profile (the folder is
  // then remembered for the run).
  DownloadFolder(std::optional<std::filesystem::path> store, std::filesystem::path fallback,
                 SystemServices& system);

  // The folder to offer: the last one used when it still exists.
  std::filesystem::path folder() const;
  // A download was saved to `file`: its folder is offered next time.
  void remember_file(const std::filesystem::path& file);

  // The stored text's folder: an absolute path on one line, else nothing.
  static std::optional<std::filesystem::path> parse(std::string_view text);

 private:
  std::optional<std::filesystem::path> m_store;
  std::filesystem::path m_fallback;
  SystemServices& m_system;
  std::optional<std::filesystem::path> m_last;
};

}  // namespace kestor
