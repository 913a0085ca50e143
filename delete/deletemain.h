#pragma once
// The worker window (window class TFormSWPWK).

#include "workerstartup.h"

#include <QWidget>

class QProgressBar;
class QPushButton;
class QPlainTextEdit;

namespace sweepfold::platform {
class CloseChannelServer;
struct WindowMessage;
} // namespace sweepfold::platform

namespace sweepfold {

class TFormSWPWK : public QWidget {
    Q_OBJECT
public:
    explicit TFormSWPWK(QWidget* parent = nullptr);
    ~TFormSWPWK() override;

    // The start-up sequence; false when the worker must end at once (no job pending).
    bool FormCreate(const QString& programFile);

    const WorkerStartup& startup() const { return m_startup; }

private:
    void WndProc(const platform::WindowMessage& message);

    WorkerStartup m_startup;
    QProgressBar* ProgressBar1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPlainTextEdit* RichEdit1 = nullptr;
    platform::CloseChannelServer* m_closeChannel = nullptr;
};

} // namespace sweepfold
