// SPDX-License-Identifier: MIT
#include "shell/families/menu_family.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "shell/engine/menu_model.hpp"
#include "tests/unit/resource_families_harness.hpp"

namespace kestor {
namespace {

using resource_testing::Reply;
using resource_testing::ResourceFamilies;

// Modifiers come first and the key last, and names are normalised: q becomes Q, return becomes
// Enter, and CmdOrCtrl sets control. Because + is both separator and key, "Ctrl++" means the plus
// key, "Ctrl+" has no key, and "Ctrl++A" has an empty modifier between its two separators.
TEST(Accelerator, ParsesModifiersAndOneKey) {
  struct Case {
    std::string_view text;
    Accelerator expected;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Shift+q", {.control = true, .shift = true, .key = "Q"}},
      {"alt+F12", {.alt = true, .key = "F12"}},
      {"Super+PageDown", {.super = true, .key = "PageDown"}},
      {"Ctrl++", {.control = true, .key = "+"}},
      {"Control+return", {.control = true, .key = "Enter"}},
      {"7", {.key = "7"}},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error_text();
    EXPECT_EQ(*parsed, c.expected) << c.text;
  }
  struct Bad {
    std::string_view text, error;
  };
  const Bad bad[] = {
      {"", "invalid accelerator \"\": no key"},
      {"Ctrl+", "invalid accelerator \"Ctrl+\": no key"},
      {"Hyper+A", "invalid accelerator \"Hyper+A\": unknown modifier `Hyper`"},
      {"Ctrl+F25", "invalid accelerator \"Ctrl+F25\": unknown key `F25`"},
      {"Ctrl+F0", "invalid accelerator \"Ctrl+F0\": unknown key `F0`"},
      {"Ctrl+AB", "invalid accelerator \"Ctrl+AB\": unknown key `AB`"},
      {"Ctrl++A", "invalid accelerator \"Ctrl++A\": empty modifier"},
  };
  for (const auto& c : bad) {
    const auto parsed = parse_accelerator(c.text);
    // error_text is read next, which makes sense only for a failed parse.
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error_text(), c.error);
  }
}

// A page's view of menus: makes nodes and reads them back by id.
class MenuPage {
 public:
  // Returns the new node's handle as JSON text, ready to be joined into the arguments of later
  // calls. options is inserted as it stands, so it must already be valid JSON.
  std::string make(std::string_view kind, std::string_view options = "{}") {
    const auto made = families.value(
        "menu", "new",
        "{\"kind\":\"" + std::string(kind) + "\",\"options\":" + std::string(options) + "}");
    return boost::json::serialize(made.at("rid"));
  }
  // Asks the `items` command for the menu's direct children and keeps their ids in order; what
  // lies inside a submenu is not listed.
  std::vector<std::string> ids(const std::string& menu) {
    std::vector<std::string> ids;
    const auto items = families.value("menu", "items", "{\"rid\":" + menu + "}");
    for (const auto& item : items.as_array()) ids.emplace_back(item.at("id").as_string());
    return ids;
  }
  // Hands back the whole reply, for tests that expect a refusal and need to look at ok and the
  // error text.
  Reply call(std::string_view command, const std::string& json) {
    return families.call("menu", command, json);
  }
  boost::json::value value(std::string_view command, const std::string& json) {
    return families.value("menu", command, json);
  }

