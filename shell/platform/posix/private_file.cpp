// SPDX-License-Identifier: MIT
#include "shell/platform/posix/private_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kestor::posix {
namespace {

// Larger than any store of trust decisions will be; a bigger file is not one.
constexpr off_t max_size = 1 << 20;

// The code comes in as an argument so that errno is read before the string building here can
// change it.
Error system_error(std::string_view what, const std::filesystem::path& path, int code) {
  return make_error(std::string(what) + " " + path.string() + ": " + std::strerror(code) +
                    " (os error " + std::to_string(code) + ")");
}

// Owns one descriptor and closes it on every way out of the functions below. Copying is off
// because two owners would close the same number twice. A failed open is held as a negative number
// and not closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

}  // namespace

Result<std::optional<std::string>> read_private_file(const std::filesystem::path& path) {
  // O_NOFOLLOW: a link planted in its place is not followed to a file of
  // someone else's choosing.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) {
    // A missing file is no error: the result is a success holding an empty optional, distinct from
    // an empty file, which gives an empty string.
    if (errno == ENOENT) return std::optional<std::string>();
    return system_error("cannot open", path, errno);
  }
  struct stat info {};
  // Inspects the open descriptor, not the path, so the checks below apply to the very file that is
  // read even if the path is replaced meanwhile.
  if (::fstat(fd.get(), &info) != 0) return system_error("cannot inspect", path, errno);
  // O_NONBLOCK lets the open of a FIFO without a writer return, so that it is refused here instead
  // of hanging.
  if (!S_ISREG(info.st_mode)) return make_error(path.string() + " is not a regular file");
  if (info.st_uid != ::geteuid())
    return make_error(path.string() + " belongs to user " + std::to_string(info.st_uid) +
                      ", not to this user");
  // One group or other bit is enough to refuse: 0600 and 0400 pass, 0640 does not.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%03o", static_cast<unsigned>(info.st_mode & 0777));
    return make_error(path.string() + " is open to other users (mode " + mode + ")");
  }
  if (info.st_size > max_size) return make_error(path.string() + " is too large");
  std::string text(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const auto got = ::read(fd.get(), text.data() + done, text.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return system_error("cannot read", path, errno);
    // The file became shorter after fstat; the resize below drops the unread tail.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  text.resize(done);
  return std::optional<std::string>(std::move(text));
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view text) {
  // A failure here is not reported by itself; if the folder is missing, creating the temporary
  // file fails and gives the error.
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  auto temporary = path;
  // Placed beside the target, since rename cannot move a file across file systems.
  temporary += ".new";
  ::unlink(temporary.c_str());
  // O_EXCL demands a file that this call creates, so an existing one with its own owner and mode
  // is never reused.
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                       S_IRUSR | S_IWUSR));
  if (fd.get() < 0) return system_error("cannot create", temporary, errno);
  // The mode asked for above is cut by the umask, never widened; say it.
  if (::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0)
    return system_error("cannot set", temporary, errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const auto put = ::write(fd.get(), text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return system_error("cannot write", temporary, errno);
    done += static_cast<std::size_t>(put);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (::fsync(fd.get()) != 0) return system_error("cannot write", temporary, errno);
  // The rename swaps the name in one step: a reader opens either the old file or the complete new
  // one.
  if (::rename(temporary.c_str(), path.c_str()) != 0)
    return system_error("cannot replace", path, errno);
  return {};
}

}  // namespace kestor::posix
