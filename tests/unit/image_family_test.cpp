// SPDX-License-Identifier: MIT
#include "shell/families/image_family.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include "tests/unit/resource_families_harness.hpp"

namespace kestor {
namespace {

using resource_testing::ResourceFamilies;

// `new` answers with the bare resource id, which is serialised straight into the arguments of the
// later calls. Size and pixels are read back separately, and a call made under another web view's
// label must fail even though the id is real.
TEST(ImageFamily, RoundTripsPixelsAndSize) {
  ResourceFamilies families;
  const auto rid =
      families.value("image", "new", R"({"rgba":[1,2,3,4,5,6,7,255],"width":2,"height":1})");
  const auto args = "{\"rid\":" + boost::json::serialize(rid) + "}";
  EXPECT_EQ(families.value("image", "size", args), boost::json::parse(R"({"width":2,"height":1})"));
  EXPECT_EQ(families.value("image", "rgba", args), boost::json::parse("[1,2,3,4,5,6,7,255]"));
  // Only the web view that made it holds it.
  EXPECT_FALSE(families.call("image", "size", args, "other").ok);
  // Every width of number reads back as written.
  const auto edges = boost::json::serialize(families.value(
      "image", "new", R"({"rgba":[0,9,10,99,100,199,200,255],"width":1,"height":2})"));
  // The values sit on both sides of each change in digit count, 9 to 10 and 99 to 100, and at the
  // ends of the byte range, so a number writer that drops or adds a digit is caught.
  EXPECT_EQ(families.value("image", "rgba", "{\"rid\":" + edges + "}"),
            boost::json::parse("[0,9,10,99,100,199,200,255]"));
}

// The test backend's image format is the letters IMG, a width byte, a height byte and then RGBA
// pixels. The numbers 73, 77, 71 in the JSON form are those same letters, so both ways of passing
// the bytes must give one 1x1 image with pixel 9, 8, 7, 6.
TEST(ImageFamily, DecodesBytesFromAMemberOrTheWholeBody) {
  ResourceFamilies families;
  const Bytes encoded = {'I', 'M', 'G', 1, 1, 9, 8, 7, 6};
  const auto raw = families.call("image", "from_bytes", InvokeBody(encoded));
  ASSERT_TRUE(raw.ok);
  const auto member = families.value("image", "from_bytes", R"({"bytes":[73,77,71,1,1,9,8,7,6]})");
  for (const auto& rid : {raw.value, member})
    EXPECT_EQ(families.value("image", "rgba", "{\"rid\":" + boost::json::serialize(rid) + "}"),
              boost::json::parse("[9,8,7,6]"));
}

// The order of steps is the test: the decode starts, the page is replaced, and only then does the
// held work run. The call must fail, and no handle may be left for a page that can no longer close
// it.
TEST(ImageFamily, AnImageDecodedForAPageThatHasGoneIsDropped) {
  ResourceFamilies families;
  const Bytes encoded = {'I', 'M', 'G', 1, 1, 9, 8, 7, 6};
  // Without the hold, the decode could finish before the page commit below, and the call would
  // simply succeed.
  families.backend.hold_dispatches();
  auto reply = families.start("image", "from_bytes", InvokeBody(encoded));
  families.observer("image").on_page_committed(families.main_window(), "");
  families.backend.run_held(1);
  const auto gone = reply.get();
  EXPECT_FALSE(gone.ok);
  EXPECT_EQ(resource_testing::text_of(gone.value), "the page that asked for the image has gone");
  // Checks the table as well as the reply, since an error reply alone would not show that a handle
  // had leaked.
  EXPECT_EQ(families.table->size("main"), 0u);
  // The new page's own calls get their handles.
  EXPECT_TRUE(families.call("image", "from_bytes", InvokeBody(encoded)).ok);
  EXPECT_EQ(families.table->size("main"), 1u);
}

// Error texts are compared whole, so rewording a message means changing its row here. Rows with a
// wrong type or range name the argument at fault, while rows about the size of the data come from
// arguments that parsed properly. In the truncated row, 2x2 pixels need 16 bytes and one is given.
TEST(ImageFamily, BadArgumentsAndBadDataGetClearErrors) {
  struct Case {
    std::string_view command, args, error;
  };
  const Case cases[] = {
      {"new", R"({"width":1,"height":1})",
       "invalid args `rgba` for command `new`: command new missing required key rgba"},
      {"new", R"({"rgba":"abcd","width":1,"height":1})",
       "invalid args `rgba` for command `new`: invalid type: string \"abcd\", expected a "
       "sequence"},
      {"new", R"({"rgba":[1,2,3,256],"width":1,"height":1})",
       "invalid args `rgba` for command `new`: invalid value: integer `256`, expected u8"},
      {"new", R"({"rgba":[1,2,3,-1],"width":1,"height":1})",
       "invalid args `rgba` for command `new`: invalid value: integer `-1`, expected u8"},
      {"new", R"({"rgba":[1,2,3,null],"width":1,"height":1})",
       "invalid args `rgba` for command `new`: invalid type: null, expected u8"},
      {"new", R"({"rgba":[1,2,3,4],"width":-1,"height":1})",
       "invalid args `width` for command `new`: invalid value: integer `-1`, expected u32"},
      {"new", R"({"rgba":[1,2,3,4],"width":1})",
       "invalid args `height` for command `new`: command new missing required key height"},
      {"new", R"({"rgba":[],"width":0,"height":1})",
       "an image needs a width and a height of at least 1 pixel"},
      {"new", R"({"rgba":[1,2,3,4,5],"width":1,"height":1})",
       "the rgba data holds 5 bytes, but a 1x1 image needs width * height * 4 bytes"},
      {"new", R"({"rgba":[1,2,3,4],"width":2,"height":1})",
       "the rgba data holds 4 bytes, but a 2x1 image needs width * height * 4 bytes"},
      // width * height * 4 wraps to 0 in 64 bits; the data must still be refused.
      {"new", R"({"rgba":[],"width":2147483648,"height":2147483648})",
       "the rgba data holds 0 bytes, but a 2147483648x2147483648 image needs width * height * "
       "4 bytes"},
      {"from_bytes", R"({"bytes":[1,2,3]})", "invalid image data: unknown format"},
      {"from_bytes", R"({"bytes":[73,77,71,2,2,0]})", "invalid image data: truncated"},
      {"from_bytes", R"({"data":[1]})",
       "invalid args `bytes` for command `from_bytes`: command from_bytes missing required key "
       "bytes"},
      {"from_path", R"({"path":"/nowhere.png"})", "cannot read image /nowhere.png: no such file"},
      {"from_path", R"({"path":7})",
       "invalid args `path` for command `from_path`: invalid type: integer `7`, expected a "
       "borrowed string"},
      {"size", R"({"rid":12345})", "no resource with id 12345"},
      {"rgba", R"({})",
       "invalid args `rid` for command `rgba`: command rgba missing required key rid"},
      {"resize", R"({})", "Command plugin:image|resize not found"},
  };
  ResourceFamilies families;
  for (const auto& c : cases) {
    const auto reply = families.call("image", c.command, c.args);
    // EXPECT rather than ASSERT, so one wrong message does not hide the results of the rows after
    // it.
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args;
    EXPECT_EQ(resource_testing::text_of(reply.value), c.error) << c.command << " " << c.args;
  }
}

// Menus and images share one id space, so a valid id may name the wrong kind of resource. The
// image commands must check the kind and say so, not treat the id as missing.
TEST(ImageFamily, AMenuHandleIsNotAnImage) {
  ResourceFamilies families;
  // Unlike an image, a new menu is answered with an object, so the id has to be taken from its
  // `rid` member.
  const auto menu = families.value("menu", "new", R"({"kind":"menu"})");
  const auto reply =
      families.call("image", "size", "{\"rid\":" + boost::json::serialize(menu.at("rid")) + "}");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(resource_testing::text_of(reply.value),
            "resource " + boost::json::serialize(menu.at("rid")) + " is not an image");
}

}  // namespace
}  // namespace kestor
