#pragma once
// Qt's own texts (the folder picker, the buttons of message boxes, the context menus of edit
// boxes) in Brazilian Portuguese, whatever the desktop's locale.
#include <QLibraryInfo>
#include <QString>

class QCoreApplication;

namespace app {

// Installs qtbase_pt_BR.qm from folder (the system's Qt translations by default) for the
// application's life. A missing or unreadable file leaves Qt's English texts, silently; the
// result only tells a test which happened.
bool InstallQtTranslations(QCoreApplication& application,
                           const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

}  // namespace app
