#pragma once
// Views that record what the windows' behaviour shows and answer its questions from queues.
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "windowcore/BackupView.h"
#include "windowcore/DataModule.h"
#include "windowcore/TrayView.h"

namespace windowcore_test {

using windowcore::MessageKind;

struct Box {
  MessageKind kind;
  std::string caption, text;
  int closesAfterMs;  // the auto-close in force when it was shown
};

// The dialogs both views share.
template <typename Base>
class RecordingDialogs : public Base {
 public:
  std::vector<Box> boxes;
  std::deque<bool> answers;                        // none left: the question is dismissed
  std::deque<std::optional<std::string>> folders;  // none left: cancelled
  std::function<void()> whileAsking;               // runs while a question is open
  int closesAfterMs = 0;

  void Message(MessageKind kind, const std::string& caption, const std::string& text) override {
    boxes.push_back({kind, caption, text, closesAfterMs});
  }
  bool Ask(const std::string& caption, const std::string& text) override {
    boxes.push_back({MessageKind::Plain, caption, "?" + text, closesAfterMs});
    if (whileAsking) std::exchange(whileAsking, nullptr)();
    if (answers.empty()) return false;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  std::optional<std::string> ChooseFolder(const std::string&, const std::string&, const std::string&) override {
    if (folders.empty()) return std::nullopt;
    auto answer = folders.front();
    folders.pop_front();
    return answer;
  }
};

class FakeTrayView final : public RecordingDialogs<windowcore::TrayView> {
 public:
  std::string timeText = "08:30";
  std::vector<std::string> events;  // in order
  bool timerRunning = true, iconActive = false, minimised = false, shown = true;
  std::string hint, caption;
  std::vector<std::string> opened;                     // the unattended folder of each backup window
  std::deque<windowcore::BackupWindowResult> results;  // what each backup window ends with
  bool runEnds = true;                                 // the window's run reaches its end

  void StartTimer() override { timerRunning = true; }
  void StopTimer() override { timerRunning = false; }
  void SetIconActive(bool active) override {
    if (iconActive != active) events.push_back(active ? "icon on" : "icon off");
    iconActive = active;
  }
  void SetIconAnimated(bool) override {}
  void SetIconHint(const std::string& h) override { hint = h; }
  void ShowNotice(const std::string& title, const std::string& text) override {
    events.push_back("notice " + title + ": " + text);
  }
  void SetCaption(const std::string& c) override { caption = c; }
  void SetMinimised(bool m) override { minimised = m; }
  void HideWindow() override { shown = false; }
  void ShowWindow() override {
    shown = true;
    minimised = false;
  }
  std::string ScheduleTimeText(std::time_t) const override { return timeText; }
  windowcore::BackupWindowResult OpenBackupWindow(const std::string& folder, std::function<void()> onRunEnd) override {
    opened.push_back(folder);
    events.push_back("window " + folder);
    windowcore::BackupWindowResult r;
    if (!results.empty()) {
      r = results.front();
      results.pop_front();
    }
    if (runEnds && r.outcome != windowcore::Outcome::NotDone && r.outcome != windowcore::Outcome::NotRun) onRunEnd();
    return r;
  }
  void SetMessagesCloseAfter(int ms) override { closesAfterMs = ms; }
  void ReleaseMemory() override {}
};

}  // namespace windowcore_test

namespace windowcore_test {

// The backup window's view: its lines, bars and boxes as plain values; hooks let a test act at
// a moment of the run (on the window's thread, as an operator would).
class FakeBackupView final : public RecordingDialogs<windowcore::BackupView> {
 public:
  std::string company, folder;
  bool generateShown = true, closed = false;
  int tablesPosition = 0, tablesMaximum = 0, percent = 0;
  std::string tablesLabel, percentLabel;
  std::vector<std::string> lines;
  std::vector<std::pair<int, std::function<void()>>> delays;
  std::function<void(int)> onTableBar;             // the bar of the tables reaches a position
  std::function<void(const std::string&)> onLine;  // a line is added

  void SetCompanyLine(const std::string& text) override { company = text; }
  std::string FolderText() const override { return folder; }
  void SetFolderText(const std::string& text) override { folder = text; }
  void ShowGenerate(bool shown) override { generateShown = shown; }
  void SetTablesBar(int position, int maximum) override {
    tablesPosition = position;
    tablesMaximum = maximum;
    if (onTableBar) onTableBar(position);
  }
  void SetTablesLabel(const std::string& text) override { tablesLabel = text; }
  void SetTableProgress(int p, const std::string& label) override {
    percent = p;
    percentLabel = label;
  }
  void ClearMessages() override { lines.clear(); }
  void AddMessage(const std::string& line) override {
    lines.push_back(line);
    if (onLine) onLine(line);
  }
  void AfterDelay(int ms, std::function<void()> call) override { delays.emplace_back(ms, std::move(call)); }
  void CloseWindow() override { closed = true; }
};

}  // namespace windowcore_test

namespace windowcore_test {

// The company connection as the test wants it: open, or failing with a server's message.
class FakeDataModule final : public windowcore::DataModule {
 public:
  using DataModule::DataModule;
  bool connects = true;
  int opened = 0;
  void AbrirEmpresa() override {
    if (!connects) throw std::runtime_error("Can't connect to server on '127.0.0.1'");
    ++opened;
  }
};

}  // namespace windowcore_test
