// Qt's own texts as the operator sees them: the folder picker, the question box and the context
// menu of an edit box speak Portuguese whatever the desktop's locale (the test runs under
// LANG=C and under LANG=pt_BR.UTF-8); without the translation file they stay English, silently.
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "app/Prompts.h"
#include "app/QtTranslations.h"

namespace {

QStringList ContextMenuOfAnEditBox() {
  QLineEdit edit;
  std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
  QStringList texts;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) texts << a->text().section(QLatin1Char('\t'), 0, 0);
  return texts;
}

// The texts of the dialog that `open` shows, read once it is up; then the dialog is dismissed.
template <typename Open>
QStringList TextsOfTheDialog(Open open) {
  QStringList texts;
  QTimer::singleShot(0, [&texts] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    for (auto* b : dialog->findChildren<QPushButton*>())
      if (b->isVisible()) texts << b->text();
    for (auto* l : dialog->findChildren<QLabel*>())
      if (!l->objectName().isEmpty() && l->isVisible()) texts << l->objectName() + "=" + l->text();
    dialog->close();
  });
  open();
  texts.sort();
  return texts;
}

int messages = 0;
void CountMessage(QtMsgType, const QMessageLogContext&, const QString&) { ++messages; }

}  // namespace

class QtTranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void runsInTheLocaleItClaims() { QCOMPARE(QLocale::system().name(), qEnvironmentVariable("EXPECTED_SYSTEM_LOCALE")); }

  // Runs first, before any translation is installed.
  void aMissingFileLeavesEnglishAndSaysNothing() {
    QTemporaryDir empty;
    const QtMessageHandler previous = qInstallMessageHandler(CountMessage);
    const bool installed = app::InstallQtTranslations(*QCoreApplication::instance(), empty.path());
    qInstallMessageHandler(previous);
    QVERIFY(!installed);
    QCOMPARE(messages, 0);
    QVERIFY(ContextMenuOfAnEditBox().contains("&Copy"));
  }

  void qtTextsArePortuguese() {
    QVERIFY(app::InstallQtTranslations(*QCoreApplication::instance()));
    const auto prompts = app::MakeRealPrompts();

    const QStringList picker = TextsOfTheDialog(
        [&] { QVERIFY(!prompts->ChooseFolder(nullptr, "Pasta do Back-up", "Selecione", QDir::tempPath())); });
    for (const char* text : {"Selecione", "Cancelar", "lookInLabel=Procurar em:", "fileNameLabel=Pasta:"})
      QVERIFY2(picker.contains(QString::fromUtf8(text)), qPrintable(text + (" not in " + picker.join(" | "))));

    // Dismissed without an answer, the question is a no.
    bool answer = true;
    const QStringList question = TextsOfTheDialog([&] { answer = prompts->Ask(nullptr, "Aviso", "Cancelar?"); });
    QVERIFY2(question.contains("&Sim") && question.contains("&Não"), qPrintable(question.join(" | ")));
    QVERIFY(!answer);

    const QStringList menu = ContextMenuOfAnEditBox();
    for (const char* text : {"&Copiar", "Selecionar tudo", "C&olar"})
      QVERIFY2(menu.contains(QString::fromUtf8(text)), qPrintable(text + (" not in " + menu.join(" | "))));
  }
};

QTEST_MAIN(QtTranslationsTest)
#include "QtTranslationsTest.moc"
