#include "run/SharedSnapshot.h"

#include <exception>

#include "access/MySQLError.h"
#include "run/SnapshotPoint.h"

namespace run {
namespace {

constexpr unsigned kNoPrivilege = 1227;  // ER_SPECIFIC_ACCESS_DENIED_ERROR

// Holds commits back while it lives, on a connection of its own: BACKUP STAGE END and a
// transaction's start on the same connection would end that transaction.
class CommitBlock {
 public:
  explicit CommitBlock(const db::TMyConnection& model) : connection_(CloneConnectionSettings(model)) {
    connection_->Open();
    // A long write must not keep the run waiting for the lock.
    connection_->ExecSQL("SET SESSION lock_wait_timeout = 30");
    mariadb_ =
        connection_->ServerVersion().find("MariaDB") != std::string::npos && connection_->ServerMajorVersion() >= 10;
    if (mariadb_) {
      connection_->ExecSQL("BACKUP STAGE START");
      connection_->ExecSQL("BACKUP STAGE BLOCK_COMMIT");
    } else {
      connection_->ExecSQL("FLUSH TABLES WITH READ LOCK");
    }
  }
  ~CommitBlock() {
    try {
      connection_->ExecSQL(mariadb_ ? "BACKUP STAGE END" : "UNLOCK TABLES");
    } catch (...) {
      // Closing the connection lets go of the lock as well.
    }
    connection_->Close();
  }
  CommitBlock(const CommitBlock&) = delete;
  CommitBlock& operator=(const CommitBlock&) = delete;

 private:
  std::unique_ptr<db::TMyConnection> connection_;
  bool mariadb_ = false;
};

std::string Reason(const std::exception& e) {
  if (const auto* server = dynamic_cast<const db::MySQLError*>(&e))
    if (server->Code() == kNoPrivilege)
      return "the account lacks the RELOAD privilege, which one snapshot across connections needs";
  return e.what();
}

}  // namespace

std::unique_ptr<db::TMyConnection> CloneConnectionSettings(const db::TMyConnection& model) {
  auto c = std::make_unique<db::TMyConnection>();
  c->Server = model.Server;
  c->Port = model.Port;
  c->Database = model.Database;
  c->Username = model.Username;
  c->Password = model.Password;
  c->LoginPrompt = model.LoginPrompt;
  c->ConnectionTimeout = model.ConnectionTimeout;
  c->ReadTimeout = model.ReadTimeout;
  c->Pooling = model.Pooling;
  c->Options = model.Options;
  c->SetCheckBackslashes(model.CheckBackslashes());
  return c;
}

SharedSnapshot::SharedSnapshot(db::TMyConnection& first, unsigned wanted) {
  first.ConnectCounted();
  try {
    if (wanted > 1) JoinReaders(first, wanted);
  } catch (...) {
    first.ReleaseCounted();
    throw;
  }
  first.ReleaseCounted();
  if (snapshots_.empty()) {
    snapshots_.push_back(std::make_unique<Snapshot>(first));
    readers_.assign(1, &first);
  }
  point_ = snapshots_.front()->Point();
  AddGtidPosition(first, point_);
}

void SharedSnapshot::JoinReaders(db::TMyConnection& first, unsigned wanted) {
  std::string opened;
  for (unsigned i = 1; i < wanted; ++i) {
    auto c = CloneConnectionSettings(first);
    try {
      c->Open();
      // A reader that waits for its turn to write keeps its result open meanwhile.
      c->ExecSQL("SET SESSION net_write_timeout = 28800");
    } catch (const std::exception& e) {
      note_ = std::to_string(added_.size() + 1) + " of " + std::to_string(wanted) + " connections could be opened (" +
              e.what() + ")";
      break;
    }
    added_.push_back(std::move(c));
  }
  if (added_.empty()) return;
  try {
    const CommitBlock block(first);
    snapshots_.push_back(std::make_unique<Snapshot>(first));
    // Inside the commit block every reader sees the first one's moment: one point is enough.
    for (auto& c : added_) snapshots_.push_back(std::make_unique<Snapshot>(*c, Snapshot::ReadPoint::No));
  } catch (const std::exception& e) {
    snapshots_.clear();
    added_.clear();
    note_ = Reason(e) + ": read with one connection";
    return;
  }
  readers_.push_back(&first);
  for (auto& c : added_) readers_.push_back(c.get());
}

void SharedSnapshot::End() noexcept {
  for (auto& s : snapshots_) s->End();
  snapshots_.clear();
  for (auto& c : added_) c->Close();
  added_.clear();
  readers_.clear();
}

}  // namespace run