  // Public so that tests can reach the other families, the backend recorder and the host through
  // the same page. Each MenuPage has its own, so handles and numbered ids do not carry over
  // between tests.
  ResourceFamilies families;
};

using Ids = std::vector<std::string>;

// Follows one menu through its edits. It starts as [a]; appending gives [a, sub], prepending [b,
// a, sub], and inserting c at position 2 gives [b, a, c, sub].
TEST(MenuFamily, BuildsAndEditsMenuTrees) {
  MenuPage page;
  const auto a = page.make("item", R"({"id":"a","text":"A"})");
  const auto b = page.make("check", R"({"id":"b","checked":true})");
  const auto c = page.make("predefined", R"({"id":"c","item":"separator"})");
  const auto nested = page.make("item", R"({"id":"deep"})");
  const auto sub = page.make("submenu", "{\"id\":\"sub\",\"items\":[" + nested + "]}");
  const auto menu = page.make("menu", "{\"id\":\"m\",\"items\":[" + a + "]}");

  page.value("append", "{\"rid\":" + menu + ",\"items\":[" + sub + "]}");
  page.value("prepend", "{\"rid\":" + menu + ",\"items\":[" + b + "]}");
  page.value("insert", "{\"rid\":" + menu + ",\"items\":[" + c + "],\"position\":2}");
  EXPECT_EQ(page.ids(menu), (Ids{"b", "a", "c", "sub"}));

  // "deep" sits inside the submenu, so `get` has to search the whole tree, not just the direct
  // children.
  const auto found = page.value("get", "{\"rid\":" + menu + ",\"id\":\"deep\"}");
  EXPECT_EQ(found, boost::json::parse("{\"rid\":" + nested + R"(,"id":"deep","kind":"item"})"));
  // An id that is not found is answered with null and is not an error.
  EXPECT_EQ(page.value("get", "{\"rid\":" + menu + ",\"id\":\"none\"}"), nullptr);

  page.value("remove", "{\"rid\":" + menu + ",\"item\":" + a + "}");
  // With a gone, the list is [b, c, sub], so position 0 is b. The reply describes the removed
  // node, while a position past the end, as in the next call, gives null and changes nothing.
  const auto removed = page.value("remove_at", "{\"rid\":" + menu + ",\"position\":0}");
  EXPECT_EQ(removed.at("id"), "b");
  EXPECT_EQ(page.value("remove_at", "{\"rid\":" + menu + ",\"position\":5}"), nullptr);
  EXPECT_EQ(page.ids(menu), (Ids{"c", "sub"}));

  // The menu keeps its items when the page lets go of their handles.
  page.families.value("resources", "close", "{\"rid\":" + sub + "}");
  EXPECT_EQ(page.ids(menu), (Ids{"c", "sub"}));
  // A handle for it comes back with the listing.
  const auto listed = page.value("items", "{\"rid\":" + menu + "}");
  // Item 1 is the submenu whose first handle was closed above. Using the listed handle proves that
  // it is live, not just a number.
  EXPECT_TRUE(
      page.call("items", "{\"rid\":" + boost::json::serialize(listed.at(1).at("rid")) + "}").ok);
}

// Nodes made without an id are numbered in order of creation: the check item is 1, the plain item
// 2 and the menu 3. The errors below quote `2` and `3`, so making another node before these would
// change the expected texts.
TEST(MenuFamily, ItemStateReadsBackAndRespectsTheKind) {
  MenuPage page;
  const auto check = page.make("check", R"({"text":"Wrap","accelerator":"Ctrl+W"})");
  const auto item = page.make("item", R"({"text":"Plain","enabled":false})");
  const auto menu = page.make("menu");
  // Builds the arguments around a handle; rest, when given, must begin with a comma because it
  // follows the rid member.
  const auto on = [](const std::string& rid, std::string_view rest = "") {
    return "{\"rid\":" + rid + std::string(rest) + "}";
  };
  EXPECT_EQ(page.value("text", on(check)), "Wrap");
  // The options did not mention `checked`, so a check item starts unchecked.
  EXPECT_EQ(page.value("is_checked", on(check)), false);
  page.value("set_checked", on(check, R"(,"checked":true)"));
  EXPECT_EQ(page.value("is_checked", on(check)), true);
  EXPECT_EQ(page.value("is_enabled", on(item)), false);
  page.value("set_enabled", on(item, R"(,"enabled":true)"));
  EXPECT_EQ(page.value("is_enabled", on(item)), true);
  page.value("set_text", on(item, R"(,"text":"Renamed")"));
  EXPECT_EQ(page.value("text", on(item)), "Renamed");
  page.value("set_accelerator", on(item, R"(,"accelerator":null)"));

  struct Case {
    std::string command, args, error;
  };
  const std::string sub = page.make("submenu", R"({"id":"s"})");
  const std::string icon = page.make("icon", R"({"id":"ic"})");
  // An image handle serves two rows below: as a real icon offered to an item that cannot have one,
  // and as a handle that is not a menu node at all.
  const std::string image = boost::json::serialize(
      page.families.value("image", "new", R"({"rgba":[0,0,0,0],"width":1,"height":1})"));
  // Errors name the node by its id and its kind. The set_icon row passes a genuine image, so the
  // refusal can come only from the kind of the node, not from a bad icon.
  const Case cases[] = {
      {"is_checked", on(item), "`2` is an item, which has no checked state"},
      {"is_checked", on(icon), "`ic` is an icon, which has no checked state"},
      {"text", on(menu), "`3` is a menu, which has no text"},
      {"set_icon", on(item, ",\"icon\":" + image), "`2` is an item, which has no icon"},
      {"set_accelerator", on(sub, R"(,"accelerator":"Ctrl+S")"),
       "`s` is a submenu, which has no accelerator"},
      {"set_accelerator", on(item, R"(,"accelerator":"Ctrl+Nope")"),
       "invalid accelerator \"Ctrl+Nope\": unknown key `Nope`"},
      {"set_checked", on(check, R"(,"checked":"yes")"),
       "invalid args `checked` for command `set_checked`: invalid type: string \"yes\", expected "
       "a boolean"},
      {"text", on(image), "resource " + image + " is not a menu or menu item"},
  };
  for (const auto& c : cases) {
    const auto reply = page.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
    EXPECT_EQ(resource_testing::text_of(reply.value), c.error) << c.command << " " << c.args;
  }
}

// An option is checked only if the kind uses it. A `checked` of "yes" is ignored for a plain item
// here, yet refused for a check item in RefusesTreesThatCannotBe. An accelerator that would not
// parse is likewise ignored for menus and submenus.
TEST(MenuFamily, NewIgnoresOptionsThatDoNotApplyToTheKind) {
  MenuPage page;
  const std::string_view made[][2] = {
      {"item", R"({"checked":"yes","items":5,"item":7,"icon":"x"})"},
      {"icon", R"({"checked":1,"items":"no"})"},
      {"menu", R"({"text":5,"enabled":"no","checked":"yes","accelerator":"Bad+Key","icon":1})"},
      {"submenu", R"({"checked":"yes","accelerator":"Bad+Key","icon":1,"item":"nope"})"},
      {"predefined", R"({"item":"copy","checked":"yes","items":5,"accelerator":7})"},
  };
  for (const auto& [kind, options] : made) {
    const auto reply = page.call(
        "new", "{\"kind\":\"" + std::string(kind) + "\",\"options\":" + std::string(options) + "}");
    EXPECT_TRUE(reply.ok) << kind << " " << options << ": "
                          << resource_testing::text_of(reply.value);
  }
  // Being ignored also means not being stored: the item still has no checked state although
  // `checked` was true.
  const auto item = page.make("item", R"({"id":"plain","checked":true})");
  EXPECT_EQ(resource_testing::text_of(page.call("is_checked", "{\"rid\":" + item + "}").value),
            "`plain` is an item, which has no checked state");
}

// Covers changes that would break the tree, such as cycles, a menu used as an item or a position
// out of range, together with malformed options and commands this platform lacks.
TEST(MenuFamily, RefusesTreesThatCannotBe) {
  MenuPage page;
  const auto menu = page.make("menu", R"({"id":"m"})");
  const auto outer = page.make("submenu", R"({"id":"outer"})");
  const auto inner = page.make("submenu", R"({"id":"inner"})");
  const auto item = page.make("item", R"({"id":"i"})");
  // This must come before the cases: with inner already in outer, putting outer into inner would
  // close a loop.
  page.value("append", "{\"rid\":" + outer + ",\"items\":[" + inner + "]}");
  struct Case {
    std::string command, args, error;
  };
  // The rows run in order on the same nodes and count on earlier refusals having changed nothing.
  // Appending [item, 99999] fails on its second handle, and the later `remove` row still expects
  // the item not to be in the menu, so an append adds all of its items or none.
  const Case cases[] = {
      {"append", "{\"rid\":" + inner + ",\"items\":[" + outer + "]}",
       "submenu `outer` cannot be put inside itself"},
      {"append", "{\"rid\":" + inner + ",\"items\":[" + inner + "]}",
       "submenu `inner` cannot be put inside itself"},
      {"append", "{\"rid\":" + outer + ",\"items\":[" + menu + "]}",
       "menu `m` cannot be an item; use a submenu"},
      {"append", "{\"rid\":" + item + ",\"items\":[]}", "`i` is not a menu"},
      {"insert", "{\"rid\":" + menu + ",\"items\":[" + item + "],\"position\":1}",
       "position 1 is out of range for a menu of 0 items"},
      {"append", "{\"rid\":" + menu + ",\"items\":[" + item + ",99999]}",
       "no resource with id 99999"},
      {"append", "{\"rid\":" + menu + ",\"items\":" + item + "}",
       "invalid args `items` for command `append`: invalid type: integer `" + item +
           "`, expected a sequence of u32"},
      {"remove", "{\"rid\":" + menu + ",\"item\":" + item + "}", "`i` is not an item of `m`"},
      {"new", R"({"kind":"radio"})",
       "invalid args `kind` for command `new`: unknown menu kind \"radio\", expected one of: "
       "menu, submenu, item, check, icon, predefined"},
      {"new", R"({"kind":"predefined"})",
       "invalid args `options` for command `new`: a predefined item needs the field `item`"},
      {"new", R"({"kind":"predefined","options":{"item":"services"}})",
       "invalid args `options` for command `new`: unknown predefined item \"services\""},
      {"new", R"({"kind":"item","options":{"text":5}})",
       "invalid args `options` for command `new`: field `text`: invalid type: integer `5`, "
       "expected a string"},
      {"new", R"({"kind":"check","options":{"checked":"yes"}})",
       "invalid args `options` for command `new`: field `checked`: invalid type: string \"yes\", "
       "expected a boolean"},
      {"new", R"({"kind":"item","options":[]})",
       "invalid args `options` for command `new`: invalid type: sequence, expected a map"},
      {"set_as_window_menu", "{\"rid\":" + outer + "}",
       "`outer` is a submenu; a menu bar needs a menu"},
      {"set_as_window_menu", "{\"rid\":" + menu + ",\"window\":\"nope\"}",
       "no window labelled `nope`"},
      {"set_as_help_menu_for_nsapp", "{\"rid\":" + menu + "}", "not supported on this platform"},
      {"set_as_windows_menu_for_nsapp", "{\"rid\":" + menu + "}", "not supported on this platform"},
      {"popup", "{\"rid\":" + menu + ",\"at\":{\"x\":1}}",
       "invalid args `at` for command `popup`: invalid type: map, expected a map with numbers "
       "`x` and `y`"},
      {"destroy", "{}", "Command plugin:menu|destroy not found"},
  };
  for (const auto& c : cases) {
    const auto reply = page.call(c.command, c.args);
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
    EXPECT_EQ(resource_testing::text_of(reply.value), c.error) << c.command << " " << c.args;
  }
  // Nothing refused was changed.
  EXPECT_EQ(page.ids(menu), Ids{});
  // inner was the target of both refused cycles, so it must be empty still.
  EXPECT_EQ(page.ids(inner), Ids{});
}

// The recorder stands in for the window system: it keeps each menu bar and popup it is asked to
// show, and its activate callback plays the part of a user choosing an item.
TEST(MenuFamily, MenuBarsFollowTheirTreesAndActivationsReachPages) {
  MenuPage page;
  auto& recorder = page.families.backend.recorder;
  const auto check = page.make("check", R"({"id":"wrap"})");
  const auto first = page.make("menu", "{\"id\":\"first\",\"items\":[" + check + "]}");
  const auto second = page.make("menu", R"({"id":"second"})");

  // The reply is the menu that was replaced, null here as the window had none. Setting the second
  // menu further down returns the first.
  EXPECT_EQ(page.value("set_as_window_menu", "{\"rid\":" + first + "}"), nullptr);
  ASSERT_EQ(recorder.bars.size(), 1u);
  EXPECT_EQ(recorder.bars[0].first, "main");
  EXPECT_EQ(recorder.bars[0].second->id, "first");
  // A change to an item of a shown menu shows the menu again.
  page.value("set_text", "{\"rid\":" + check + ",\"text\":\"Wrap\"}");
  // No call asked for the bar again; changing the text of an item inside it was enough to add a
  // second entry.
  ASSERT_EQ(recorder.bars.size(), 2u);
  EXPECT_EQ(recorder.bars[1].second->items().at(0)->text, "Wrap");
  const auto previous = page.value("set_as_window_menu", "{\"rid\":" + second + "}");
  EXPECT_EQ(previous.at("id"), "first");

  // Positions may be fractional but end up as whole pixels, with the fraction dropped: 20.7
  // becomes 20, not 21.
  page.value("popup", "{\"rid\":" + first + ",\"at\":{\"x\":10,\"y\":20.7}}");
  ASSERT_EQ(recorder.popups.size(), 1u);
  ASSERT_TRUE(recorder.popups[0].position.has_value());
  EXPECT_EQ(recorder.popups[0].position->x, 10);
  EXPECT_EQ(recorder.popups[0].position->y, 20);

  // Before the event family is up an activation goes nowhere, but still
  // toggles the check item.
  ASSERT_TRUE(recorder.activate);
  // Both activations use this same node, so its state goes from unchecked to checked and back.
  const auto node = recorder.bars[0].second->items().at(0);
  recorder.activate(node);
  EXPECT_TRUE(node->checked);
  resource_testing::RecordingEvents events;
  page.families.host.events = &events;
  recorder.activate(node);
  EXPECT_FALSE(node->checked);
  // Exactly one event: the activation made before `events` was attached is dropped, not kept for
  // later delivery.
  ASSERT_EQ(events.emitted.size(), 1u);
  EXPECT_EQ(events.emitted[0].first, std::string(menu_event_name));
  EXPECT_EQ(events.emitted[0].second, boost::json::parse(R"({"id":"wrap"})"));
}

// The listing supplies handles, and each text is fetched through its own handle, so the test also
// shows that the default submenus are usable resources. Order matters in the comparison.
TEST(MenuFamily, DefaultMenuHasTheUsualSubmenus) {
  MenuPage page;
  const auto made = page.value("create_default", "{}");
  EXPECT_EQ(made.at("kind"), "menu");
  const auto items =
      page.value("items", "{\"rid\":" + boost::json::serialize(made.at("rid")) + "}");
  std::vector<std::string> texts;
  for (const auto& item : items.as_array())
    texts.emplace_back(
        page.value("text", "{\"rid\":" + boost::json::serialize(item.at("rid")) + "}").as_string());
  EXPECT_EQ(texts, (Ids{"File", "Edit", "View", "Window"}));
}

}  // namespace
}  // namespace kestor
