/*
 * Shows a fixed-size dialog for choosing the interface language and, once a different one is
 * confirmed, stores the choice and restarts the program. The constructor fills the list from the
 * file names in m_context, selects the language in use and remembers it in m_initialLanguage. A
 * change of selection makes showTranslators refresh the credits, which it reads from the selected
 * language's file except for English. OK runs accept, which compares the selection with
 * m_initialLanguage, asks, writes the setting, then writes a shell script and starts it before
 * quitting. Those last two actions go through startScript and quitProgram, which can be replaced
 * after construction.
 */
#include "languagewindow.h"
#include "atomicfile.h"
#include "messagedialog.h"
#include "settings.h"
#include "textfile.h"
#include "translator.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sweepfold {

namespace {

// entry is matched against a language file's name without its suffix; image is the base name of an
// .svg picture under :/flags.
struct FlagEntry {
    const char* entry;
    const char* image;
};
constexpr FlagEntry kFlags[] = {
    {"English", "flag"},
    {"German", "de"},
    {"French", "fr"},
    {"Turkish", "tr"},
    {"Albanian", "al"},
    {"Arabic", "sa"},
    {"Bulgarian", "bg"},
    {"ChineseSimplified", "cn"},
    {"ChineseTraditional", "tw"},
    {"Czech", "cz"},
    {"Dutch", "nl"},
    {"Finnish", "fi"},
    {"Greek", "gr"},
    {"Hebrew", "il"},
    {"Hungarian", "hu"},
    {"Italian", "it"},
    {"Japanese", "jp"},
    {"Korean", "kr"},
    {"Persian", "ir"},
    {"Polish", "pl"},
    {"PortugueseBrazil", "br"},
    {"PortuguesePortugal", "pt"},
    {"Russian", "ru"},
    {"Slovenian", "si"},
    {"Spanish", "es"},
    {"Swedish", "se"},
    {"Ukrainian", "ua"},
    {"Vietnamese", "vi"},
};

// Cut off in fillLanguages and put back in showTranslators and accept, so "German.lang.txt" is
// listed as "German" and turns into the same file name again.
const QString kLanguageSuffix = QStringLiteral(".lang.txt");

QIcon flagIcon(const QString& entry) {
    return QIcon(QStringLiteral(":/flags/%1.svg").arg(flagImageName(entry)));
}

} // namespace

QString flagImageName(const QString& entry) {
    for (const FlagEntry& f : kFlags)
        if (entry == QLatin1String(f.entry))
            return QLatin1String(f.image);
    // The empty entry that fillLanguages makes from a file name without the suffix ends here too.
    return QStringLiteral("xx");
}

QByteArray restartScript(const QString& programFile) {
    // The script must hold the path as the file system's own bytes, not as a QString's UTF-16.
    QByteArray quoted = QFile::encodeName(programFile);
    // A single quote cannot stand inside a single-quoted shell string, so each one closes the
    // string, adds an escaped quote and opens it again: /opt/it's/app is written as
    // '/opt/it'\''s/app'. The outer opening quote is the last character of the literal below.
    quoted.replace('\'', "'\\''");
    return "#!/bin/sh\n"
           "echo This file was created automatically to restart the program.\n"
           "echo It is safe to delete this file.\n"
           "sleep 1\n'" +
           quoted + "'\n";
}

