// SPDX-License-Identifier: MIT
#pragma once

#include <optional>
#include <string_view>

#include <boost/json/value.hpp>

namespace kestor {

// Where events for pages go: the event family implements it, other
// families and the application emit through it. UI thread only.
class EventSink {
 public:
  virtual ~EventSink() = default;

  // Delivers `event` to every page listening for it; with a `target`, only
  // to listeners of that window or web view label (and to global ones).
  virtual void emit(std::string_view event, const boost::json::value& payload,
                    std::optional<std::string_view> target) = 0;
};

}  // namespace kestor
