#pragma once
// The main window (TAppForm): the target list with its bars and menus. The window only wires events
// to the list model and plain functions; what those do lives beside it.

#include "pathrecognition.h"
#include "settings.h"
#include "targetlist.h"

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QAbstractButton;
class QLabel;
class QMenu;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QTableView;
class QTimer;
class QToolButton;
class QWidget;

namespace sweepfold {

class TargetListView;

class TAppForm : public QMainWindow {
    Q_OBJECT
  public:
    explicit TAppForm(QWidget* parent = nullptr);
    ~TAppForm() override;

    void FormCreate(const QString& programFile);

    // List operations (with the line-break rule: a refused path is reported once per command).
    AddResult Ekle(const QString& eklenecek, const QString& mask);
    AddResult SatirEkle(const QString& satir);
    void AltKlasorlerEkle2(const QString& klasor);
    void IciceAltKlasorlerEkle2(const QString& klasor);

    // Window operations shared by several commands.
    int ScaleDimension(int x) const;
    void ResizeMyRadioButton(QRadioButton* button);
    void SmallButtons();
    void LargeButtons();
    void ShowButtonMenu(QAbstractButton* button, QMenu* menu);
    void StayOnTopYap();
    void StayOnTopYapMa();
    // Runs a window of the Help menu modally, with Stay on Top suspended meanwhile.
    int showHelpMenuWindow(class QDialog& dialog);

    // Commands.
    void AddFiles2Click();
    void AddFolders2Click();
    void AddSubfolders2Click();
    void AddRecursiveSubfolders2Click();
    void MyEnvironmentVariableClick(QAction* item);
    // Each path with an empty mask (drops, chosen files and folders, pasted file lists).
    void addDroppedPaths(const QStringList& names);
    void RemoveSelected();
    void RemoveAll();
    void AutoClosePopupAfterFinishing1Click();
    void RE1Click();
    void RN1Click();
    void SmallButtons1Click();
    void StayonTop1Click();
    void RememberSettings1Click();
    void ResettoDefaults1Click();
    void Exit1Click();
    void Help2Click();
    void Explore1Click();
    void TimerRequiredFilesTimer();

    // Editing and previewing.
    void Button1Click(); // Edit: the button, the small button, "Edit..." and a double-click
    void ButtonListAllClick();
    void List1Click();
    // Fills a new List window with the lines of targets; returns it (shown), or null when the
    // preview stopped on an error or was cancelled.
    class TFormList* preview(const QList<Target>& targets);

    // Jobs.
    void ButtonDeleteAllClick();
    void AcikKalanCopyExeleriKapat();

    // Target-list files and the clipboard.
    void Button27Click(); // Load
    void Button28Click(); // Save
    bool DosyaYukle(const QString& dosyaadi);
    bool saveTargetList(const QString& path);
    void CopyAll1Click();
    void Paste2Click();

    // Operation files and the command line.
    bool CufYukle(const QString& dosyaadi);
    void LoadOperationFile1Click();
    void SaveOperationFile1Click();
    void SaveOperationFileAs1Click();
    bool saveOperationFile(const QString& path);
    void TimerParamTimer();
    // The arguments TimerParamTimer looks at (default: the program's own, without its name).
    void setCommandLine(const QStringList& arguments) { m_commandLine = arguments; }
    const QString& currentOperationFile() const { return m_currentOperationFile; }
    bool noWarning() const { return m_noWarning; }
    QString workerProgram() const;
    void setListSeparatorForTest(QChar separator) { m_listSeparator = separator; }

    // State for the commands of other windows and for tests.
    TargetListModel& model() { return *m_model; }
    TargetListView* listView() const { return ListView1; }
    const QString& settingsFolder() const { return m_settingsFolder; }
    SettingsIni* settingsIni() const { return m_settings.get(); }
    QChar listSeparator() const { return m_listSeparator; }
    const EnvironmentFolders& environmentFolders() const { return m_env; }
    bool savePlacement() const { return m_savePlacement; }
    int buttonBarHeight() const;
    QAction* optionAction(const QString& key) const;
    QMenu* addMenu() const { return PopupMenu6; }
    QMenu* environmentMenu() const { return m_envMenu; }
    QString lastFolder() const { return m_lastFolder; }
    QString operationFileFilter() const { return m_operationFilter; }
    QString listFileFilter() const { return m_listFilter; }
    QList<int> selectedRows() const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void buildMenus();
    void buildBars();
    void translateCaptions();
    void loadRememberedList();
    void FormResize();
    void toggleOption(QAction* action, const char* key);
    void setStayOnTop(bool on);
    bool writeSetting(const char* key, int value);
    void reportRefused(const QStringList& paths);
    void warn(const char* message, const QString& detail = QString());
    void warnText(const QString& text); // already translated
    QStringList addLines(const QStringList& lines, bool csv, const QString& defaultMask);
    // A file chosen in a file dialog, or an empty text when the user cancelled.
    QString chooseFile(bool save, const QString& filter, const QString& defaultSuffix);
    bool writeTargetFile(const QString& path, const QStringList& lines, const QString& unwritable, bool bom);
    void walkAndAdd(const QString& klasor, int depth, const QString& mask);
    QStringList pickFolders(bool several, bool translateTexts);

    // Identity, settings and options.
    QString m_programFolder;
    QString m_settingsFolder;
    std::unique_ptr<SettingsIni> m_settings;
    QChar m_listSeparator = u',';
    bool m_savePlacement = false;
    EnvironmentFolders m_env;
    QString m_lastFolder;
    QString m_operationFilter;
    QString m_listFilter;
    bool m_walking = false;
    QString m_currentOperationFile;
    bool m_noWarning = false;
    QStringList m_commandLine;

    // ShowButtonMenu's memory of the menu it showed last.
    QPointer<QAbstractButton> m_lastMenuButton;
    QPointer<QMenu> m_lastMenu;
    quint32 m_lastMenuClosedTick = 0;

    TargetListModel* m_model = nullptr;
    TargetListView* ListView1 = nullptr;
    QWidget* m_buttonBar = nullptr;
    QPushButton* Button21 = nullptr; // Add
    QPushButton* Button22 = nullptr; // Remove
    QPushButton* ButtonEdit = nullptr;
    QPushButton* ButtonLoad = nullptr;
    QPushButton* ButtonSave = nullptr;
    QList<QToolButton*> m_smallButtons; // Add, Remove Selected, Remove All, Edit, Load, Save
    QRadioButton* RadioButtonRecycle = nullptr;
    QRadioButton* RadioButtonPermanent = nullptr;
    QPushButton* ButtonListAll = nullptr;
    QPushButton* ButtonDeleteAll = nullptr;
    QWidget* m_actionBar = nullptr;

    QMenu* m_fileMenu = nullptr;
    QMenu* m_settingsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QMenu* PopupMenu3 = nullptr; // list
    QMenu* PopupMenu5 = nullptr; // remove
    QMenu* PopupMenu6 = nullptr; // add
    QMenu* m_envMenu = nullptr;
    QHash<QString, QAction*> m_actions; // by English caption
    QTimer* TimerRequiredFiles = nullptr;
    QTimer* TimerParam = nullptr;
};

} // namespace sweepfold
