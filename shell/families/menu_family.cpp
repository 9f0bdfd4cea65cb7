// SPDX-License-Identifier: MIT
#include "shell/families/menu_family.hpp"
#include "shell/families/family_support.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "shell/bridge/args.hpp"
#include "shell/bridge/event_sink.hpp"
#include "shell/engine/engine.hpp"
#include "shell/engine/menu_backend.hpp"
#include "shell/engine/menu_model.hpp"
#include "shell/engine/window_observer.hpp"

namespace kestor {
namespace {

// Answers a page's menu commands by building and changing trees of MenuNode, which pages name by
// handles in the resource table. A typical handler turns a handle into a node, checks its kind,
// reads the other arguments, changes the shared node and calls changed(), which passes the
// recorded menu bars to the backend again. The handlers return their answer, and the command table
// sends it. Activations travel the other way, from the backend through activated() to the event
// sink.
constexpr std::string_view menu_not_supported = "not supported on this platform";

using Node = std::shared_ptr<MenuNode>;
using Json = Result<boost::json::value>;

// A member of the optional `options` object of `new`; errors name the
// member.
class Options {
 public:
  // Keeps a pointer and a view into the request, so an Options must not outlive the call. A null
  // object means no options: every look-up then finds nothing.
  Options(const boost::json::object* object, std::string_view command)
      : m_object(object), m_command(command) {}

  // A missing object, a missing member and a null member all come back as nullptr, so `{"text":
  // null}` means the same as leaving `text` out.
  const boost::json::value* find(std::string_view key) const {
    if (m_object == nullptr) return nullptr;
    const auto* value = m_object->if_contains(key);
    return value == nullptr || value->is_null() ? nullptr : value;
  }

  // The argument at fault is `options` itself, so the member's name goes into the detail text.
  Error wrong(std::string_view key, const boost::json::value& value,
              std::string_view expected) const {
    return make_error(args::invalid_args_text(
        "options", m_command,
        "field `" + std::string(key) + "`: " + args::invalid_type_detail(value, expected)));
  }

  // Two layers: the Result fails on a wrong type, while the optional inside is empty when the
  // member is absent. Callers must test both before using the string.
  Result<std::optional<std::string>> string(std::string_view key) const {
    const auto* value = find(key);
    if (value == nullptr) return std::optional<std::string>{};
    if (const auto* text = value->if_string()) return std::optional<std::string>(*text);
    return wrong(key, *value, "a string");
  }

  // Layered like string(). A given `false` is a filled optional holding false, so a caller's
  // value_or(true) leaves it false and applies only to an absent member.
  Result<std::optional<bool>> boolean(std::string_view key) const {
    const auto* value = find(key);
    if (value == nullptr) return std::optional<bool>{};
    if (const auto* flag = value->if_bool()) return std::optional<bool>(*flag);
    return wrong(key, *value, "a boolean");
  }

 private:
  const boost::json::object* m_object;
  std::string_view m_command;
};

// For required arguments: unlike Options::boolean(), a null is refused rather than taken as
// absent.
Result<bool> read_bool(const CommandRequest& request, std::string_view command,
                       std::string_view key) {
  const auto found = args::find(request, command, key);
  if (!found) return found.error();
  if (const auto* flag = (*found)->if_bool()) return *flag;
  return make_error(
      args::invalid_args_text(key, command, args::invalid_type_detail(**found, "a boolean")));
}

// Where `append`, `prepend` and `insert` put the items.
enum class Place { back, front, at_position };
// Which menu bar a menu becomes: one window's, or every window's.
enum class Bar { window, app };

// Which kinds of menu node have a property.
bool has_text(MenuKind kind) {
  // Also decides which kinds have an enabled state; make_node() reads `text` and `enabled` under
  // the same condition.
  return kind != MenuKind::menu;
}
bool has_checked_state(MenuKind kind) {
  return kind == MenuKind::check;
}
// Must name the same kinds as `plain` in make_node(), or an item could be made with an accelerator
// that set_accelerator() then refuses to change.
bool has_accelerator(MenuKind kind) {
  return kind == MenuKind::item || kind == MenuKind::check || kind == MenuKind::icon;
}
bool has_icon(MenuKind kind) {
  return kind == MenuKind::icon;
}

// Nodes are shared between the resource table, their parent menus and m_window_menus, so a menu
// bar's tree stays alive here after a page lets go of its handles. One change to a node is
// therefore seen by every menu that contains it.
class MenuFamily final : public families::TableFamily<MenuFamily>, public WindowObserver {
 public:
  explicit MenuFamily(std::shared_ptr<ResourceTable> table) : m_table(std::move(table)) {}

