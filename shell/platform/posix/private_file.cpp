// SPDX-License-Identifier: MIT
#include "shell/platform/posix/private_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

namespace kestor::posix {
namespace {

// Larger than any store of the program's decisions will be; a bigger file
// is not one.
constexpr std::size_t max_size = 1 << 20;
constexpr mode_t folder_mode = S_IRWXU;
constexpr mode_t file_mode = S_IRUSR | S_IWUSR;
// Tries at a fresh temporary name before giving up (each is 48 random bits).
constexpr int temporary_tries = 8;

// The code comes in as an argument so that errno is read before the string building here can
// change it.
Error system_error(std::string_view what, const std::filesystem::path& path, int code) {
  return make_error(std::string(what) + " " + path.string() + ": " + std::strerror(code) +
                    " (os error " + std::to_string(code) + ")");
}

std::string octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%03o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What a thing that is not a regular file is, for the error.
std::string kind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISLNK(mode)) return "a link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  Descriptor(Descriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// A thing of `info` where a file or folder of this user's alone belongs:
// the fault, nothing when it is one.
std::optional<std::string> ownership_fault(const struct stat& info) {
  if (info.st_uid != ::geteuid())
    return "belongs to user " + std::to_string(info.st_uid) + ", not to this user";
  return std::nullopt;
}

// Opens `folder` as itself: a link in its place is refused, not followed.
// Sets `missing` (when given) instead of failing when it does not exist.
Result<Descriptor> open_folder(const std::filesystem::path& folder, bool* missing = nullptr) {
  Descriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() >= 0) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_error("cannot inspect", folder, errno);
    if (auto fault = ownership_fault(info)) return make_error(folder.string() + " " + *fault);
    return fd;
  }
  const int code = errno;
  if (code == ENOENT && missing != nullptr) {
    *missing = true;
    return Descriptor();
  }
  if (code == ELOOP || code == ENOTDIR) {
    struct stat info {};
    if (::lstat(folder.c_str(), &info) == 0)
      return make_error(folder.string() + " is " + kind(info.st_mode) + ", not a folder");
  }
  return system_error("cannot open", folder, code);
}

// mkdir -p with mode 0700 for every folder it makes.
int make_folders(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), folder_mode) == 0 || errno == EEXIST) return 0;
  if (errno != ENOENT || !folder.has_parent_path() || folder.parent_path() == folder) return errno;
  if (const int code = make_folders(folder.parent_path()); code != 0) return code;
  if (::mkdir(folder.c_str(), folder_mode) == 0 || errno == EEXIST) return 0;
  return errno;
}

// The folder, made when missing and made private; `changed` gets what was
// changed, if anything.
Result<Descriptor> private_folder(const std::filesystem::path& folder,
                                  std::optional<std::string>* changed) {
  if (const int code = make_folders(folder); code != 0)
    return system_error("cannot create", folder, code);
  auto fd = open_folder(folder);
  if (!fd) return fd.error();
  struct stat info {};
  if (::fstat(fd->get(), &info) != 0) return system_error("cannot inspect", folder, errno);
  if ((info.st_mode & 07777) != folder_mode) {
    if (::fchmod(fd->get(), folder_mode) != 0) return system_error("cannot set", folder, errno);
    if (changed != nullptr) {
      *changed = (info.st_mode & (S_IRWXG | S_IRWXO)) != 0
                     ? "was open to other users (mode " + octal(info.st_mode) + ")"
                     : "had mode " + octal(info.st_mode);
    }
  }
  return fd;
}

// What is at `name` in `folder`, not followed; nothing when nothing is.
Result<std::optional<struct stat>> look(int folder, const std::filesystem::path& path) {
  struct stat info {};
  if (::fstatat(folder, path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return std::optional<struct stat>();
    return system_error("cannot inspect", path, errno);
  }
  return std::optional<struct stat>(info);
}

// Opens the regular file at `path` in `folder` that `seen` describes, as it
// is: without following a link, without waiting on a FIFO or device put in
// its place since, and without making a terminal the controlling one.
Result<Descriptor> open_seen(int folder, const std::filesystem::path& path, const struct stat& seen,
                             int flags) {
  Descriptor fd(::openat(folder, path.filename().c_str(),
                         flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return system_error("cannot open", path, errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return system_error("cannot inspect", path, errno);
  if (!S_ISREG(info.st_mode) || info.st_dev != seen.st_dev || info.st_ino != seen.st_ino)
    return make_error(path.string() + " changed while it was opened");
  return fd;
}

std::optional<std::string> regular_fault(const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return "is " + kind(info.st_mode) + ", not a regular file";
  return ownership_fault(info);
}

Result<std::string> temporary_suffix() {
  std::array<unsigned char, 6> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_error(std::string("no random name: ") + std::strerror(errno));
    filled += static_cast<std::size_t>(got);
  }
  std::string suffix = ".new-";
  constexpr char digits[] = "0123456789abcdef";
  for (const auto byte : bytes) {
    suffix += digits[byte >> 4];
    suffix += digits[byte & 15];
  }
  return suffix;
}

Result<void> write_all(int fd, std::string_view text, const std::filesystem::path& path) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return system_error("cannot write", path, errno);
    done += static_cast<std::size_t>(put);
  }
  if (::fsync(fd) != 0) return system_error("cannot write", path, errno);
  return {};
}

}  // namespace

