// SPDX-License-Identifier: MIT
#include "shell/platform/windows/private_file_windows.hpp"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/wide_text.hpp"

namespace kestor::windows {
namespace {

// Larger than any store of trust decisions will be; a bigger file is not one.
constexpr LONGLONG max_size = 1 << 20;

std::string shown(const std::filesystem::path& path) {
  return narrow(path.wstring());
}

// The code comes in as an argument, so it is taken before the string building here can change the
// thread's last error.
Error system_error(std::string_view what, const std::filesystem::path& path, DWORD code) {
  return make_error(std::string(what) + " " + shown(path) + ": " + system_error_text(code));
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(m_handle);
  }
  bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle) {
    if (valid()) CloseHandle(m_handle);
    m_handle = handle;
  }
  HANDLE get() const { return m_handle; }

 private:
  HANDLE m_handle;
};

// Lets unique_ptr release memory that the system allocated for the caller: the SID strings and the
// security descriptor below.
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// Gives the "S-1-5-18" form of a SID. When the conversion fails, the fallback still fits the
// sentences built around it.
std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  const std::unique_ptr<void, LocalFreeDeleter> owned(text);
  return narrow(text);
}

// The SID of the user this process runs as.
Result<std::vector<std::uint8_t>> current_user() {
  HANDLE raw = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw))
    return make_error("cannot read this process's user: " + system_error_text(GetLastError()));
  const Handle token(raw);
  DWORD size = 0;
  // This sizing call is expected to fail; it only fills in the bytes needed. If size stays 0, the
  // test below reports the error.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
    return make_error("cannot read this process's user: " + system_error_text(GetLastError()));
  // The SID lies inside buffer, so its bytes are copied out before buffer is destroyed.
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  const auto* bytes = static_cast<const std::uint8_t*>(sid);
  return std::vector<std::uint8_t>(bytes, bytes + GetLengthSid(sid));
}

// Starts with room for the largest SID, then trims to the length written. An empty result means
// failure: other_grantee then accepts the user alone, while PrivateDescriptor::create gives up.
std::vector<std::uint8_t> local_system() {
  std::vector<std::uint8_t> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(WinLocalSystemSid, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

// Why `dacl` lets someone other than the user and the system at the file:
// the first such account; nothing when it lets nobody else. An allowed entry
// of a kind that does not name one account plainly counts as someone else.
std::optional<std::string> other_grantee(PACL dacl, PSID user) {
  // A null list grants everyone full access. A list with no entries is the opposite: it grants
  // nobody anything, and passes because the loop never runs.
  if (dacl == nullptr) return "it has no access list";
  auto system = local_system();
  ACL_SIZE_INFORMATION info{};
  if (!GetAclInformation(dacl, &info, sizeof(info), AclSizeInformation))
    return "its access list cannot be read";
  for (DWORD index = 0; index < info.AceCount; ++index) {
    void* entry = nullptr;
    if (!GetAce(dacl, index, &entry)) return "its access list cannot be read";
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Entries for the files of a folder do not apply to a file; denials,
    // audits and labels take nothing away from the user.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    if (header->AceType == ACCESS_DENIED_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
        header->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE ||
        header->AceType == SYSTEM_AUDIT_ACE_TYPE || header->AceType == SYSTEM_ALARM_ACE_TYPE ||
        header->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE)
      continue;
    // Other layouts may not hold the SID where the cast below expects it. An object entry, type 5,
    // can have GUIDs before it, so it is reported by number instead of being read.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE &&
        header->AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
      return "its access list has an entry of type " + std::to_string(header->AceType);
    // Both kinds start alike: header, mask, then the SID.
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    // An empty mask grants nothing, whoever it names. Any other mask counts, even one that allows
    // reading only.
    if (allowed->Mask == 0) continue;
    // SidStart is the first DWORD of a variable-length SID stored in place, so its address serves
    // as the SID pointer.
    const PSID sid = &allowed->SidStart;
    if (EqualSid(sid, user) || (!system.empty() && EqualSid(sid, system.data()))) continue;
    return "its access list admits " + sid_text(sid);
  }
  return std::nullopt;
}

// A security descriptor that makes a new file the user's own, readable and
// writable by the user and the system alone, whatever the folder passes on.
class PrivateDescriptor {
 public:
  // Built on the heap and handed out by pointer because the members refer to each other:
  // m_attributes points to m_descriptor, which points into m_user and m_acl. Moving the object or
  // resizing those vectors afterwards would leave stale pointers.
  static Result<std::unique_ptr<PrivateDescriptor>> create() {
    auto made = std::unique_ptr<PrivateDescriptor>(new PrivateDescriptor);
    auto user = current_user();
    if (!user) return user.error();
    made->m_user = std::move(*user);
    made->m_system = local_system();
    if (made->m_system.empty())
      return make_error("cannot name the system account: " + system_error_text(GetLastError()));
    // ACCESS_ALLOWED_ACE already counts the first DWORD of its SID, so that is subtracted once per
    // entry. With a 28-byte user SID and the 12-byte system SID: 8 + 2 * (12 - 4) + 40 = 64 bytes.
    const DWORD acl_size = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                           static_cast<DWORD>(made->m_user.size() + made->m_system.size());
    made->m_acl.resize(acl_size);
    auto* acl = reinterpret_cast<PACL>(made->m_acl.data());
    // The chain stops at the first failure, so GetLastError still belongs to that call.
    // SE_DACL_PROTECTED keeps the folder's inheritable entries out of the list.
    if (!InitializeAcl(acl, acl_size, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, made->m_user.data()) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, made->m_system.data()) ||
        !InitializeSecurityDescriptor(&made->m_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorOwner(&made->m_descriptor, made->m_user.data(), FALSE) ||
        !SetSecurityDescriptorDacl(&made->m_descriptor, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&made->m_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return make_error("cannot describe a private file: " + system_error_text(GetLastError()));
    made->m_attributes.nLength = sizeof(made->m_attributes);
    made->m_attributes.lpSecurityDescriptor = &made->m_descriptor;
    made->m_attributes.bInheritHandle = FALSE;
    return made;
  }

  // The pointer is good only while this object lives, so the object must outlast the CreateFileW
  // call that uses it.
  SECURITY_ATTRIBUTES* attributes() { return &m_attributes; }

 private:
  PrivateDescriptor() = default;

  std::vector<std::uint8_t> m_user;
  std::vector<std::uint8_t> m_system;
  std::vector<std::uint8_t> m_acl;
  SECURITY_DESCRIPTOR m_descriptor{};
  SECURITY_ATTRIBUTES m_attributes{};
};

}  // namespace

// The owner is checked as well as the list, because an owner can normally rewrite the access list
// whatever it says now.
std::optional<std::string> private_file_fault(PSECURITY_DESCRIPTOR descriptor, PSID user) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) || owner == nullptr)
    return "has no owner";
  if (!EqualSid(owner, user)) return "belongs to " + sid_text(owner) + ", not to this user";
  BOOL present = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted))
    return "is open to other users (its access list cannot be read)";
  // A descriptor without a list is passed on as null, which other_grantee reports as open.
  if (const auto other = other_grantee(present ? dacl : nullptr, user))
    return "is open to other users (" + *other + ")";
  return std::nullopt;
}

