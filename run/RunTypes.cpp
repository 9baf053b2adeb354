/*
 * Turns an exception from the engine's layers into a Failure and sums a run's totals. FailureOf
 * tests the exception's type in a fixed order: file failure, server error, settings error, stop,
 * then anything else as Other. The message is always the exception's what().
 */
#include "run/RunTypes.h"

#include "access/MySQLError.h"
#include "dump/DumpTypes.h"
#include "platform/FileFailure.h"
#include "run/AdminSettings.h"

namespace run {

Failure FailureOf(const std::exception& e) {
  Failure f;
  f.message = e.what();
  if (const auto* file = dynamic_cast<const platform::FileFailure*>(&e)) {
    // A Read failure has no kind of its own and counts as Other, but still carries path, target
    // and cause.
    switch (file->Action()) {
      case platform::FileAction::CreateFolder:
        f.kind = FailureKind::CreateFolder;
        break;
      case platform::FileAction::CreateFile:
        f.kind = FailureKind::CreateFile;
        break;
      case platform::FileAction::Write:
        f.kind = FailureKind::WriteFile;
        break;
      case platform::FileAction::Rename:
        f.kind = FailureKind::RenameFile;
        break;
      case platform::FileAction::Read:
        f.kind = FailureKind::Other;
        break;
    }
    f.path = file->Path();
    f.target = file->Target();
    f.cause = file->Cause();
  } else if (const auto* server = dynamic_cast<const db::MySQLError*>(&e)) {
    f.kind = FailureKind::Server;
    f.code = server->Code();
    f.cause = server->what();
  } else if (const auto* settings = dynamic_cast<const SettingsError*>(&e)) {
    f.kind = FailureKind::Settings;
    f.cause = settings->Portuguese();
  } else if (dynamic_cast<const RunStopped*>(&e) || dynamic_cast<const dump::EDAStopped*>(&e)) {
    f.kind = FailureKind::Stopped;
  } else {
    f.kind = FailureKind::Other;
  }
  return f;
}

bool RunResult::Complete() const {
  // Differing sizes mean some listed object was never tried: with 5 listed and 4 tried, every
  // table ok, the run is still incomplete.
  if (stopped || failure.Failed() || tables.size() != listed.size()) return false;
  for (const TableOutcome& t : tables)
    if (!t.ok) return false;
  return true;
}

uint64_t RunResult::Bytes() const {
  uint64_t n = 0;
  for (const TableOutcome& t : tables) n += t.bytes;
  return n;
}

int64_t RunResult::Rows() const {
  int64_t n = 0;
  for (const TableOutcome& t : tables) n += t.rows;
  return n;
}

}  // namespace run
