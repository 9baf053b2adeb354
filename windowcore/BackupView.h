#pragma once
// What the backup window's behaviour asks of the window the operator sees. Every call comes on
// the window's own thread; texts are UTF-8.
#include <functional>
#include <string>

#include "windowcore/Dialogs.h"

namespace windowcore {

class BackupView : public Dialogs {
 public:
  // The band at the top ("Loja : " and the company).
  virtual void SetCompanyLine(const std::string& text) = 0;
  virtual std::string FolderText() const = 0;
  virtual void SetFolderText(const std::string& text) = 0;
  // "Gerar": shown and enabled, or hidden.
  virtual void ShowGenerate(bool shown) = 0;
  // The bar of the tables, and its label.
  virtual void SetTablesBar(int position, int maximum) = 0;
  virtual void SetTablesLabel(const std::string& text) = 0;
  // The bar of the current table and its label.
  virtual void SetTableProgress(int percent, const std::string& label) = 0;
  virtual void ClearMessages() = 0;
  virtual void AddMessage(const std::string& line) = 0;
  // Calls back on the window's thread once, after the given time, unless the window is gone.
  virtual void AfterDelay(int milliseconds, std::function<void()> call) = 0;
  // Closes the window (its modal loop ends).
  virtual void CloseWindow() = 0;
};

}  // namespace windowcore