  static const families::CommandTable<MenuFamily> commands;

  // Forgets the closed window's bar, so that a later window with the same label does not report it
  // as the menu it replaces. Closing a window that never had a bar changes nothing.
  void on_window_destroyed(std::string_view label) override {
    if (const auto it = m_window_menus.find(label); it != m_window_menus.end())
      m_window_menus.erase(it);
  }

 private:
  Result<void> start(FacilityHost& host) override {
    // The registry and the activation handler below both keep hold of this object, so it must live
    // for as long as either can call it.
    host.backend.registry().observe(*this);
    // Without a menu backend the family still starts: trees can be built and changed, and only the
    // commands that show a menu fail, through menus().
    if (auto* menus = host.backend.menus())
      menus->set_activation_handler([this](const Node& item) { activated(item); });
    return {};
  }

  // The default menu draws its ids from the same counter as make_node(), so generated ids do not
  // repeat between the two.
  Json create_default(std::string_view, const CommandRequest& request) {
    auto menu = make_default_menu([this] { return next_id(); });
    return describe(request, menu);
  }

  // The macOS application menus have no counterpart here.
  Json not_supported(std::string_view, const CommandRequest&) {
    // An error of its own, because an empty handler in the table would be answered as an unknown
    // command instead.
    return make_error(std::string(menu_not_supported));
  }

  // Lists the direct children in tree order, so an index in the answer is the position that
  // remove_at() takes.
  Json items(std::string_view command, const CommandRequest& request) {
    const auto menu = container(request, command);
    if (!menu) return menu.error();
    boost::json::array list;
    for (const auto& item : (*menu)->items()) list.push_back(describe(request, item));
    return boost::json::value(std::move(list));
  }

  Json get(std::string_view command, const CommandRequest& request) {
    const auto menu = container(request, command);
    if (!menu) return menu.error();
    const auto id = args::read_string(request, command, "id");
    if (!id) return id.error();
    // An id that is not found is answered with null, not with an error.
    const auto found = (*menu)->find(*id);
    return found ? describe(request, found) : boost::json::value(nullptr);
  }

  // Counts from "1" for the family's lifetime, across all windows. Ids chosen by pages are not
  // compared with the counter.
  std::string next_id() { return std::to_string(++m_last_id); }

  // {rid, id, kind}, giving the calling web view a handle when it has none.
  boost::json::value describe(const CommandRequest& request, const Node& node) {
    return boost::json::object{{"rid", m_table->hold(request.webview_label, node)},
                               {"id", node->id},
                               {"kind", menu_kind_name(node->kind)}};
  }

  // The table also holds images, so the handle's type is checked as well as its existence. `key`
  // lets remove() and read_items() take the handle from another argument than `rid`.
  Result<Node> node(const CommandRequest& request, std::string_view command,
                    std::string_view key = "rid") {
    return find_resource_as<MenuNode>(*m_table, request, command, key, "a menu or menu item");
  }

  // The gate for every handler that works on children. It lets submenus through as well as menus,
  // which is why set_menu_bar() checks the kind once more.
  Result<Node> container(const CommandRequest& request, std::string_view command) {
    auto found = node(request, command);
    if (!found) return found;
    if (!(*found)->is_container()) return make_error("`" + (*found)->id + "` is not a menu");
    return found;
  }

  // Gives back all the nodes or an error for the first bad element, and touches no menu, so
  // callers can insert the result without ending up with half a list.
  Result<std::vector<Node>> read_items(const CommandRequest& request, std::string_view command,
                                       const boost::json::value& list_value) {
    const auto* list = list_value.if_array();
    if (list == nullptr)
      return make_error(args::invalid_args_text(
          "items", command, args::invalid_type_detail(list_value, "a sequence of u32")));
    std::vector<Node> nodes;
    for (const auto& value : *list) {
      // node() reads a handle from a named argument, so each element is wrapped in a small
      // request: [4, 7] becomes {"items": 4}, then {"items": 7}. The label has to be copied, since
      // handles belong to a web view.
      CommandRequest one;
      one.body = boost::json::object{{"items", value}};
      one.webview_label = request.webview_label;
      auto item = node(one, command, "items");
      if (!item) return item.error();
      nodes.push_back(std::move(*item));
    }
    return nodes;
  }

