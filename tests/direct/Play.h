#pragma once
// Runs a protocol machine against a script without a socket: its reads are served from the
// script's server turns, its writes checked against the client turns.
#include <string>
#include <string_view>

#include "access/MySQLError.h"
#include "tests/direct/Script.h"

namespace direct_test {

class Player {
 public:
  explicit Player(Script& script) : script_(script) {}

  // Plays until the machine gives a step other than reading, writing or starting TLS, and
  // returns it (valid until the next call); what the machine throws goes through. The end of
  // the script is a connection the server closed: MySQLError(CR_SERVER_LOST).
  template <class Machine>
  typename Machine::Step Next(Machine& machine) {
    using Step = typename Machine::Step;
    for (;;) {
      std::string_view in = std::string_view(input_).substr(pos_);
      const size_t before = in.size();
      Step step{};
      try {
        step = machine.Next(in);
      } catch (...) {
        pos_ += before - in.size();
        throw;
      }
      pos_ += before - in.size();
      if (step.kind == Step::kRead) {
        // As a connection's buffer: bytes taken stay where they are until more are read.
        input_.erase(0, pos_);
        pos_ = 0;
        if (!script_.Serve(input_))
          throw db::MySQLError(db::CR_SERVER_LOST, "the script's server closed the connection");
      } else if (step.kind == Step::kWrite) {
        script_.Written(step.bytes);
      } else if (IsStartTls<Step>(step)) {
        script_.TlsStarted();
      } else {
        return step;
      }
    }
  }

  // Served and not taken by the machine.
  std::string_view Unread() const { return std::string_view(input_).substr(pos_); }

 private:
  template <class Step>
  static bool IsStartTls(const Step& step) {
    if constexpr (requires { Step::kStartTls; })
      return step.kind == Step::kStartTls;
    else
      return false;
  }

  Script& script_;
  std::string input_;  // served; [pos_, end) not yet taken by the machine
  size_t pos_ = 0;
};

}  // namespace direct_test
