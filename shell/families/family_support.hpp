// SPDX-License-Identifier: MIT
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "access/catalogue.hpp"
#include "base/result.hpp"
#include "base/task_pool.hpp"
#include "shell/bridge/facility.hpp"
#include "shell/bridge/invoke.hpp"

// What every built-in family does the same way: one table from command name
// to handler, which both answers the calls and lists the family's commands
// for the permission catalogue, so that each name is written once.
namespace kestor::families {

// Sends a family's answer: the value on success, the error text otherwise.
inline void send_answer(ReplySlot& reply, const Result<boost::json::value>& answer) {
  if (answer) {
    reply.resolve(*answer);
  } else {
    reply.reject(answer.error_text());
  }
}

// The answer for a command the family does not know. The permission table
// refuses names it does not grant, so this is a defence only.
inline Error unknown_command(std::string_view family, std::string_view command) {
  return make_error(command_not_found_text(family, command));
}

// Runs `task` on the worker pool for the call that `reply` answers. Nothing
// may escape a worker task: an exception it throws is the call's failure,
// with the exception's message. The reply slot answers at most once, so a
// task that replied before it threw keeps its reply.
template <class Task>
void run_on_pool(TaskPool& tasks, std::shared_ptr<ReplySlot> reply, Task task) {
  tasks.post([reply = std::move(reply), task = std::move(task)]() mutable {
    try {
      task();
    } catch (const std::exception& error) {
      reply->reject(error.what());
    }
  });
}

// Runs `work` on the worker pool and sends what it returns as the answer.
template <class Work>
void answer_on_pool(TaskPool& tasks, std::shared_ptr<ReplySlot> reply, Work work) {
  auto slot = reply;
  run_on_pool(tasks, std::move(reply), [slot = std::move(slot), work = std::move(work)]() mutable {
    send_answer(*slot, work());
  });
}

// Whether the application's default permission set grants a command, or it
// is only listed in the catalogue (its allow and deny permissions exist).
enum class Granted { by_default, on_request };

// What a command run on the worker pool is given. It must not touch the
// family, which may be gone by then: what it needs of the family comes as
// the family's WorkerState, copied on the UI thread.
struct WorkerCall {
  FacilityHost& host;
  const CommandRequest& request;
  const std::vector<access::Grant>& grants;
};

// What answers one command of `Family`, in one of three shapes:
//  - answer: runs on the UI thread and returns the answer, which is sent;
//  - reply: runs on the UI thread and uses the request's reply slot itself,
//    now or later (reply text written by hand, work handed on);
//  - work: runs on the worker pool (see WorkerCall) and returns the answer.
// An empty handler is a command the catalogue lists but the shell does not
// implement: it is answered as an unknown command.
template <class Family>
class Handler {
 public:
  using Answer = Result<boost::json::value> (Family::*)(std::string_view command,
                                                        const CommandRequest& request);
  using Reply = void (Family::*)(std::string_view command, CommandRequest& request);
  using Work = Result<boost::json::value> (*)(const typename Family::WorkerState& state,
                                              const WorkerCall& call);

  Handler() = default;
  Handler(Answer answer) : m_kind(Kind::answer), m_answer(answer) {}
  Handler(Reply reply) : m_kind(Kind::reply), m_reply(reply) {}
  Handler(Work work) : m_kind(Kind::work), m_work(work) {}

  // Handles one call; the reply slot is used exactly once, now or later.
  void run(Family& family, FacilityHost& host, std::string_view command, CommandRequest request,
           std::vector<access::Grant> grants) const {
    switch (m_kind) {
      case Kind::none:
        send_answer(*request.reply, unknown_command(Family::commands.family, command));
        return;
      case Kind::answer:
        send_answer(*request.reply, (family.*m_answer)(command, request));
        return;
      case Kind::reply:
        (family.*m_reply)(command, request);
        return;
      case Kind::work: {
        auto reply = request.reply;
        // The task holds the host, not the family: the host lives as long
        // as the application, and so as long as the pool.
        answer_on_pool(host.tasks, std::move(reply),
                       [work = m_work, &host, state = family.worker_state(),
                        request = std::move(request), grants = std::move(grants)] {
                         return work(state, WorkerCall{host, request, grants});
                       });
        return;
      }
    }
  }

 private:
  enum class Kind { none, answer, reply, work };
  Kind m_kind = Kind::none;
  Answer m_answer = nullptr;
  Reply m_reply = nullptr;
  Work m_work = nullptr;
};

// One entry of a family's table.
template <class Family>
struct Command {
  std::string_view name;
  Handler<Family> handler{};
  Granted granted = Granted::by_default;
};

// A family's commands: its name, a table from command name to handler, and
// the scope permissions its catalogue carries (they name no command). The
// table's order is the catalogue's order.
template <class Family>
struct CommandTable {
  std::string_view family;
  std::vector<Command<Family>> commands;
  std::vector<access::Permission> scope_permissions{};

  // The entry of `name`, or nothing. A look-up on every call: the tables are
  // a few dozen names at most.
  const Command<Family>* find(std::string_view name) const {
    for (const auto& command : commands)
      if (command.name == name) return &command;
    return nullptr;
  }

  // The family's part of the permission catalogue.
  access::FamilyCatalogue catalogue() const {
    access::FamilyCatalogue catalogue{.name = std::string(family)};
    for (const auto& command : commands) {
      auto& list = command.granted == Granted::by_default ? catalogue.default_commands
                                                          : catalogue.other_commands;
      list.emplace_back(command.name);
    }
    catalogue.scope_permissions = scope_permissions;
    return catalogue;
  }
};

// A family answered from its table `Family::commands` (a static
// CommandTable<Family>). A call before initialize() is answered as an
// unknown command. A family that runs commands on the worker pool declares
// `WorkerState` and `worker_state()`: what those commands take with them.
template <class Family>
class TableFamily : public Facility {
 public:
  // What a worker command of a family without state of its own gets.
  struct WorkerState {};
  WorkerState worker_state() const { return {}; }

  std::string_view name() const final { return Family::commands.family; }

  Result<void> initialize(const boost::json::value*, FacilityHost& host) final {
    m_host = &host;
    return start(host);
  }

  void handle(std::string_view command, CommandRequest request,
              std::vector<access::Grant> grants) override {
    const auto* entry = Family::commands.find(command);
    if (entry == nullptr || m_host == nullptr) {
      send_answer(*request.reply, unknown_command(name(), command));
      return;
    }
    entry->handler.run(static_cast<Family&>(*this), *m_host, command, std::move(request),
                       std::move(grants));
  }

 protected:
  // What the family sets up once it has its host.
  virtual Result<void> start(FacilityHost&) { return {}; }

  // Valid from initialize() on; every handler runs after it.
  FacilityHost& host() const { return *m_host; }

 private:
  FacilityHost* m_host = nullptr;
};

}  // namespace kestor::families
