#pragma once
// A replica's side of the binary-log protocol on a connection of our own: statements that set
// the session variables the server reads before it streams, the replica's registration, the
// dump request, and then one event per packet.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/Session.h"
#include "access/direct/Connection.h"

namespace db::direct {

inline constexpr uint8_t kComBinlogDump = 0x12;
inline constexpr uint8_t kComRegisterSlave = 0x15;
// MariaDB sends Annotate_rows events only when asked; without them the stream would have holes
// where they stand in the server's file.
inline constexpr uint16_t kDumpSendAnnotateRows = 0x02;

struct DumpRequest {
  std::string file;
  uint32_t position = 4;
  uint32_t serverId = 0;
  uint16_t flags = kDumpSendAnnotateRows;
};

// https://mariadb.com/kb/en/com_register_slave/
std::string BuildRegisterReplica(uint32_t serverId, std::string_view host, uint16_t port);
// https://mariadb.com/kb/en/com_binlog_dump/
std::string BuildDumpRequest(const DumpRequest& request);

class ReplicaStream {
 public:
  // Connects and logs in; throws MySQLError as a session's connect does.
  explicit ReplicaStream(const ConnectParams& params);

  // A statement without rows (SET ...); throws ServerError with the server's message.
  void Execute(std::string_view sql);
  void Register(uint32_t serverId);
  void StartDump(const DumpRequest& request);
  // The next event, without the packet's leading OK byte, valid until the next call; nothing
  // when the server ended the stream. Throws ServerError for the server's error (a purged log)
  // and MySQLError when the connection fails or stays silent past the limit.
  std::optional<std::string_view> NextEvent();
  // Whether bytes of a next event are already here, so reading it will not wait.
  bool EventWaiting() { return connection_->BufferedBytes() > 0; }
  // Silence allowed between events (0: none).
  void LimitSilence(int seconds) { connection_->LimitSilence(seconds); }
  std::string ServerVersion() const { return serverVersion_; }

 private:
  void ExpectOk();

  std::unique_ptr<Connection> connection_;
  std::string serverVersion_;
  std::string packet_;
};

}  // namespace db::direct