  // The node gets its handle only in the last step, so an error on the way drops the unfinished
  // node and leaves nothing in the table.
  Json make_node(std::string_view command, const CommandRequest& request) {
    const auto kind_name = args::read_string(request, command, "kind");
    if (!kind_name) return kind_name.error();
    const auto kind = menu_kind_from_name(*kind_name);
    if (!kind)
      return make_error(args::invalid_args_text(
          "kind", command,
          "unknown menu kind \"" + std::string(*kind_name) +
              "\", expected one of: menu, submenu, item, check, icon, predefined"));
    // Absent or null options leave `object` null and every member at its default; any other value
    // that is not an object is refused.
    const auto options_value = args::find_optional(request, command, "options");
    if (!options_value) return options_value.error();
    const boost::json::object* object = nullptr;
    if (*options_value != nullptr && !(*options_value)->is_null()) {
      object = (*options_value)->if_object();
      if (object == nullptr)
        return make_error(args::invalid_args_text(
            "options", command, args::invalid_type_detail(**options_value, "a map")));
    }
    const Options options(object, command);

    const auto id = options.string("id");
    if (!id) return id.error();
    // The counter moves only when the page gave no id.
    auto made = std::make_shared<MenuNode>(*kind, *id ? **id : next_id());

    if (*kind == MenuKind::predefined) {
      const auto which = options.string("item");
      if (!which) return which.error();
      if (!*which)
        return make_error(args::invalid_args_text("options", command,
                                                  "a predefined item needs the field `item`"));
      const auto item = predefined_item_from_name(**which);
      if (!item)
        return make_error(args::invalid_args_text("options", command,
                                                  "unknown predefined item \"" + **which + "\""));
      made->predefined = *item;
      // Set before the `text` option is read below, so that a text from the page replaces the
      // standard one.
      made->text = predefined_item_text(*item);
    }
    // Members that do not apply to the kind are ignored, whatever they hold.
    if (*kind != MenuKind::menu) {
      const auto text = options.string("text");
      if (!text) return text.error();
      if (*text) made->text = **text;
      const auto enabled = options.boolean("enabled");
      if (!enabled) return enabled.error();
      // Items start enabled unless the page says otherwise.
      made->enabled = enabled->value_or(true);
    }
    if (*kind == MenuKind::check) {
      const auto checked = options.boolean("checked");
      if (!checked) return checked.error();
      made->checked = checked->value_or(false);
    }
    const bool plain =
        *kind == MenuKind::item || *kind == MenuKind::check || *kind == MenuKind::icon;
    // Other kinds get a successful but empty result, so the two tests below pass them by without
    // the option being read.
    const auto accelerator =
        plain ? options.string("accelerator") : Result<std::optional<std::string>>(std::nullopt);
    if (!accelerator) return accelerator.error();
    if (*accelerator) {
      auto parsed = parse_accelerator(**accelerator);
      if (!parsed) return parsed.error();
      made->accelerator = std::move(*parsed);
    }
    // find_resource_as() reads an argument of a request, but this handle sits inside `options`, so
    // it is lifted into a request of its own. A null icon counts as none.
    if (*kind == MenuKind::icon && options.find("icon") != nullptr) {
      CommandRequest icon_request;
      icon_request.body = boost::json::object{{"icon", *options.find("icon")}};
      icon_request.webview_label = request.webview_label;
      auto icon = find_resource_as<Image>(*m_table, icon_request, command, "icon", "an image");
      if (!icon) return icon.error();
      made->icon = std::move(*icon);
    }
    // Kinds that cannot hold children ignore `items`. No changed() is needed after the insertion,
    // because no menu bar can contain a node that was just made.
    if (const auto* items = options.find("items"); items != nullptr && made->is_container()) {
      auto nodes = read_items(request, command, *items);
      if (!nodes) return nodes.error();
      if (auto added = made->insert(0, *nodes); !added) return added.error();
    }
    return describe(request, made);
  }

