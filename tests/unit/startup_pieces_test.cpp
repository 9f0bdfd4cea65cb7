// SPDX-License-Identifier: MIT
// Pieces of start-up that need no window: the facility list and the
// language tag handed to the engine.
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/bridge/facility.hpp"
#include "shell/platform/posix/locale.hpp"
#include "shell/platform/windows/browser_arguments.hpp"

namespace kestor {
namespace {

// Checks two start-up steps: how a facility list orders, replaces and finds its entries by name,
// and how a POSIX locale name becomes a language tag or nothing. The stub facility carries a
// number beside its name, so that two entries of the same name can be told apart after one has
// replaced the other.
class NamedFacility final : public Facility {
 public:
  NamedFacility(std::string name, int tag) : m_name(std::move(name)), m_tag(tag) {}
  std::string_view name() const override { return m_name; }
  Result<void> initialize(const boost::json::value*, FacilityHost&) override { return {}; }
  void handle(std::string_view, CommandRequest request, std::vector<access::Grant>) override {
    request.reply->discard();
  }
  int tag() const { return m_tag; }

 private:
  std::string m_name;
  int m_tag;
};

TEST(FacilityList, KeepsOrderAndReRegisteringMovesTheNameToTheEnd) {
  FacilityList list;
  list.add(std::make_unique<NamedFacility>("opener", 1));
  list.add(std::make_unique<NamedFacility>("path", 2));
  list.add(std::make_unique<NamedFacility>("event", 3));
  list.add(std::make_unique<NamedFacility>("opener", 4));
  EXPECT_THAT(list.names(), testing::ElementsAre("path", "event", "opener"));
  // The cast holds because this list is given only NamedFacility objects. Tag 4 shows that the
  // later object took over the name; moving the first one to the end would give 1.
  EXPECT_EQ(static_cast<NamedFacility*>(list.find("opener"))->tag(), 4);
  EXPECT_EQ(list.find("Opener"), nullptr);
  EXPECT_EQ(list.find(""), nullptr);
}

TEST(LanguageTag, ComesFromTheLocaleName) {
  EXPECT_EQ(language_tag_from_locale("en_US.UTF-8"), "en-US");
  EXPECT_EQ(language_tag_from_locale("de_DE@euro"), "de-DE");
  EXPECT_EQ(language_tag_from_locale("fr"), "fr");
  // Case is normalised on both sides of the separator, so "PT_br" becomes "pt-BR".
  EXPECT_EQ(language_tag_from_locale("PT_br"), "pt-BR");
  EXPECT_EQ(language_tag_from_locale("C"), std::nullopt);
  EXPECT_EQ(language_tag_from_locale("C.UTF-8"), std::nullopt);
  EXPECT_EQ(language_tag_from_locale("POSIX"), std::nullopt);
  // A malformed part refuses the whole name: "en_USA" does not fall back to "en".
  EXPECT_EQ(language_tag_from_locale("e1_XX"), std::nullopt);
  EXPECT_EQ(language_tag_from_locale("en_USA"), std::nullopt);
}

}  // namespace
}  // namespace kestor

namespace kestor {
namespace {}  // namespace
}  // namespace kestor
