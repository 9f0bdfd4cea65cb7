// SPDX-License-Identifier: MIT
// The POSIX private files and folders (shell/platform/posix/private_file.cpp)
// against what a hostile set-up plants in a profile folder.
#include "shell/platform/posix/private_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kestor::posix {
namespace {

namespace fs = std::filesystem;

// Runs the private file functions on real files in a folder made anew for each test. The fixture
// sets up a profile folder and, beside it, an outside folder with a target file; plant() then puts
// a link, a FIFO or another wrong thing where a private file belongs. The tests compare results,
// error texts, modes and contents, and look at the outside folder again to see that no link was
// followed. Kinds that only root can make are left out for other users.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  // lstat looks at a link itself, so a link left in place shows its own type and fails a
  // comparison with S_IFREG | 0600.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & (S_IFMT | 07777);
}

// A file that cannot be opened gives empty text, not an error.
std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& path, const std::string& text, mode_t mode = 0600) {
  // The stream is a temporary that is closed at the end of this statement, so the text is on file
  // before the mode changes. The mode is set afterwards because the umask would cut one given at
  // creation.
  std::ofstream(path, std::ios::binary) << text;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class PrivateFile : public ::testing::Test {
 protected:
  PrivateFile() {
    // Clears what an earlier process with the same number may have left behind.
    fs::remove_all(m_root);
    fs::create_directories(m_profile);
    fs::create_directories(m_outside);
    ::chmod(m_profile.c_str(), 0700);
    // What a planted link points at: a file of the user's that must stay as
    // it is, outside the profile.
    put(m_target, "outside\n");
  }
  ~PrivateFile() override { fs::remove_all(m_root); }

  // Puts `thing` at `path`; false when this user cannot (a device needs root).
  bool plant(const std::string& thing, const fs::path& path) {
    if (thing == "link") fs::create_symlink(m_target, path);
    // Its target does not exist, so a create that followed the link would leave a new file outside
    // the profile.
    if (thing == "dangling link") fs::create_symlink(m_outside / "nothing", path);
    if (thing == "FIFO") {
      EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    if (thing == "folder") fs::create_directory(path);
    if (thing == "device") {
      // False tells the caller to skip this kind, so the test still passes for an ordinary user.
      if (::geteuid() != 0) return false;
      EXPECT_EQ(::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);  // /dev/null's
    }
    if (thing == "socket") {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      // Zeroed because copy() below adds no terminator; the name then ends at the first untouched
      // byte.
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const auto name = path.string();
      if (name.size() >= sizeof address.sun_path) return false;
      name.copy(address.sun_path, name.size());
      // Binding is what creates the socket's file, and closing the descriptor leaves it there.
      EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      ::close(fd);
    }
    if (thing == "huge file") {
      put(path, "");
      // One byte over 1 MiB, made by stretching an empty file instead of writing that much.
      fs::resize_file(path, (1 << 20) + 1);
    }
    if (thing == "file open to others") put(path, "1.5\n", 0644);
    if (thing == "another user's file") {
      if (::geteuid() != 0) return false;
      put(path, "1.5\n");
      EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
    // A name that matches nothing above also ends here, so the rows must spell the kinds exactly
    // as they are spelt here.
    return true;
  }

  // Everything in the profile folder but `keep`.
  std::vector<std::string> others_in_profile(const std::vector<std::string>& keep) const {
    // The order is whatever the folder gives; callers compare the list with an empty one, and a
    // leftover temporary file shows up by name.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_profile)) {
      const auto name = entry.path().filename().string();
      if (std::find(keep.begin(), keep.end(), name) == keep.end()) names.push_back(name);
    }
    return names;
  }

  // The process number and test name keep tests that run at the same time apart. The paths below
  // are built from this one, so it has to stay declared first.
  fs::path m_root =
      fs::temp_directory_path() / ("kestor-private-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path m_profile = m_root / "profile";
  fs::path m_outside = m_root / "outside";
  fs::path m_target = m_outside / "target";
  // Only a path: the fixture does not create the file, so each test starts with it missing.
  fs::path m_file = m_profile / "zoom-level";
};

TEST_F(PrivateFile, ReadsOnlyARegularFileOfTheUsersAloneAndRefusesWhatIsPlantedInstead) {
  struct Case {
    std::string planted;
    std::string fault;  // in the error, after the file's name
  };
  const Case cases[] = {
      {"link", " is a link, not a regular file"},
      {"dangling link", " is a link, not a regular file"},
      {"FIFO", " is a FIFO, not a regular file"},
      {"device", " is a device, not a regular file"},
      {"socket", " is a socket, not a regular file"},
      {"folder", " is a folder, not a regular file"},
      {"huge file", " is too large"},
      {"file open to others", " is open to other users (mode 644)"},
      {"another user's file", " belongs to user 65534, not to this user"},
  };
  for (const auto& c : cases) {
    if (!plant(c.planted, m_file)) continue;
    // A FIFO with no writer would block an open without O_NONBLOCK, and a
    // read of one forever: this returns at once.
    const auto read = read_private_file(m_file);
    ASSERT_FALSE(read) << c.planted;
    // The whole text is compared, so a refusal for the wrong reason fails too.
    EXPECT_EQ(read.error_text(), m_file.string() + c.fault) << c.planted;
    // Removes a folder as well as a file, and a link without its target, which frees the place for
    // the next row.
    fs::remove_all(m_file);
  }
  EXPECT_EQ(text_of(m_target), "outside\n");

  // A missing file is a success that holds no text, unlike the failures above.
  EXPECT_EQ(read_private_file(m_file).value(), std::nullopt);  // missing: nothing kept yet
  EXPECT_EQ(read_private_file(m_profile / "no-folder" / "file").value(), std::nullopt);
  put(m_file, "1.5\n");
  EXPECT_EQ(read_private_file(m_file).value(), std::optional<std::string>("1.5\n"));

  // Its folder is not reached through a link either.
  const auto linked = m_root / "linked-profile";
  // The target is a regular file of this user with mode 0600, so the link in its path is the only
  // thing left to refuse; the error names the folder, not the file.
  fs::create_directory_symlink(m_outside, linked);
  const auto through = read_private_file(linked / "target");
  ASSERT_FALSE(through);
  EXPECT_EQ(through.error_text(), linked.string() + " is a link, not a folder");
}

TEST_F(PrivateFile, ReplacesTheFileWholeAndLeavesAnythingPlantedBesideItAlone) {
  // A link under the old fixed temporary name, and at the file's own place.
  fs::create_symlink(m_target, m_profile / "zoom-level.new");
  // The empty name stands for nothing planted, the plain first write.
  for (const std::string planted : {"link", "FIFO", "device", "file open to others", ""}) {
    if (!planted.empty() && !plant(planted, m_file)) continue;
    ASSERT_TRUE(write_private_file(m_file, "1.25\n")) << planted;
    // The thing in its place is replaced, never written through.
    EXPECT_EQ(mode_of(m_file), S_IFREG | 0600) << planted;
    EXPECT_EQ(text_of(m_file), "1.25\n") << planted;
    // Any other name here would be a temporary file that the write left behind.
    EXPECT_EQ(others_in_profile({"zoom-level", "zoom-level.new"}), std::vector<std::string>{})
        << planted;
    fs::remove(m_file);
  }
  // Still a link, so the write neither used nor cleared that name for its own temporary file.
  EXPECT_TRUE(fs::is_symlink(m_profile / "zoom-level.new"));
  EXPECT_EQ(text_of(m_target), "outside\n");

  // A folder in its place stays, and so does nothing of the attempt.
  fs::create_directory(m_file);
  const auto blocked = write_private_file(m_file, "1.25\n");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error_text(), "cannot replace " + m_file.string() + ": it is a folder");
  // The failed write must clean up after itself just as a successful one does.
  EXPECT_EQ(others_in_profile({"zoom-level", "zoom-level.new"}), std::vector<std::string>{});

  // A folder reached through a link is not written in.
  const auto linked = m_root / "linked-profile";
  fs::create_directory_symlink(m_outside, linked);
  EXPECT_FALSE(write_private_file(linked / "zoom-level", "2\n"));
  // The one entry is the target made by the fixture; a write through the link would have added a
  // second.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_outside), {}), 1);
}

TEST_F(PrivateFile, WritesWithMode0600WhateverTheUmaskInAFolderMadePrivate) {
  const auto nested = m_root / "fresh" / "profile";
  // With a mask of 0 nothing is taken off the modes asked for, so 0600 and 0700 can only come from
  // the code under test. The mask belongs to the whole process and is put back before the first
  // assertion that could leave the test.
  const auto old_mask = ::umask(0);
  const auto written = write_private_file(nested / "trusted-certificates", "x\n");
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error_text();
  EXPECT_EQ(mode_of(nested / "trusted-certificates"), S_IFREG | 0600);
  EXPECT_EQ(mode_of(nested), S_IFDIR | 0700);
  EXPECT_EQ(mode_of(m_root / "fresh"), S_IFDIR | 0700);

  ::chmod(m_profile.c_str(), 0755);
  // Writing also tightens a folder that exists already, here from 755 to 700.
  ASSERT_TRUE(write_private_file(m_file, "1\n"));
  EXPECT_EQ(mode_of(m_profile), S_IFDIR | 0700);
}

TEST_F(PrivateFile, FolderIsMadeTheUsersAloneOrRefused) {
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> set_up;
    // Empty both for a folder just made and for one already private: there was nothing to change.
    std::optional<std::string> changed;  // what make_private_folder says it did
    std::string fault;                   // empty: made private
  };
  // Mode 500 is closed to others but lacks the owner's write bit, so it is mended to 700 as well
  // and reported in other words.
  const std::vector<Case> cases = {
      {"missing, with its parent", [](const fs::path&) {}, std::nullopt, ""},
      {"open to others",
       [](const fs::path& f) { fs::create_directories(f), ::chmod(f.c_str(), 0755); },
       "was open to other users (mode 755)", ""},
      {"writable by all",
       [](const fs::path& f) { fs::create_directories(f), ::chmod(f.c_str(), 0777); },
       "was open to other users (mode 777)", ""},
      {"not the user's to write",
       [](const fs::path& f) { fs::create_directories(f), ::chmod(f.c_str(), 0500); },
       "had mode 500", ""},
      {"already private",
       [](const fs::path& f) { fs::create_directories(f), ::chmod(f.c_str(), 0700); }, std::nullopt,
       ""},
      {"a link to a folder",
       [this](const fs::path& f) {
         // The link itself can only be made once its parent folder exists.
         fs::create_directories(f.parent_path());
         fs::create_directory_symlink(m_outside, f);
       },
       std::nullopt, " is a link, not a folder"},
      {"a file", [](const fs::path& f) { fs::create_directories(f.parent_path()), put(f, "x"); },
       std::nullopt, " is a regular file, not a folder"},
  };
  ::chmod(m_outside.c_str(), 0755);
  for (const auto& c : cases) {
    const auto folder = m_root / "data" / "com.kestor.webapp";
    c.set_up(folder);
    const auto made = make_private_folder(folder);
    if (c.fault.empty()) {
      ASSERT_TRUE(made) << c.what << ": " << made.error_text();
      EXPECT_EQ(*made, c.changed) << c.what;
      EXPECT_EQ(mode_of(folder), S_IFDIR | 0700) << c.what;
    } else {
      ASSERT_FALSE(made) << c.what;
      EXPECT_EQ(made.error_text(), folder.string() + c.fault) << c.what;
    }
    // Takes the parent away too, so each row starts with neither folder there.
    fs::remove_all(m_root / "data");
  }
  EXPECT_EQ(mode_of(m_outside), S_IFDIR | 0755);  // not tightened through the link

  if (::geteuid() == 0) {
    const auto foreign = m_root / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    const auto made = make_private_folder(foreign);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error_text(), foreign.string() + " belongs to user 65534, not to this user");
  }
}

