// SPDX-License-Identifier: MIT
#include "shell/platform/windows/file_manager_windows.hpp"

#include <shlobj.h>

#include <memory>

#include "access/reveal_paths.hpp"
#include "shell/platform/windows/desktop_steps.hpp"
#include "shell/platform/windows/shell_execute.hpp"
#include "shell/platform/windows/system_error.hpp"
#include "shell/platform/windows/windows_paths.hpp"

namespace kestor::windows {
namespace {

struct ItemListFree {
  void operator()(ITEMIDLIST* list) const { ILFree(list); }
};
using ItemList = std::unique_ptr<ITEMIDLIST, ItemListFree>;

Result<ItemList> item_list(const std::filesystem::path& path) {
  ItemList list(ILCreateFromPathW(path.c_str()));
  if (!list) return make_error(item_list_failure_text(access::utf8_text(path)));
  return list;
}

bool is_folder(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

FileManagerCalls system_file_manager_calls() {
  return {
      .open_and_select =
          [](PCIDLIST_ABSOLUTE folder, std::span<const PCUITEMID_CHILD> items) {
            // The array is only read; the declaration lacks the const.
            return SHOpenFolderAndSelectItems(folder, static_cast<UINT>(items.size()),
                                              const_cast<PCUITEMID_CHILD*>(items.data()), 0);
          },
      .execute = &shell_execute,
  };
}

Result<void> show_items(const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& items,
                        const FileManagerCalls& calls) {
  // The portable grouping knows the roots its path type knows; a share
  // ("\\server\share") or an extended-length root is one too.
  for (const auto& item : items)
    if (is_root(item.native())) return make_error(access::no_parent_text(item));

  enter_com_apartment();
  auto folder_list = item_list(folder);
  if (!folder_list) return folder_list.error();
  std::vector<ItemList> lists;
  std::vector<PCUITEMID_CHILD> selected;
  lists.reserve(items.size());
  selected.reserve(items.size());
  for (const auto& item : items) {
    auto list = item_list(item);
    if (!list) return list.error();
    lists.push_back(std::move(*list));
    // Absolute item lists are accepted in place of child ones: the shell
    // finds each in the folder by its full path.
    selected.push_back(lists.back().get());
  }

  const HRESULT shown = calls.open_and_select(folder_list->get(), selected);
  if (shown != HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) return {};
  const wchar_t* verb = !items.empty() && is_folder(items.front()) ? L"explore" : nullptr;
  if (const auto error = calls.execute(folder.native(), verb))
    return make_error(system_error_text(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(*error))));
  return {};
}

}  // namespace kestor::windows
