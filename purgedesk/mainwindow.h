#pragma once
// The main window (TAppForm).

#include "settings.h"

#include <QMainWindow>
#include <memory>

namespace sweepfold {

class TAppForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TAppForm(QWidget* parent = nullptr);
    ~TAppForm() override;

    void FormCreate(const QString& programFile);

    const QString& settingsFolder() const { return m_settingsFolder; }
    SettingsIni* settingsIni() const { return m_settings.get(); }

private:
    QString m_settingsFolder;
    std::unique_ptr<SettingsIni> m_settings;
};

} // namespace sweepfold