// A missing file is a success holding nothing, distinct from an empty file, which gives an empty
// string. Type, owner, access list, size and content all come from one handle, so the file checked
// is the file read, even if the path is replaced meanwhile.
Result<std::optional<std::string>> read_private_file(const std::filesystem::path& path) {
  // Not through a link planted in its place (a reparse point is opened as
  // itself, and then refused), and a folder opens so as to be named one.
  const Handle file(
      CreateFileW(path.c_str(), GENERIC_READ | READ_CONTROL,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    // A missing folder counts as a missing file.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
      return std::optional<std::string>();
    return system_error("cannot open", path, code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info))
    return system_error("cannot inspect", path, GetLastError());
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return make_error(shown(path) + " is not a regular file");

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // GetSecurityInfo returns its error code directly, so GetLastError is not consulted here.
  // READ_CONTROL in the open above is what permits this query.
  if (const DWORD code = GetSecurityInfo(file.get(), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, nullptr, nullptr, &descriptor);
      code != ERROR_SUCCESS)
    return system_error("cannot inspect", path, code);
  const std::unique_ptr<void, LocalFreeDeleter> owned_descriptor(descriptor);
  auto user = current_user();
  if (!user) return user.error();
  if (auto fault = private_file_fault(descriptor, user->data()))
    return make_error(shown(path) + " " + *fault);

  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size))
    return system_error("cannot inspect", path, GetLastError());
  // Tested before the buffer is allocated. A file of exactly 1048576 bytes is still accepted.
  if (size.QuadPart > max_size) return make_error(shown(path) + " is too large");
  std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  // A read may deliver less than asked, so the loop continues from done. Zero bytes means the file
  // ended before its reported size, and the resize below then drops the unused padding.
  while (done < text.size()) {
    DWORD got = 0;
    if (!ReadFile(file.get(), text.data() + done, static_cast<DWORD>(text.size() - done), &got,
                  nullptr))
      return system_error("cannot read", path, GetLastError());
    if (got == 0) break;
    done += got;
  }
  text.resize(done);
  return std::optional<std::string>(std::move(text));
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view text) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  auto descriptor = PrivateDescriptor::create();
  if (!descriptor) return descriptor.error();
  // A fresh name beside the file: CREATE_NEW opens nothing that is there
  // already, file or link, and what someone left under any name stays as
  // it is.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  Handle file(INVALID_HANDLE_VALUE);
  for (int attempt = 0; !file.valid(); ++attempt) {
    temporary = path;
    temporary += ".new-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(counter.fetch_add(1)) + "-" + std::to_string(GetTickCount64());
    file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, (*descriptor)->attributes(),
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD code = GetLastError();
    if (!file.valid() &&
        ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt == 7))
      return system_error("cannot create", temporary, code);
  }
  const auto discard = [&](Error error) {
    file.reset(INVALID_HANDLE_VALUE);
    DeleteFileW(temporary.c_str());
    return error;
  };
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD put = 0;
    if (!WriteFile(file.get(), text.data() + done, static_cast<DWORD>(text.size() - done), &put,
                   nullptr))
      return discard(system_error("cannot write", temporary, GetLastError()));
    done += put;
  }
  if (!FlushFileBuffers(file.get()))
    return discard(system_error("cannot write", temporary, GetLastError()));
  file.reset(INVALID_HANDLE_VALUE);
  // The new file keeps its own access list when it takes the old one's place.
  if (!MoveFileExW(temporary.c_str(), path.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return discard(system_error("cannot replace", path, GetLastError()));
  return {};
}

Result<std::optional<std::string>> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // Opened as itself: a junction or link in its place is seen, not entered.
  const Handle opened(CreateFileW(
      folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.valid()) return system_error("cannot open", folder, GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened.get(), &info))
    return system_error("cannot inspect", folder, GetLastError());
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return make_error(shown(folder) + " is a link, not a folder");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return make_error(shown(folder) + " is not a folder");
  // Its access list is the one Local AppData passes on: the user's, the
  // system's and the administrators'; left as it is.
  return std::optional<std::string>();
}

}  // namespace kestor::windows
