#pragma once
// The operator's dialogs as the windows' behaviour asks for them; every text is UTF-8.
#include <optional>
#include <string>

namespace windowcore {

enum class MessageKind { Plain, Warning, Error };

// Caption of the plain box and of the error box: the program's title.
inline constexpr const char* kProgramTitle = "Tarvix - Backup";
inline constexpr const char* kWarningCaption = "Aviso";

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Modal; returns when the operator has dismissed it (or it closed by itself, unattended).
  virtual void Message(MessageKind kind, const std::string& caption, const std::string& text) = 0;
  // "Sim" and "Não"; true only for a yes, so a box dismissed in any other way changes nothing.
  virtual bool Ask(const std::string& caption, const std::string& text) = 0;
  // The chosen folder, or nothing when the operator cancels.
  virtual std::optional<std::string> ChooseFolder(const std::string& title, const std::string& acceptLabel,
                                                  const std::string& startFolder) = 0;
};

}  // namespace windowcore
