#include "deletemain.h"
#include "closechannel.h"
#include "languageid.h"
#include "translator.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace sweepfold {

TFormSWPWK::TFormSWPWK(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("FormSWPWK"));
    auto* layout = new QVBoxLayout(this);
    ProgressBar1 = new QProgressBar(this);
    BitBtn1 = new QPushButton(this);
    BitBtn2 = new QPushButton(this);
    RichEdit1 = new QPlainTextEdit(this);
    RichEdit1->setReadOnly(true);
    layout->addWidget(ProgressBar1);
    layout->addWidget(BitBtn1);
    layout->addWidget(BitBtn2);
    layout->addWidget(RichEdit1);
    resize(536, 260);
}

TFormSWPWK::~TFormSWPWK() = default;

bool TFormSWPWK::FormCreate(const QString& programFile) {
    m_startup = startWorker(programFile);
    setAppIdentity(m_startup.identity);
    if (m_startup.stayOnTop)
        setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (!m_startup.jobPending)
        return false;

    translator().LoadLanguage(QFileInfo(programFile).absolutePath(), m_startup.languageFile,
                              userDefaultUiLanguage());
    setWindowTitle(Translate("Deleting..."));
    BitBtn1->setText(Translate("Hide Details"));
    BitBtn2->setText(Translate("Cancel"));

    m_closeChannel = new platform::CloseChannelServer([this](const platform::WindowMessage& m) { WndProc(m); },
                                                      this);
    m_closeChannel->listen();
    return true;
}

void TFormSWPWK::WndProc(const platform::WindowMessage& message) {
    if (message.message == platform::kCloseMessage && message.wParam == platform::kCloseParameter &&
        message.lParam == platform::kCloseParameter)
        close();
}

} // namespace sweepfold
