#include "mainwindow.h"
#include "appidentity.h"
#include "languageid.h"
#include "translator.h"

#include <QFileInfo>

namespace sweepfold {

TAppForm::TAppForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("AppForm"));
    resize(510, 455);
}

TAppForm::~TAppForm() = default;

void TAppForm::FormCreate(const QString& programFile) {
    const AppIdentity identity = readAppIdentity(programFile);
    setAppIdentity(identity);
    setWindowTitle(identity.title);
    const QString folder = QFileInfo(programFile).absolutePath();
    m_settingsFolder = ResolveSettingsFolder(SettingsRule::MainProgram, folder, identity.company, identity.product);
    m_settings = std::make_unique<SettingsIni>(m_settingsFolder + QLatin1String(kSettingsFileName));
    translator().LoadLanguage(folder, m_settings->readString(QStringLiteral("LanguageFile")),
                              userDefaultUiLanguage());
}

} // namespace sweepfold