TEST_F(PrivateFile, EnginesFileIsCreatedPrivateOrTightenedButNeverOpenedThroughWhatIsPlanted) {
  const auto cookies = m_profile / "cookies.sqlite";
  auto made = make_private_engine_file(cookies);
  ASSERT_TRUE(made) << made.error_text();
  // Creating the file is not reported as a change; only a mode that had to be tightened is.
  EXPECT_EQ(*made, std::nullopt);
  EXPECT_EQ(mode_of(cookies), S_IFREG | 0600);
  EXPECT_EQ(fs::file_size(cookies), 0u);

  // read_private_file refuses a file with this mode, while this function tightens it and must keep
  // its contents.
  put(cookies, "SQLite format 3", 0644);
  made = make_private_engine_file(cookies);
  ASSERT_TRUE(made) << made.error_text();
  EXPECT_EQ(*made, std::optional<std::string>("was open to other users (mode 644)"));
  EXPECT_EQ(mode_of(cookies), S_IFREG | 0600);
  EXPECT_EQ(text_of(cookies), "SQLite format 3");
  fs::remove(cookies);

  ::chmod(m_target.c_str(), 0644);
  for (const std::string planted : {"link", "FIFO", "device", "folder", "another user's file"}) {
    if (!plant(planted, cookies)) continue;
    EXPECT_FALSE(make_private_engine_file(cookies)) << planted;
    fs::remove_all(cookies);
  }
  // The target was opened to 644 before the loop, so a chmod that followed the planted link would
  // show here as 600.
  EXPECT_EQ(mode_of(m_target), S_IFREG | 0644);
  EXPECT_EQ(text_of(m_target), "outside\n");
}

}  // namespace
}  // namespace kestor::posix
