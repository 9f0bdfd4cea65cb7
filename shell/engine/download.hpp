// SPDX-License-Identifier: MIT
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/rate_limiter.hpp"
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

// While it downloads, a file is written beside the chosen one, in the same
// folder, and put in its place with one rename once it is complete; a file
// the user chose to replace is untouched until then, and stays as it was
// when the download is cancelled or fails. The temporary name is
// "<name>.kestor-<token>.part", `token` random for each download so that no
// one can put a file or a link at that name beforehand. The name is cut
// (on a character boundary) so that the whole, with the suffix an engine
// adds to its own partial file (".wkdownload", ".crdownload"), stays within
// the 255 bytes file systems allow in a name.
inline constexpr std::size_t max_file_name_bytes = 255;
inline constexpr std::size_t engine_partial_suffix_bytes = 16;
inline constexpr std::size_t download_token_bytes = 8;  // 16 hex digits
std::string temporary_download_name(std::string_view name, std::string_view token);
// A token for temporary_download_name: the bytes as lowercase hex digits.
std::string download_token(std::span<const std::uint8_t> bytes);

// Who asks for a download, as far as the engine tells.
struct DownloadRequest {
  enum class Frame { top, frame, unknown };
  // The origin of the document that asks ("https://other.example"; see
  // download_origin), empty when the engine does not tell.
  std::string asking_origin;
  Frame frame = Frame::unknown;
  // Whether a click or key press of the user led to it; nothing when the
  // engine does not tell.
  std::optional<bool> user_gesture;
};

// The origin a download's address or a document's address stands for:
// "scheme://host[:port]" in lower case without the scheme's default port;
// a `blob:` address stands for the origin that made it. Empty for an
// address with no host (`data:`, `about:`).
std::string download_origin(std::string_view url);

// The request as WebKitGTK lets it be told, by the Referer its engine sent
// with the request (empty: none): the top-level document when that is the
// shown document's address or origin, else a frame; no Referer (the page's
// referrer policy can drop it) leaves it unknown, except for the top-level
// document's own load (`top_load`). A `blob:` address is asked for by the
// origin that made it, which is a frame's when it is not the shown one's.
DownloadRequest download_request_by_referrer(std::string_view target, std::string_view referrer,
                                             std::string_view shown, bool top_load,
                                             std::optional<bool> user_gesture);

// The request as an engine that tells nothing of who asks (WebView2) lets it
// be told: by the shown document, unless the address is a `blob:` of
// another origin, which a frame of that origin made. Nothing is known of a
// gesture.
DownloadRequest download_request_by_address(std::string_view target, std::string_view shown);

// What a backend keeps of an address to match a download to the navigation
// that led to it: the address itself, or for a long one (a `data:` address
// can hold megabytes) its first max_download_key_bytes and its length.
inline constexpr std::size_t max_download_key_bytes = 4096;
std::string download_address_key(std::string_view url);

// What the shell does with a download a page asks for.
struct DownloadVerdict {
  bool allowed = false;
  // The save dialog's title: it names the site that asks when that is not
  // the panel's.
  std::string title;
  // When refused: the line for standard error (without "kestor: ").
  std::string refusal;
};
inline constexpr std::string_view download_dialog_title = "Save File";

// Every allowed download is asked for in the save dialog. A download that a
// frame (or a document that cannot be shown to be the top-level one) asks
// for without a click or key press is refused. `panel_url` is the panel's
// address.
DownloadVerdict decide_download(const DownloadRequest& request, std::string_view panel_url);

// The refusal lines of one window, one a second at most (a page can ask
// again and again); a line says how many were held back before it.
class DownloadRefusalLog {
 public:
  // The line to write (with "kestor: ") for `refusal` at `now`, or nothing.
  std::optional<std::string> line(std::string_view refusal, RateLimiter::Clock::time_point now);

 private:
  RateLimiter m_limiter{std::chrono::seconds(1)};
};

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