  // One body for three commands, with the place fixed at compile time. The items are all resolved
  // before the menu is touched, so a bad handle leaves it as it was.
  template <Place place>
  Json insert(std::string_view command, const CommandRequest& request) {
    const auto menu = container(request, command);
    if (!menu) return menu.error();
    const auto list = args::find(request, command, "items");
    if (!list) return list.error();
    const auto nodes = read_items(request, command, **list);
    if (!nodes) return nodes.error();
    // In a menu of three items, append inserts at 3 and prepend at 0; insert starts from 0 and
    // takes the page's position below. The range is not checked here but left to
    // MenuNode::insert().
    std::size_t position = place == Place::back ? (*menu)->items().size() : 0;
    if (place == Place::at_position) {
      const auto at = read_rid(request, command, "position");
      if (!at) return at.error();
      position = *at;
    }
    if (auto done = (*menu)->insert(position, *nodes); !done) return done.error();
    changed();
    return boost::json::value(nullptr);
  }

  Json remove_at(std::string_view command, const CommandRequest& request) {
    const auto menu = container(request, command);
    if (!menu) return menu.error();
    const auto at = read_rid(request, command, "position");
    if (!at) return at.error();
    const auto removed = (*menu)->remove_at(*at);
    // With nothing removed, the tree is unchanged: the page gets null and the menu bars are not
    // set again.
    if (!removed) return boost::json::value(nullptr);
    changed();
    // The removed node is described, so the page holds a handle and can insert it elsewhere.
    return describe(request, removed);
  }

  // Looks among the direct children only; an item inside a nested submenu has to be removed
  // through that submenu.
  Json remove(std::string_view command, const CommandRequest& request) {
    const auto menu = container(request, command);
    if (!menu) return menu.error();
    const auto& items = (*menu)->items();
    const auto item = node(request, command, "item");
    if (!item) return item.error();
    // Compares node pointers, not ids, so two items with the same id are told apart.
    const auto it = std::find(items.begin(), items.end(), *item);
    if (it == items.end())
      return make_error("`" + (*item)->id + "` is not an item of `" + (*menu)->id + "`");
    (*menu)->remove_at(static_cast<std::size_t>(it - items.begin()));
    changed();
    return boost::json::value(nullptr);
  }

  // Without a `window` argument the calling window is meant. On success the pointer is not null,
  // so callers use it unchecked.
  Result<Window*> target_window(const CommandRequest& request, std::string_view command) {
    const auto label = args::read_optional_string(request, command, "window");
    if (!label) return label.error();
    const std::string_view name = label->value_or(request.window_label);
    auto* window = host().backend.find_window(name);
    if (window == nullptr) return make_error("no window labelled `" + std::string(name) + "`");
    return window;
  }

  // Turns a missing backend into an error for commands that cannot work without one. start() and
  // changed() ask the backend directly, since for them its absence just means nothing to do.
  Result<MenuBackend*> menus() {
    auto* menus = host().backend.menus();
    if (menus == nullptr) return make_error(std::string(menu_not_supported));
    return menus;
  }

  Json popup(std::string_view command, const CommandRequest& request) {
    const auto menu = container(request, command);
    if (!menu) return menu.error();
    const auto window = target_window(request, command);
    if (!window) return window.error();
    const auto at = args::find_optional(request, command, "at");
    if (!at) return at.error();
    // Stays empty when `at` is absent or null, which leaves the place to the backend.
    std::optional<PhysicalPosition> position;
    if (*at != nullptr && !(*at)->is_null()) {
      const auto* point = (*at)->if_object();
      const auto* x = point != nullptr ? point->if_contains("x") : nullptr;
      const auto* y = point != nullptr ? point->if_contains("y") : nullptr;
      // One test covers a value that is not an object, a missing coordinate and a coordinate that
      // is not a number.
      if (x == nullptr || y == nullptr || !x->is_number() || !y->is_number())
        return make_error(args::invalid_args_text(
            "at", command, args::invalid_type_detail(**at, "a map with numbers `x` and `y`")));
      // Fractions are cut off towards zero: 10.9 becomes 10 and -10.9 becomes -10.
      position = PhysicalPosition{static_cast<std::int32_t>(x->to_number<double>()),
                                  static_cast<std::int32_t>(y->to_number<double>())};
    }
    // Asked for after the arguments are read, so a wrong argument is reported as such even on a
    // platform without menus.
    const auto backend = menus();
    if (!backend) return backend.error();
    if (auto shown = (*backend)->popup(**window, *menu, position); !shown) return shown.error();
    return boost::json::value(nullptr);
  }