LanguageWindow::LanguageWindow(Context context, QWidget* parent)
    : QDialog(parent), m_context(std::move(context)) {
    setObjectName(QStringLiteral("languageWindow"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowTitle(translate("Language"));

    auto* interfaceLabel = new QLabel(translate("User Interface Language:"), this);
    auto* translatedLabel = new QLabel(translate("Translated by:"), this);
    m_languages = new QComboBox(this);
    m_languages->setObjectName(QStringLiteral("languageBox"));
    m_languages->setIconSize(QSize(21, 16));
    interfaceLabel->setBuddy(m_languages);
    // This has to run before currentIndexChanged is connected: selecting an entry would otherwise
    // call showTranslators while m_translators is still null. The constructor calls it once itself
    // near its end.
    fillLanguages();

    m_translators = new QPlainTextEdit(this);
    m_translators->setObjectName(QStringLiteral("translatorBox"));
    translatedLabel->setBuddy(m_translators);
    m_translators->setReadOnly(true);
    m_translators->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_translators->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_translators->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette face = m_translators->palette();
    // With the button colour as its background the read-only box does not look like a field to
    // type in.
    face.setColor(QPalette::Base, face.color(QPalette::Button));
    m_translators->setPalette(face);

    const QString address =
        QStringLiteral("https://%1/translation/").arg(QLatin1String(SWEEPFOLD_SERVER_HOST));
    m_link = new QLabel(this);
    m_link->setObjectName(QStringLiteral("contributeLink"));
    m_link->setText(
        QStringLiteral("<a href=\"%1\">%2</a>")
            .arg(address.toHtmlEscaped(), translate("Contribute to Translation").toHtmlEscaped()));
    m_link->setToolTip(address);
    m_link->setOpenExternalLinks(true);

    m_ok = new QPushButton(translate("OK"), this);
    m_ok->setObjectName(QStringLiteral("OK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(translate("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    layOut(interfaceLabel, translatedLabel);
    connect(m_ok, &QPushButton::clicked, this, &LanguageWindow::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_languages, &QComboBox::currentIndexChanged, this, &LanguageWindow::showTranslators);

    // The script is handed to /bin/sh as an argument, so the file needs no execute permission. It
    // is started detached because it has to outlive this process.
    startScript = [](const QString& script, const QString& folder) {
        return QProcess::startDetached(QStringLiteral("/bin/sh"), {script}, folder);
    };
    quitProgram = [] { QCoreApplication::exit(0); };

    showTranslators();
    // Taken from the list rather than from m_context.languageName, so it also holds when the
    // selection fell back to English; accept compares against this text.
    m_initialLanguage = m_languages->currentText();
    centreOnScreen(this);
}

void LanguageWindow::fillLanguages() {
    // Sorted as the list shows them, without regard to case; the entry "English" is always there.
    QStringList names{QStringLiteral("English")};
    for (const QString& file : m_context.languageFileNames) {
        // "German.lang.txt" has the suffix at 6 and gives "German"; a name without it gives an
        // empty entry.
        const qsizetype suffix = file.indexOf(kLanguageSuffix);
        names << (suffix < 0 ? QString() : file.left(suffix));
    }
    // A stable sort leaves names that differ only in case in the order they were added, the
    // built-in "English" first among them.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    for (const QString& name : names)
        m_languages->addItem(flagIcon(name), name);
    // With no language file loaded English is in use: an entry left empty by an odd file name is no
    // match for it.
    const QString inUse =
        m_context.languageName.isEmpty() ? QStringLiteral("English") : m_context.languageName;
    // indexOf is exact about case and takes the first of equal names. If the language in use is
    // not listed, the index is -1 and English is selected instead.
    const qsizetype current = names.indexOf(inUse);
    m_languages->setCurrentIndex(int(current >= 0 ? current : names.indexOf(QStringLiteral("English"))));
}

void LanguageWindow::layOut(QLabel* interfaceLabel, QLabel* translatedLabel) {
    // The usual 622 x 227 pixels, wider where a language's captions need it; the size stays fixed.
    interfaceLabel->setMinimumWidth(250);
    m_languages->setMinimumWidth(350);
    m_translators->setMinimumSize(350, 130);
    m_link->setMinimumWidth(250);
    for (QPushButton* b : {m_ok, m_cancel})
        b->setMinimumSize(165, 33);
    auto* grid = new QGridLayout;
    grid->setContentsMargins(8, 8, 9, 8);
    grid->setHorizontalSpacing(5);
    grid->addWidget(interfaceLabel, 0, 0);
    grid->addWidget(m_languages, 0, 1);
    grid->addWidget(translatedLabel, 1, 0, Qt::AlignTop);
    grid->addWidget(m_translators, 1, 1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(8, 6, 9, 6);
    bottom->addWidget(m_link);
    bottom->addStretch(1);
    bottom->addWidget(m_ok);
    bottom->addSpacing(14);
    bottom->addWidget(m_cancel);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(grid);
    column->addWidget(line);
    column->addLayout(bottom);
    // The layout keeps the dialog at its size hint, which grows from the minimum sizes above when
    // a caption needs more room.
    column->setSizeConstraint(QLayout::SetFixedSize);
}

// A language file that is missing or is not valid UTF-8 leaves the box empty without a message.
void LanguageWindow::showTranslators() {
    const QString name = m_languages->currentText();
    QString translators;
    if (name == QLatin1String("English")) {
        translators = QStringLiteral("Kestova");
    } else if (const auto text = readTextFile(m_context.languageFolder + u'/' + name + kLanguageSuffix,
                                              TextDecoding::StrictUtf8)) {
        translators = lookupKeyedValue(QStringLiteral("INFO:Translated By"), splitLines(*text));
    }
    QStringList lines;
    // A value such as "Ann, Bob" is shown as two lines, without the blank after the comma.
    for (const QString& piece : translators.split(u','))
        lines << piece.trimmed();
    m_translators->setPlainText(translators.isEmpty() ? QString() : lines.join(u'\n'));
}

// An unchanged language just closes the dialog. Answering No or a failed write returns without
// closing it, so the user can choose again or cancel.
void LanguageWindow::accept() {
    const QString name = m_languages->currentText();
    if (name == m_initialLanguage) {
        QDialog::accept();
        return;
    }
    if (!askYesNo(translate("Restart Application?"), this))
        return;
    // The choice is kept even when the restart below fails: it applies at the next start.
    try {
        // This must come before the script is started, since the new copy is meant to come up with
        // the new setting.
        m_context.settings->write(setting::LanguageFile, name + kLanguageSuffix);
    } catch (const SettingsWriteError& e) {
        showErrorBox(e.message(), windowTitle(), this);
        return;
    }
    QCoreApplication::processEvents();
    const QString script = m_context.settingsFolder + QStringLiteral("start.sh");
    // replaceFile answers with an error text, empty on success. After a failure m_initialLanguage
    // still holds the old language, so pressing OK again asks and writes once more.
    if (const QString error = replaceFile(script, restartScript(m_context.programFile)); !error.isEmpty()) {
        showErrorBox(script + QStringLiteral(": ") + error, windowTitle(), this);
        return;
    }
    QCoreApplication::processEvents();
    // Whether the script could be started is not told: the program ends either way.
    startScript(script, m_context.settingsFolder);
    QCoreApplication::processEvents();
    // The dialog closes with its accepted result first. The default quitProgram only tells the
    // event loops to return, so the process ends after this method has finished, while the script
    // is in its one-second sleep.
    QDialog::accept();
    quitProgram();
}

} // namespace sweepfold
