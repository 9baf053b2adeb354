#pragma once
// The alerts' folder on disk (owner only): mails waiting for their server (fila/), mails a server
// refused for good (recusados/), and estado.json: the keys of the events already mailed, since
// when silence is watched, and a check-in still to make. Several processes may share it (the
// program and tarvix-dump): the state is changed under a held file, and one process delivers at
// a time.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileCalls.h"

namespace alerts {

struct QueuedMail {
  std::string path;  // the entry's file
  std::string from;
  std::vector<std::string> to;
  std::string subject;
  std::string message;      // as it goes to the server
  std::string logFolder;    // whose run log says what became of it; empty: none
  std::string lastProblem;  // the kind of the last reason it did not go, so that a reason is logged once
};

struct PendingCheckIn {
  std::string runFolder;
  std::string logFolder;
};

class Outbox {
 public:
  // Creates the folder when missing; throws std::runtime_error naming it and the reason.
  explicit Outbox(std::string folder);

  // Whether the event of that key was dealt with already; Remember records it, after its mail
  // is safely queued, so that a queue that cannot be written loses no event.
  bool Said(const std::string& key);
  void Remember(const std::string& key);
  // The first moment silence was watched (now, the first time it is asked).
  std::time_t WatchingSince(std::time_t now);

  void Enqueue(QueuedMail mail, std::time_t now);
  std::vector<QueuedMail> Queued() const;  // oldest first
  void Remove(const QueuedMail& mail);
  void SetAside(const QueuedMail& mail);  // into recusados/
  void Rewrite(const QueuedMail& mail);   // its lastProblem changed

  void SetCheckIn(const PendingCheckIn& checkIn);
  std::optional<PendingCheckIn> TakeCheckIn();

  const std::string& Folder() const { return folder_; }

 private:
  template <class Change>
  auto WithState(Change change);

  std::string folder_;  // ends with a delimiter
};

// Held while one process delivers; another finds it taken and leaves the queue to it.
class DeliveryTurn {
 public:
  explicit DeliveryTurn(const Outbox& outbox);
  bool Taken() const { return taken_; }

 private:
  platform::files::HeldFile held_;
  bool taken_ = false;
};

}  // namespace alerts