  // The window's menu bar, or every window's for the application menu.
  // Answers the menu it replaces, or null.
  template <Bar bar>
  Json set_menu_bar(std::string_view command, const CommandRequest& request) {
    const auto menu = container(request, command);
    if (!menu) return menu.error();
    if ((*menu)->kind != MenuKind::menu)
      return make_error("`" + (*menu)->id + "` is a submenu; a menu bar needs a menu");
    // Must come before m_app_menu is exchanged below, so that a platform without menus does not
    // record an application menu.
    const auto backend = menus();
    if (!backend) return backend.error();
    std::vector<Window*> windows;
    Node previous;
    // The application menu replaces the bar of each window that exists now. The answer is the
    // previous application menu, not the bars of single windows that it overwrites.
    if (bar == Bar::app) {
      windows = host().backend.windows();
      previous = std::exchange(m_app_menu, *menu);
    } else {
      const auto window = target_window(request, command);
      if (!window) return window.error();
      windows.push_back(*window);
      // Read before the loop overwrites the entry. The entry may come from either command: after
      // set_as_app_menu with A, set_as_window_menu with B on the same window answers A.
      const auto it = m_window_menus.find((*window)->label());
      if (it != m_window_menus.end()) previous = it->second;
    }
    for (auto* window : windows) {
      // The entry is recorded only once the backend has accepted the menu, so changed() does not
      // repeat a menu that was refused.
      if (auto shown = (*backend)->set_window_menu(*window, *menu); !shown) return shown.error();
      m_window_menus.insert_or_assign(std::string(window->label()), *menu);
    }
    return previous ? describe(request, previous) : boost::json::value(nullptr);
  }

  // The node `rid` when its kind has the property `what`.
  Result<Node> item_having(const CommandRequest& request, std::string_view command,
                           bool (*has)(MenuKind), std::string_view what) {
    // The kind test comes as a function, so one error text serves all properties: set_checked on a
    // plain item with id 7 gives "`7` is an item, which has no checked state".
    auto found = node(request, command);
    if (!found) return found;
    const auto& item = **found;
    if (has(item.kind)) return found;
    const std::string_view article =
        item.kind == MenuKind::item || item.kind == MenuKind::icon ? "an" : "a";
    return make_error("`" + item.id + "` is " + std::string(article) + " " +
                      std::string(menu_kind_name(item.kind)) + ", which has no " +
                      std::string(what));
  }

  Json text(std::string_view command, const CommandRequest& request) {
    const auto item = item_having(request, command, has_text, "text");
    if (!item) return item.error();
    return boost::json::value((*item)->text);
  }

  Json set_text(std::string_view command, const CommandRequest& request) {
    const auto item = item_having(request, command, has_text, "text");
    if (!item) return item.error();
    // Read before the node is written, so a wrong argument leaves the text and the menu bars
    // alone. The other setters keep the same order.
    const auto text = args::read_string(request, command, "text");
    if (!text) return text.error();
    (*item)->text = *text;
    changed();
    return boost::json::value(nullptr);
  }

  Json is_enabled(std::string_view command, const CommandRequest& request) {
    // has_text serves here because exactly the kinds with a text can be enabled or disabled.
    const auto item = item_having(request, command, has_text, "enabled state");
    if (!item) return item.error();
    return boost::json::value((*item)->enabled);
  }

  Json set_enabled(std::string_view command, const CommandRequest& request) {
    const auto item = item_having(request, command, has_text, "enabled state");
    if (!item) return item.error();
    const auto enabled = read_bool(request, command, "enabled");
    if (!enabled) return enabled.error();
    (*item)->enabled = *enabled;
    changed();
    return boost::json::value(nullptr);
  }

  // Reads the field that both set_checked() and activated() write, so the answer includes changes
  // made by the user.
  Json is_checked(std::string_view command, const CommandRequest& request) {
    const auto item = item_having(request, command, has_checked_state, "checked state");
    if (!item) return item.error();
    return boost::json::value((*item)->checked);
  }

  Json set_checked(std::string_view command, const CommandRequest& request) {
    const auto item = item_having(request, command, has_checked_state, "checked state");
    if (!item) return item.error();
    const auto checked = read_bool(request, command, "checked");
    if (!checked) return checked.error();
    (*item)->checked = *checked;
    changed();
    return boost::json::value(nullptr);
  }

