#include "access/direct/Login.h"

namespace db::direct {

LoginResult Login(Connection& conn, const ConnectParams& params, uint8_t collation) {
  LoginMachine machine(params, collation);
  for (;;) {
    const LoginMachine::Step step = conn.Drive(machine);
    if (step.kind == LoginMachine::Step::kDone) return machine.Result();
    conn.StartTls(machine.TlsOptionsToUse());
  }
}

}  // namespace db::direct
