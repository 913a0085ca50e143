#pragma once
// The language window of the Help menu: the languages whose files were found at start-up, each with
// its flag, who translated the one selected, and a restart into a newly chosen language.

#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace sweepfold {

class SettingsIni;

// The picture name of a language entry's flag ("de" for "German"; "flag" for "English"; "xx" for a
// name the table does not know). Names are compared exactly.
QString flagImageName(const QString& entry);

// The restart script: it waits a second, then starts the program again. The program's path is
// quoted for the shell so that no character of it is read as shell syntax.
QByteArray restartScript(const QString& programFile);

class LanguageWindow : public QDialog {
    Q_OBJECT
  public:
    struct Context {
        QStringList languageFileNames; // as the translator found them at start-up
        QString languageName;          // the language in use; empty for English
        QString languageFolder;
        QString settingsFolder; // with a trailing "/"
        QString programFile;
        SettingsIni* settings = nullptr;
    };
    explicit LanguageWindow(Context context, QWidget* parent = nullptr);

    // How the restart leaves the program; tests replace them to watch instead.
    std::function<bool(const QString& script, const QString& folder)> startScript;
    std::function<void()> quitProgram;

    QComboBox* languageBox() const { return m_languages; }
    QPlainTextEdit* translatorBox() const { return m_translators; }
    QPushButton* okButton() const { return m_ok; }
    QLabel* contributeLink() const { return m_link; }

  private:
    void fillLanguages();
    void layOut(QLabel* interfaceLabel, QLabel* translatedLabel);
    void showTranslators();
    void accept() override;

    Context m_context;
    QString m_initialLanguage;
    QComboBox* m_languages = nullptr;
    QPlainTextEdit* m_translators = nullptr;
    QLabel* m_link = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace sweepfold