  // Without an accelerator in the request the old one is removed. A text that does not parse is an
  // error, and the old accelerator stays.
  Json set_accelerator(std::string_view command, const CommandRequest& request) {
    const auto item = item_having(request, command, has_accelerator, "accelerator");
    if (!item) return item.error();
    const auto text = args::read_optional_string(request, command, "accelerator");
    if (!text) return text.error();
    if (*text) {
      auto parsed = parse_accelerator(**text);
      if (!parsed) return parsed.error();
      (*item)->accelerator = std::move(*parsed);
    } else {
      (*item)->accelerator.reset();
    }
    changed();
    return boost::json::value(nullptr);
  }

  Json set_icon(std::string_view command, const CommandRequest& request) {
    const auto item = item_having(request, command, has_icon, "icon");
    if (!item) return item.error();
    // The raw value is read first to tell clearing the icon (absent or null) from setting one;
    // find_resource_as() then reads the same argument as a handle. The node shares the image,
    // which thus outlives the page's handle.
    const auto value = args::find_optional(request, command, "icon");
    if (!value) return value.error();
    if (*value == nullptr || (*value)->is_null()) {
      (*item)->icon.reset();
    } else {
      auto icon = find_resource_as<Image>(*m_table, request, command, "icon", "an image");
      if (!icon) return icon.error();
      (*item)->icon = std::move(*icon);
    }
    changed();
    return boost::json::value(nullptr);
  }

  // Menu bars show the trees as they were when set: show them again.
  void changed() {
    auto* backend = host().backend.menus();
    if (backend == nullptr) return;
    // All recorded bars are set again, because the changed node may sit in any of them, or in
    // several.
    for (const auto& [label, menu] : m_window_menus)
      if (auto* window = host().backend.find_window(label))
        (void)backend->set_window_menu(*window, menu);
  }

  // Flips a check item before the event goes out, so a page that asks is_checked in response gets
  // the new state. The event carries the id and no handle, as handles belong to single web views.
  void activated(const Node& item) {
    if (item->kind == MenuKind::check) item->checked = !item->checked;
    // Until the event family is up, events go nowhere.
    if (host().events == nullptr) return;
    host().events->emit(menu_event_name, boost::json::object{{"id", item->id}}, std::nullopt);
  }

  // Must also hold the images that icons refer to.
  std::shared_ptr<ResourceTable> m_table;
  // The bar last set for each window, by window label, whether it was set for that window or for
  // the application.
  std::map<std::string, Node, std::less<>> m_window_menus;
  // Kept for the answer of the next set_as_app_menu; changed() works from m_window_menus alone.
  Node m_app_menu;
  std::uint64_t m_last_id = 0;
};

// No entry sets `granted`, so the default permission set includes all of these commands, even the
// two that only answer with an error.
const families::CommandTable<MenuFamily> MenuFamily::commands = {
    .family = "menu",
    .commands = {
        {"append", &MenuFamily::insert<Place::back>},
        {"create_default", &MenuFamily::create_default},
        {"get", &MenuFamily::get},
        {"insert", &MenuFamily::insert<Place::at_position>},
        {"is_checked", &MenuFamily::is_checked},
        {"is_enabled", &MenuFamily::is_enabled},
        {"items", &MenuFamily::items},
        {"new", &MenuFamily::make_node},
        {"popup", &MenuFamily::popup},
        {"prepend", &MenuFamily::insert<Place::front>},
        {"remove", &MenuFamily::remove},
        {"remove_at", &MenuFamily::remove_at},
        {"set_accelerator", &MenuFamily::set_accelerator},
        {"set_as_app_menu", &MenuFamily::set_menu_bar<Bar::app>},
        {"set_as_help_menu_for_nsapp", &MenuFamily::not_supported},
        {"set_as_window_menu", &MenuFamily::set_menu_bar<Bar::window>},
        {"set_as_windows_menu_for_nsapp", &MenuFamily::not_supported},
        {"set_checked", &MenuFamily::set_checked},
        {"set_enabled", &MenuFamily::set_enabled},
        {"set_icon", &MenuFamily::set_icon},
        {"set_text", &MenuFamily::set_text},
        {"text", &MenuFamily::text},
    }};

}  // namespace

// Pass the table that the image family uses, or image handles will not be found when an icon is
// set.
std::unique_ptr<Facility> make_menu_family(std::shared_ptr<ResourceTable> table) {
  return std::make_unique<MenuFamily>(std::move(table));
}

// Needs no family object, only the static table, so it must not be called before that table is
// initialised, as from another file's static initialiser.
access::FamilyCatalogue menu_catalogue() {
  return MenuFamily::commands.catalogue();
}

}  // namespace kestor
