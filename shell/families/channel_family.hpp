// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "shell/bridge/facility.hpp"

namespace kestor {

// The bridge's own channel facility. Native code that streams a large value
// to a page parks it under a channel id; the page fetches it once with
// "plugin:__PERCH_CHANNEL__|fetch" and {"id": <number>}, which the
// permission table never refuses.
class ChannelFacility final : public Facility {
 public:
  static constexpr std::string_view facility_name = "__PERCH_CHANNEL__";

  std::string_view name() const override { return facility_name; }
  Result<void> initialize(const boost::json::value*, FacilityHost&) override { return {}; }
  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant> grants) override;

  // Parks JSON text for one fetch. Safe from any thread.
  void park(std::uint32_t id, std::string json);

 private:
  std::mutex m_mutex;
  std::map<std::uint32_t, std::string> m_parked;
};

}  // namespace kestor
