// SPDX-License-Identifier: MIT
#include "shell/engine/download.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/memory_system.hpp"

namespace kestor {
namespace {

// Checks the steps of a download from the name offered to the notice at its end. Two builders turn
// an address, with or without a referrer, into a DownloadRequest, and decide_download turns that
// into a dialog title or a refusal. Most tests are tables of inputs and exact results, because the
// functions under test depend on their arguments alone. The refusal log and the remembered folder
// do keep state, so the order of calls matters in their tests. The folder test uses real
// directories but keeps the stored line in a MemorySystem.
TEST(SafeDownloadName, MakesTheSuggestedNameSafeToOffer) {
  const std::string long_stem(300, 'a');
  // 150 two-byte characters: a cut in the middle of one would split it.
  std::string accented;
  // Two bytes each, so 300 bytes in all.
  for (int i = 0; i < 150; ++i) accented += "\xc3\xa9";
  struct Case {
    // Both kinds of slash end a folder part, so only what follows the last one counts; "folder/"
    // leaves nothing and falls back to "download". Leading dots go, and so do dots and spaces at
    // the end.
    std::string suggested;
    // A reserved device name gets an underscore even with an extension, but "console.log" merely
    // begins like one and stays. When a name is too long the stem is cut and the last extension
    // kept: ".tar.gz" keeps ".gz", three bytes. An extension that is itself too long is not kept.
    // The accented name keeps 98 whole characters, 196 bytes, before ".txt".
    std::string offered;
  } const cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\evil.exe", "evil.exe"},
      {"folder/", "download"},
      {".bashrc", "bashrc"},
      {"...", "download"},
      {"", "download"},
      {"  spaced name .txt. ", "spaced name .txt"},
      {"line\nbreak\t\x7f.csv", "linebreak.csv"},
      {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
      {"CON.txt", "_CON.txt"},
      {"com1", "_com1"},
      {"console.log", "console.log"},
      {"\xc3\xa9t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"},
      {long_stem + ".tar.gz", std::string(max_download_name_bytes - 3, 'a') + ".gz"},
      {long_stem + "." + long_stem, std::string(max_download_name_bytes, 'a')},
      {accented + ".txt", accented.substr(0, 196) + ".txt"},
  };
  for (const auto& c : cases) {
    const auto offered = safe_download_name(c.suggested);
    EXPECT_EQ(offered, c.offered) << "suggested: " << c.suggested;
    // Checked for each row, so that characters added or replaced cannot push a name over the limit
    // either.
    EXPECT_LE(offered.size(), max_download_name_bytes);
  }
}

TEST(TemporaryDownloadName, StaysBesideTheFileWithinTheLongestName) {
  const std::string token = "0123456789abcdef";
  EXPECT_EQ(temporary_download_name("report.pdf", token),
            "report.pdf.kestor-0123456789abcdef.part");
  // A name of the longest kind still leaves room for the engine's own suffix,
  // and is never cut inside a character.
  std::string accented;
  for (int i = 0; i < 127; ++i) accented += "\xc3\xa9";  // 254 bytes
  // The marker, token and ending add 8 + 16 + 5 = 29 bytes, so both names have to be shortened at
  // their end to fit.
  for (const auto& name : {std::string(255, 'a'), accented}) {
    const auto temporary = temporary_download_name(name, token);
    // The engine appends its own suffix to this name while it writes, so the sum has to fit, not
    // the temporary name alone.
    EXPECT_LE(temporary.size() + engine_partial_suffix_bytes, max_file_name_bytes);
    EXPECT_TRUE(temporary.ends_with(".kestor-0123456789abcdef.part"));
    // Neither name contains ".kestor-", so the first match is where the added part begins.
    const auto kept = temporary.substr(0, temporary.find(".kestor-"));
    EXPECT_TRUE(name.starts_with(kept));
    // Looks at the first byte that was dropped. UTF-8 continuation bytes have 10 as their top two
    // bits, so a match with 0x80 would mean that the character before the cut lost its second
    // byte.
    EXPECT_NE(static_cast<unsigned char>(name[kept.size()]) & 0xc0, 0x80)
        << "cut inside a character";
  }
  // Each byte becomes two lower-case hex digits, with leading zeros kept: four bytes give eight
  // characters.
  const std::uint8_t bytes[] = {0x00, 0x1f, 0xa0, 0xff};
  EXPECT_EQ(download_token(bytes), "001fa0ff");
}

// Scheme and host are compared in lower case and a scheme's default port is dropped, so 443
// disappears from https while 8443 stays. A blob address takes the origin of the address inside
// it. Addresses without a host give an empty string.
TEST(DownloadOrigin, IsTheSchemeHostAndPortOfTheAddressOrOfTheBlobsMaker) {
  struct Case {
    const char* url;
    const char* origin;
  } const cases[] = {
      {"https://Panel.Example/panel?x#y", "https://panel.example"},
      {"https://panel.example:443/a", "https://panel.example"},
      {"https://panel.example:8443/a", "https://panel.example:8443"},
      {"http://panel.example:80/", "http://panel.example"},
      {"blob:https://other.example/5f1c-22", "https://other.example"},
      {"BLOB:https://other.example:444/5f1c", "https://other.example:444"},
      {"data:text/plain,hello", ""},
      {"about:blank", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(download_origin(c.url), c.origin) << c.url;
}

TEST(DownloadAddressKey, KeepsALongAddressAsItsLeadAndLength) {
  EXPECT_EQ(download_address_key("https://panel.example/a.bin"), "https://panel.example/a.bin");
  // The lead "data:application/octet-stream," is 30 bytes, so the whole address is 3,000,030 bytes
  // long.
  const std::string long_data = "data:application/octet-stream," + std::string(3'000'000, 'x');
  const auto key = download_address_key(long_data);
  // The kept lead, one newline and the seven digits of the length.
  EXPECT_EQ(key.size(), max_download_key_bytes + 1 + 7);
  EXPECT_TRUE(key.ends_with("\n3000030"));
  // The extra byte lies far behind the kept lead; only the length, now 3000031, tells the two keys
  // apart.
  EXPECT_NE(key, download_address_key(long_data + "y"));
}

// Who asks, told by the Referer as WebKitGTK sends it.
TEST(DownloadRequestByReferrer, TellsTheTopDocumentFromAFrame) {
  using Frame = DownloadRequest::Frame;
  // The address of the top document. A referrer equal to it, or equal to its bare origin when the
  // target is on another site, means that the top document asked.
  const std::string shown = "https://panel.example/panel";
  struct Case {
    const char* target;
    const char* referrer;
    // Set when the load is the top document's own. It matters in the row where the referrer is
    // empty: the target's origin is then taken as the asking one.
    bool top_load;
    Frame frame;
    const char* origin;
  } const cases[] = {
      // The top document: its own address, or its origin for another site.
      {"https://panel.example/a.bin", "https://panel.example/panel", false, Frame::top,
       "https://panel.example"},
      {"https://files.example/a.bin", "https://panel.example/", false, Frame::top,
       "https://panel.example"},
      // A frame: of its own site, of another.
      {"https://panel.example/a.bin", "https://panel.example/frame.html", false, Frame::frame,
       "https://panel.example"},
      {"https://panel.example/a.bin", "https://other.example/", false, Frame::frame,
       "https://other.example"},
      // No Referer: the top document's own load, else nobody knows.
      {"https://panel.example/a.bin", "", true, Frame::top, "https://panel.example"},
      {"data:application/octet-stream,x", "", false, Frame::unknown, ""},
      // A blob is asked for by its maker, whatever the Referer says.
      {"blob:https://other.example/1", "https://panel.example/panel", false, Frame::frame,
       "https://other.example"},
      {"blob:https://other.example/1", "", false, Frame::frame, "https://other.example"},
      {"blob:https://panel.example/1", "https://panel.example/panel", false, Frame::top,
       "https://panel.example"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + " referred by " + c.referrer);
    const auto request =
        download_request_by_referrer(c.target, c.referrer, shown, c.top_load, true);
    EXPECT_EQ(request.frame, c.frame);
    EXPECT_EQ(request.asking_origin, c.origin);
    // The gesture is passed through from the last argument and does not depend on who asked.
    EXPECT_EQ(request.user_gesture, std::optional<bool>(true));
  }
}

// Who asks, as far as an address tells (WebView2 tells nothing more).
TEST(DownloadRequestByAddress, NamesTheMakerOfABlobOfAnotherSite) {
  using Frame = DownloadRequest::Frame;
  const std::string shown = "https://panel.example/panel";
  // Only a blob made by another origin shows that a frame asked. Any other target leaves the frame
  // unknown and is put down to the origin of the shown page.
  struct Case {
    const char* target;
    Frame frame;
    const char* origin;
  } const cases[] = {
      {"https://files.example/a.bin", Frame::unknown, "https://panel.example"},
      {"data:application/octet-stream,x", Frame::unknown, "https://panel.example"},
      {"blob:https://panel.example/1", Frame::unknown, "https://panel.example"},
      {"blob:https://other.example/1", Frame::frame, "https://other.example"},
  };
  for (const auto& c : cases) {
    const auto request = download_request_by_address(c.target, shown);
    EXPECT_EQ(request.frame, c.frame) << c.target;
    EXPECT_EQ(request.asking_origin, c.origin) << c.target;
    // Left empty rather than false: decide_download refuses an unknown frame when the gesture is
    // false, and these downloads have to stay allowed.
    EXPECT_EQ(request.user_gesture, std::nullopt) << c.target;
    const auto verdict = decide_download(request, shown);
    EXPECT_TRUE(verdict.allowed) << c.target;
  }
  EXPECT_EQ(
      decide_download(download_request_by_address("blob:https://other.example/1", shown), shown)
          .title,
      "Save File (asked by other.example)");
}

TEST(DecideDownload, RefusesAFramesDownloadWithoutAGestureAndNamesAnotherSite) {
  using Frame = DownloadRequest::Frame;
  const std::string panel = "https://panel.example/panel";
  const std::string plain(download_dialog_title);
  struct Case {
    Frame frame;
    // An empty origin cannot be named, so the title says that the page does not tell its site.
    const char* origin;
    // Three states: true, false, and empty when the engine does not tell. Only false leads to a
    // refusal, and only when the frame is not the top one.
    std::optional<bool> gesture;
    // What is added to the plain dialog title. It stays empty when the asking origin is the
    // panel's own; an https origin is named by host alone, while the http one keeps its scheme and
    // port.
    const char* title;  // null: refused
  } const cases[] = {
      // The top document may download without a click (an export it made).
      {Frame::top, "https://panel.example", false, ""},
      {Frame::top, "https://panel.example", true, ""},
      // A frame, or a document not known to be the top one, needs the user.
      {Frame::frame, "https://panel.example", false, nullptr},
      {Frame::frame, "https://other.example", false, nullptr},
      {Frame::unknown, "", false, nullptr},
      {Frame::frame, "https://panel.example", true, ""},
      {Frame::frame, "https://other.example", true, " (asked by other.example)"},
      {Frame::frame, "http://other.example:8080", true, " (asked by http://other.example:8080)"},
      {Frame::unknown, "", true, " (asked by a page that does not say its site)"},
      // The engine does not tell about the user (WebView2's links with `download`).
      {Frame::unknown, "", std::nullopt, " (asked by a page that does not say its site)"},
      {Frame::unknown, "https://other.example", std::nullopt, " (asked by other.example)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origin) + " frame " + std::to_string(static_cast<int>(c.frame)));
    // The request takes the origin first and the frame second, the reverse of the order in the
    // rows.
    const auto verdict = decide_download({c.origin, c.frame, c.gesture}, panel);
    EXPECT_EQ(verdict.allowed, c.title != nullptr);
    if (c.title != nullptr) {
      EXPECT_EQ(verdict.title, plain + c.title);
    } else {
      // Only the end is compared, since the start names the asking frame and differs between rows.
      EXPECT_TRUE(verdict.refusal.ends_with("without a click or key press")) << verdict.refusal;
    }
  }
  EXPECT_EQ(decide_download({"https://other.example", Frame::frame, false}, panel).refusal,
            "refused a download asked for by a frame of https://other.example without a click or "
            "key press");
}

TEST(DownloadRefusalLog, WritesOneLineASecondAndCountsTheRest) {
  DownloadRefusalLog log;
  const auto start = RateLimiter::Clock::time_point{} + std::chrono::hours(1);
  EXPECT_EQ(log.line("refused x", start), "kestor: refused x");
  // Too soon after the first line, so this one and the next are held back and only counted.
  EXPECT_EQ(log.line("refused x", start + std::chrono::milliseconds(10)), std::nullopt);
  EXPECT_EQ(log.line("refused x", start + std::chrono::milliseconds(20)), std::nullopt);
  // Two seconds on, a line may be written again, and it carries the count of the two held back.
  EXPECT_EQ(log.line("refused y", start + std::chrono::seconds(2)),
            "kestor: refused y; 2 more were refused before it without a line");
}

TEST(DownloadTexts, SayTheBytesReceivedOfTheTotal) {
  struct Case {
    std::uint64_t received;
    // Empty and zero both mean that the total is unknown: the text then leaves out "of" and there
    // is no fraction.
    std::optional<std::uint64_t> total;
    // Units go up in thousands. Scaled values below ten show one decimal and larger ones none:
    // 9,949 gives 9.9 kB and 12,345,678 gives 12 MB. 999,999 would round to 1000 kB, so it moves
    // up to 1.0 MB.
    std::string text;
    // Received divided by total, as in 1,260,000 / 4,000,000 = 0.315, and held at 1.0 when more
    // arrives than was announced, as with 7 of 5.
    std::optional<double> fraction;
  } const cases[] = {
      {0, 1000, "Downloading a.bin: 0 bytes of 1.0 kB", 0.0},
      {1, std::nullopt, "Downloading a.bin: 1 byte", std::nullopt},
      {999, 0, "Downloading a.bin: 999 bytes", std::nullopt},
      {999'499, std::nullopt, "Downloading a.bin: 999 kB", std::nullopt},
      {9'949, std::nullopt, "Downloading a.bin: 9.9 kB", std::nullopt},
      {1'260'000, 4'000'000, "Downloading a.bin: 1.3 MB of 4.0 MB", 0.315},
      {12'345'678, 12'345'678, "Downloading a.bin: 12 MB of 12 MB", 1.0},
      {999'999, 2'000'000'000'000, "Downloading a.bin: 1.0 MB of 2.0 TB", 999'999 / 2e12},
      {7, 5, "Downloading a.bin: 7 bytes of 5 bytes", 1.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_progress_text("a.bin", c.received, c.total), c.text);
    EXPECT_EQ(download_fraction(c.received, c.total), c.fraction) << c.text;
  }
}

TEST(DownloadNotice, OffersShowInFolderWhenDoneAndNamesAFailure) {
  // Both callbacks append to this string, so it records which ran and in what order.
  std::string ran;
  const auto reveal = [&] { ran += "reveal "; };
  const auto dismiss = [&] { ran += "dismiss "; };
  const auto done = download_notice(
      {DownloadOutcome::Kind::finished, "/home/u/Downloads/a.pdf", ""}, reveal, dismiss);
  // Has to stop the test on failure, because the optional is dereferenced right below.
  ASSERT_TRUE(done);
  EXPECT_EQ(done->id, download_notice_id);
  EXPECT_EQ(done->kind, NoticeKind::info);
  EXPECT_EQ(done->text, "Downloaded a.pdf to /home/u/Downloads.");
  ASSERT_EQ(done->actions.size(), 2u);
  EXPECT_EQ(done->actions[0].label, "Show in folder");
  EXPECT_EQ(done->actions[1].label, "Close");
  // Showing the folder also dismisses the notice, after the reveal.
  done->actions[0].on_activate();
  EXPECT_EQ(ran, "reveal dismiss ");
  done->actions[1].on_activate();
  EXPECT_EQ(ran, "reveal dismiss dismiss ");

  const auto failed = download_notice(
      {DownloadOutcome::Kind::failed, "/tmp/a.pdf", "Connection reset"}, reveal, dismiss);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->kind, NoticeKind::error);
  EXPECT_EQ(failed->text, "The download of a.pdf failed: Connection reset.");
  // A failed download has no folder to show, so closing is the only action.
  ASSERT_EQ(failed->actions.size(), 1u);
  EXPECT_EQ(failed->actions[0].label, "Close");

  // The user ended these downloads, so there is nothing to tell and no notice is made.
  for (const auto kind : {DownloadOutcome::Kind::cancelled, DownloadOutcome::Kind::declined})
    EXPECT_FALSE(download_notice({kind, "/tmp/a.pdf", ""}, reveal, dismiss));
}

TEST(DownloadFolder, ReadsOnlyOneAbsoluteFolderLine) {
  // Absolute on every platform.
  const auto folder = std::filesystem::temp_directory_path() / "with space";
  const auto line = folder.string();
  struct Case {
    // A valid text is one absolute path closed by a newline. A missing newline, as a write cut
    // short would leave, makes it invalid, and so does a second line. The row with the zero byte
    // gives its length, 3, because a plain literal would end at that byte.
    std::string text;
    std::optional<std::filesystem::path> folder;
  } const cases[] = {
      {line + "\n", folder},
      {line, std::nullopt},
      {"relative/x\n", std::nullopt},
      {"\n", std::nullopt},
      {line + "\n" + line + "\n", std::nullopt},
      {line + std::string("\0b\n", 3), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DownloadFolder::parse(c.text), c.folder) << c.text;
}

TEST(DownloadFolder, OffersTheLastFolderUsedAcrossRuns) {
  // The seed in the name sets the directory apart from those of runs with another seed.
  const auto base = std::filesystem::temp_directory_path() /
                    ("kestor-download-folder-" +
                     std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The folder has to exist on disk, because one that is gone is not offered.
  std::filesystem::create_directories(base / "chosen");
  const auto store = base / "download-folder";
  testing::MemorySystem system;

  DownloadFolder first(store, base / "fallback", system);
  // Nothing is stored yet, so the fallback is offered.
  EXPECT_EQ(first.folder(), base / "fallback");
  // Takes the path of the saved file and keeps its parent folder.
  first.remember_file(base / "chosen" / "a.pdf");
  EXPECT_EQ(first.folder(), base / "chosen");
  EXPECT_EQ(system.files[store], (base / "chosen").string() + "\n");
  first.remember_file(base / "chosen" / "b.pdf");
  EXPECT_EQ(system.writes, 1) << "the same folder is not written again";

  // A second object over the same store stands for the next run; it can know the folder only from
  // the stored line.
  DownloadFolder next(store, base / "fallback", system);
  EXPECT_EQ(next.folder(), base / "chosen");

  // A folder that is gone, or a store that cannot be trusted, offers the fallback.
  std::filesystem::remove_all(base / "chosen");
  // The store still names the chosen folder, so its absence from disk alone brings the fallback.
  EXPECT_EQ(DownloadFolder(store, base / "fallback", system).folder(), base / "fallback");
  // Put back so that the next fallback can come only from the unreadable store.
  std::filesystem::create_directories(base / "chosen");
  system.unreadable = store;
  EXPECT_EQ(DownloadFolder(store, base / "fallback", system).folder(), base / "fallback");
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace kestor