Result<std::optional<std::string>> read_private_file(const std::filesystem::path& path) {
  bool missing = false;
  auto folder = open_folder(folder_of(path), &missing);
  if (!folder) return folder.error();
  if (missing) return std::optional<std::string>();
  // Looked at before it is opened: opening a device can act on it, and a
  // FIFO is refused here without a reader or writer ever attaching.
  auto seen = look(folder->get(), path);
  if (!seen) return seen.error();
  if (!*seen) return std::optional<std::string>();
  const auto& info = **seen;
  if (auto fault = regular_fault(info)) return make_error(path.string() + " " + *fault);
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return make_error(path.string() + " is open to other users (mode " + octal(info.st_mode) + ")");
  if (static_cast<std::uintmax_t>(info.st_size) > max_size)
    return make_error(path.string() + " is too large");
  auto fd = open_seen(folder->get(), path, info, O_RDONLY);
  if (!fd) return fd.error();
  // To its end, but never past the limit, however much it has grown since.
  std::string text(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t done = 0;
  for (;;) {
    if (done == text.size()) {
      if (done > max_size) return make_error(path.string() + " is too large");
      text.resize(std::min(text.size() * 2, max_size + 1));
    }
    const auto got = ::read(fd->get(), text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("cannot read", path, errno);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return std::optional<std::string>(std::move(text));
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view text) {
  auto folder = private_folder(folder_of(path), nullptr);
  if (!folder) return folder.error();
  const auto name = path.filename();
  Descriptor fd;
  std::filesystem::path temporary;
  for (int attempt = 0; fd.get() < 0; ++attempt) {
    auto suffix = temporary_suffix();
    if (!suffix) return suffix.error();
    temporary = path;
    temporary += *suffix;
    // O_EXCL: a name that is taken, by a file or a link, is never opened.
    fd = Descriptor(::openat(folder->get(), temporary.filename().c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, file_mode));
    if (fd.get() < 0 && (errno != EEXIST || attempt + 1 == temporary_tries))
      return system_error("cannot create", temporary, errno);
  }
  const auto discard = [&](Error error) {
    ::unlinkat(folder->get(), temporary.filename().c_str(), 0);
    return error;
  };
  // The mode asked for above is cut by the umask, never widened; say it.
  if (::fchmod(fd.get(), file_mode) != 0)
    return discard(system_error("cannot set", temporary, errno));
  if (auto written = write_all(fd.get(), text, temporary); !written)
    return discard(written.error());
  if (::renameat(folder->get(), temporary.filename().c_str(), folder->get(), name.c_str()) != 0) {
    const int code = errno;
    // rename(2) puts a file in a folder's place only as "Is a directory".
    auto seen = look(folder->get(), path);
    if (seen && *seen && !S_ISREG((*seen)->st_mode))
      return discard(
          make_error("cannot replace " + path.string() + ": it is " + kind((*seen)->st_mode)));
    return discard(system_error("cannot replace", path, code));
  }
  // The new name itself is on the disk only once the folder is.
  if (::fsync(folder->get()) != 0) return system_error("cannot write", folder_of(path), errno);
  return {};
}

Result<std::optional<std::string>> make_private_folder(const std::filesystem::path& folder) {
  std::optional<std::string> changed;
  auto fd = private_folder(folder, &changed);
  if (!fd) return fd.error();
  return changed;
}

Result<std::optional<std::string>> make_private_engine_file(const std::filesystem::path& path) {
  auto folder = open_folder(folder_of(path));
  if (!folder) return folder.error();
  auto seen = look(folder->get(), path);
  if (!seen) return seen.error();
  if (!*seen) {
    const Descriptor made(::openat(folder->get(), path.filename().c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   file_mode));
    if (made.get() < 0) return system_error("cannot create", path, errno);
    if (::fchmod(made.get(), file_mode) != 0) return system_error("cannot set", path, errno);
    return std::optional<std::string>();
  }
  const auto& info = **seen;
  if (auto fault = regular_fault(info)) return make_error(path.string() + " " + *fault);
  if ((info.st_mode & 07777) == file_mode) return std::optional<std::string>();
  auto fd = open_seen(folder->get(), path, info, O_RDONLY);
  if (!fd) return fd.error();
  if (::fchmod(fd->get(), file_mode) != 0) return system_error("cannot set", path, errno);
  return std::optional<std::string>((info.st_mode & (S_IRWXG | S_IRWXO)) != 0
                                        ? "was open to other users (mode " + octal(info.st_mode) +
                                              ")"
                                        : "had mode " + octal(info.st_mode));
}

}  // namespace kestor::posix
