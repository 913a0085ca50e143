#include "mainwindow.h"
#include "appidentity.h"
#include "closechannel.h"
#include "editform.h"
#include "filemanager.h"
#include "folderwalk.h"
#include "jobfile.h"
#include "languageid.h"
#include "listfiles.h"
#include "listform.h"
#include "messagedialog.h"
#include "preview.h"
#include "targetlistview.h"
#include "textfile.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

extern char** environ;

namespace sweepfold {

namespace {

// The host of the maker's web server; set by the build.
#ifndef SWEEPFOLD_SERVER_HOST
#define SWEEPFOLD_SERVER_HOST "www.kestova.com"
#endif

quint32 tickCount() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return quint32(clock.elapsed());
}

QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

void showError(QWidget* parent, const QString& message) {
    QMessageBox::critical(parent, QLatin1String(kApplicationTitle), message);
}

// The options of the Settings menu: English caption and key.
struct Option {
    const char* caption;
    const char* key;
};
constexpr Option kOptions[] = {
    {"Auto-Close Popup Window After Finishing", "AutoClosePopup"},
    {"Recognize Environment Variables", "EnvironmentVariables"},
    {"Recognize Network Drives", "NetworkDrives"},
    {"Small Buttons", "SmallButtons"},
    {"Stay on Top", "StayOnTop"},
};

} // namespace

QString helpPageName(const QString& product); // below

TAppForm::TAppForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("AppForm"));
    m_model = new TargetListModel(this);
    buildMenus();
    buildBars();
    resize(510, 455);

    TimerRequiredFiles = new QTimer(this);
    TimerRequiredFiles->setSingleShot(true);
    TimerRequiredFiles->setInterval(1);
    connect(TimerRequiredFiles, &QTimer::timeout, this, &TAppForm::TimerRequiredFilesTimer);
    TimerParam = new QTimer(this);
    TimerParam->setSingleShot(true);
    TimerParam->setInterval(500);
    connect(TimerParam, &QTimer::timeout, this, &TAppForm::TimerParamTimer);
    m_commandLine = QCoreApplication::arguments().mid(1);
}

TAppForm::~TAppForm() = default;

void TAppForm::buildMenus() {
    auto add = [this](QMenu* menu, const char* caption, const QKeySequence& shortcut = {}) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setShortcut(shortcut);
        a->setObjectName(QString::fromUtf8(caption));
        m_actions.insert(QString::fromUtf8(caption), a);
        return a;
    };
    m_fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    connect(add(m_fileMenu, "Load Operation File..."), &QAction::triggered, this,
            &TAppForm::LoadOperationFile1Click);
    connect(add(m_fileMenu, "Save Operation File...", QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &TAppForm::SaveOperationFile1Click);
    connect(add(m_fileMenu, "Save Operation File As..."), &QAction::triggered, this,
            &TAppForm::SaveOperationFileAs1Click);
    m_fileMenu->addSeparator();
    QAction* exit = add(m_fileMenu, "Exit", QKeySequence(Qt::CTRL | Qt::Key_W));
    exit->setIcon(themeIcon("application-exit", QStyle::SP_DialogCloseButton));
    connect(exit, &QAction::triggered, this, &TAppForm::Exit1Click);

    m_settingsMenu = menuBar()->addMenu(QStringLiteral("Settings"));
    for (const Option& o : kOptions) {
        QAction* a = add(m_settingsMenu, o.caption);
        a->setCheckable(true);
    }
    connect(optionAction("AutoClosePopup"), &QAction::triggered, this,
            &TAppForm::AutoClosePopupAfterFinishing1Click);
    connect(optionAction("EnvironmentVariables"), &QAction::triggered, this, &TAppForm::RE1Click);
    connect(optionAction("NetworkDrives"), &QAction::triggered, this, &TAppForm::RN1Click);
    connect(optionAction("SmallButtons"), &QAction::triggered, this, &TAppForm::SmallButtons1Click);
    connect(optionAction("StayOnTop"), &QAction::triggered, this, &TAppForm::StayonTop1Click);
    m_settingsMenu->addSeparator();
    QAction* remember = add(m_settingsMenu, "Remember Settings");
    remember->setCheckable(true);
    remember->setChecked(true);
    connect(remember, &QAction::triggered, this, &TAppForm::RememberSettings1Click);
    connect(add(m_settingsMenu, "Reset to Defaults"), &QAction::triggered, this,
            &TAppForm::ResettoDefaults1Click);

    m_helpMenu = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* help = add(m_helpMenu, "Online Help", QKeySequence(Qt::Key_F1));
    help->setIcon(themeIcon("help-browser", QStyle::SP_DialogHelpButton));
    connect(help, &QAction::triggered, this, &TAppForm::Help2Click);
    m_helpMenu->addSeparator();
    QAction* updates = add(m_helpMenu, "Update Notifications");
    updates->setCheckable(true);
    updates->setChecked(true);
    updates->setEnabled(false);
    m_helpMenu->addSeparator();
    add(m_helpMenu, "Language...")
        ->setIcon(themeIcon("preferences-desktop-locale", QStyle::SP_FileDialogInfoView));
    add(m_helpMenu, "Send Feedback...")->setIcon(themeIcon("mail-send", QStyle::SP_MessageBoxInformation));
    add(m_helpMenu, "About...")->setIcon(themeIcon("help-about", QStyle::SP_MessageBoxInformation));

    // The list's context menu.
    PopupMenu3 = new QMenu(this);
    QAction* edit = PopupMenu3->addAction(QStringLiteral("Edit..."));
    PopupMenu3->setDefaultAction(edit);
    m_actions.insert(QStringLiteral("Edit..."), edit);
    connect(edit, &QAction::triggered, this, &TAppForm::Button1Click);
    QAction* list = PopupMenu3->addAction(QStringLiteral("List..."));
    m_actions.insert(QStringLiteral("List..."), list);
    connect(list, &QAction::triggered, this, &TAppForm::List1Click);
    QAction* explore = PopupMenu3->addAction(QStringLiteral("Open Folder Location..."));
    m_actions.insert(QStringLiteral("Open Folder Location..."), explore);
    connect(explore, &QAction::triggered, this, &TAppForm::Explore1Click);
    PopupMenu3->addSeparator();
    m_actions.insert(QStringLiteral("Copy All"), PopupMenu3->addAction(QStringLiteral("Copy All")));
    m_actions.insert(QStringLiteral("Paste"), PopupMenu3->addAction(QStringLiteral("Paste")));
    connect(m_actions.value(QStringLiteral("Copy All")), &QAction::triggered, this, &TAppForm::CopyAll1Click);
    connect(m_actions.value(QStringLiteral("Paste")), &QAction::triggered, this, &TAppForm::Paste2Click);
    connect(PopupMenu3->addAction(QStringLiteral("Remove Selected")), &QAction::triggered, this,
            &TAppForm::RemoveSelected);
    connect(PopupMenu3->addAction(QStringLiteral("Remove All")), &QAction::triggered, this,
            &TAppForm::RemoveAll);

    PopupMenu5 = new QMenu(this);
    connect(PopupMenu5->addAction(QStringLiteral("Remove Selected")), &QAction::triggered, this,
            &TAppForm::RemoveSelected);
    connect(PopupMenu5->addAction(QStringLiteral("Remove All")), &QAction::triggered, this,
            &TAppForm::RemoveAll);

    PopupMenu6 = new QMenu(this);
    connect(PopupMenu6->addAction(QStringLiteral("Add Files...")), &QAction::triggered, this,
            &TAppForm::AddFiles2Click);
    connect(PopupMenu6->addAction(QStringLiteral("Add Folders...")), &QAction::triggered, this,
            &TAppForm::AddFolders2Click);
    connect(PopupMenu6->addAction(QStringLiteral("Add Subfolders...")), &QAction::triggered, this,
            &TAppForm::AddSubfolders2Click);
    connect(PopupMenu6->addAction(QStringLiteral("Add Recursive Subfolders...")), &QAction::triggered, this,
            &TAppForm::AddRecursiveSubfolders2Click);
    m_envMenu = PopupMenu6->addMenu(QStringLiteral("Add using Environment Variables"));
    connect(m_envMenu, &QMenu::triggered, this, &TAppForm::MyEnvironmentVariableClick);
}

void TAppForm::buildBars() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    ListView1 = new TargetListView(central);
    ListView1->setModel(m_model);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { PopupMenu3->popup(ListView1->viewport()->mapToGlobal(pos)); });
    connect(ListView1, &TargetListView::filesDropped, this, &TAppForm::addDroppedPaths);
    connect(ListView1, &TargetListView::deletePressed, this, &TAppForm::RemoveSelected);
    connect(ListView1, &TargetListView::editRequested, this, &TAppForm::Button1Click);
    ListView1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    ListView1->horizontalHeader()->resizeSection(0, 380);
    auto* listArea = new QWidget(central);
    auto* listLayout = new QVBoxLayout(listArea);
    listLayout->setContentsMargins(3, 3, 3, 0);
    listLayout->addWidget(ListView1);
    column->addWidget(listArea, 1);

    m_buttonBar = new QWidget(central);
    m_buttonBar->setObjectName(QStringLiteral("ButtonBar"));
    auto* buttons = new QHBoxLayout(m_buttonBar);
    buttons->setContentsMargins(3, 2, 3, 2);
    buttons->setSpacing(0);
    auto large = [&](const char* caption) {
        auto* b = new QPushButton(QString::fromUtf8(caption), m_buttonBar);
        b->setObjectName(QString::fromUtf8(caption));
        b->setFixedWidth(100);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        buttons->addWidget(b);
        return b;
    };
    Button21 = large("Add");
    Button22 = large("Remove");
    ButtonEdit = large("Edit");
    ButtonLoad = large("Load");
    ButtonSave = large("Save");
    connect(Button21, &QPushButton::clicked, this, [this] { ShowButtonMenu(Button21, PopupMenu6); });
    connect(Button22, &QPushButton::clicked, this, [this] { ShowButtonMenu(Button22, PopupMenu5); });
    struct Small {
        const char* hint;
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    const Small smalls[] = {{"Add", "list-add", QStyle::SP_FileDialogNewFolder},
                            {"Remove Selected", "list-remove", QStyle::SP_DialogDiscardButton},
                            {"Remove All", "user-trash", QStyle::SP_TrashIcon},
                            {"Edit", "document-edit", QStyle::SP_FileDialogDetailedView},
                            {"Load target list from file...", "document-open", QStyle::SP_DialogOpenButton},
                            {"Save target list to file...", "document-save", QStyle::SP_DialogSaveButton}};
    for (const Small& s : smalls) {
        auto* b = new QToolButton(m_buttonBar);
        b->setObjectName(QStringLiteral("small ") + QString::fromUtf8(s.hint));
        b->setIcon(themeIcon(s.theme, s.fallback));
        b->setToolTip(QString::fromUtf8(s.hint));
        b->setFixedWidth(26);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setAutoRaise(true);
        b->hide();
        buttons->addWidget(b);
        m_smallButtons.append(b);
    }
    connect(m_smallButtons[0], &QToolButton::clicked, this,
            [this] { ShowButtonMenu(m_smallButtons[0], PopupMenu6); });
    connect(m_smallButtons[1], &QToolButton::clicked, this, &TAppForm::RemoveSelected);
    connect(m_smallButtons[2], &QToolButton::clicked, this, &TAppForm::RemoveAll);
    connect(m_smallButtons[4], &QToolButton::clicked, this, &TAppForm::Button27Click);
    connect(m_smallButtons[5], &QToolButton::clicked, this, &TAppForm::Button28Click);
    connect(ButtonLoad, &QPushButton::clicked, this, &TAppForm::Button27Click);
    connect(ButtonEdit, &QPushButton::clicked, this, &TAppForm::Button1Click);
    connect(m_smallButtons[3], &QToolButton::clicked, this, &TAppForm::Button1Click);
    connect(ButtonSave, &QPushButton::clicked, this, &TAppForm::Button28Click);
    buttons->addStretch(1);
    column->addWidget(m_buttonBar);

    auto* optionBar = new QWidget(central);
    optionBar->setFixedHeight(30);
    auto* options = new QHBoxLayout(optionBar);
    options->setContentsMargins(6, 0, 3, 0);
    RadioButtonRecycle = new QRadioButton(QStringLiteral("Send to Recycle Bin"), optionBar);
    RadioButtonRecycle->setObjectName(QStringLiteral("RadioButtonRecycle"));
    RadioButtonPermanent = new QRadioButton(QStringLiteral("Permanently Delete"), optionBar);
    RadioButtonPermanent->setObjectName(QStringLiteral("RadioButtonPermanent"));
    RadioButtonRecycle->setChecked(true);
    options->addWidget(RadioButtonRecycle);
    options->addWidget(RadioButtonPermanent);
    options->addStretch(1);
    column->addWidget(optionBar);

    m_actionBar = new QWidget(central);
    m_actionBar->setFixedHeight(45);
    m_actionBar->installEventFilter(this);
    auto* actions = new QHBoxLayout(m_actionBar);
    actions->setContentsMargins(3, 2, 3, 2);
    actions->setSpacing(0);
    ButtonListAll = new QPushButton(QStringLiteral("LIST ALL"), m_actionBar);
    ButtonListAll->setObjectName(QStringLiteral("ButtonListAll"));
    ButtonDeleteAll = new QPushButton(QStringLiteral("DELETE ALL"), m_actionBar);
    ButtonDeleteAll->setObjectName(QStringLiteral("ButtonDeleteAll"));
    for (QPushButton* b : {ButtonListAll, ButtonDeleteAll}) {
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        actions->addWidget(b);
    }
    ButtonDeleteAll->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(ButtonDeleteAll, &QPushButton::clicked, this, &TAppForm::ButtonDeleteAllClick);
    connect(ButtonListAll, &QPushButton::clicked, this, &TAppForm::ButtonListAllClick);
    column->addWidget(m_actionBar);

    setCentralWidget(central);
    statusBar()->setFixedHeight(19);
    statusBar()->setSizeGripEnabled(true);
    LargeButtons();
}

void TAppForm::FormCreate(const QString& programFile) {
    const AppIdentity identity = readAppIdentity(programFile);
    setAppIdentity(identity);
    setWindowTitle(identity.title);
    m_listSeparator = localeListSeparator();
    m_programFolder = QFileInfo(programFile).absolutePath();
    m_settingsFolder =
        ResolveSettingsFolder(SettingsRule::MainProgram, m_programFolder, identity.company, identity.product);
    m_settings = std::make_unique<SettingsIni>(m_settingsFolder + QLatin1String(kSettingsFileName));
    const SettingsIni& ini = *m_settings;

    // Placement: position only when both coordinates are stored; a size larger than the screen is ignored.
    const QRect screenRect = (screen() ? screen() : QGuiApplication::primaryScreen())->geometry();
    if (ini.valueExists(QStringLiteral("Left")) && ini.valueExists(QStringLiteral("Top")))
        move(ini.readInteger(QStringLiteral("Left"), 0), ini.readInteger(QStringLiteral("Top"), 0));
    else
        move(screenRect.center() - rect().center());
    const int w = ini.readInteger(QStringLiteral("Width"), 0);
    const int h = ini.readInteger(QStringLiteral("Height"), 0);
    resize(w != 0 && w <= screenRect.width() ? w : width(),
           h != 0 && h <= screenRect.height() ? h : height());
    if (ini.readString(QStringLiteral("WindowState")) == QLatin1String("Maximized"))
        setWindowState(windowState() | Qt::WindowMaximized);
    m_savePlacement = true;

    translator().LoadLanguage(m_programFolder, ini.readString(QStringLiteral("LanguageFile")),
                              userDefaultUiLanguage());

    if (ini.readInteger(QStringLiteral("Remember"), 1) == 0)
        m_actions.value(QStringLiteral("Remember Settings"))->setChecked(false);
    if (m_actions.value(QStringLiteral("Remember Settings"))->isChecked()) {
        if (ini.readInteger(QStringLiteral("StayOnTop"), 0) == 1) {
            optionAction(QStringLiteral("StayOnTop"))->setChecked(true);
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
        }
        if (ini.readInteger(QStringLiteral("SmallButtons"), 0) == 1) {
            optionAction(QStringLiteral("SmallButtons"))->setChecked(true);
            SmallButtons();
        }
        for (const char* key : {"AutoClosePopup", "EnvironmentVariables", "NetworkDrives"})
            if (ini.readInteger(QLatin1String(key), 0) == 1)
                optionAction(QLatin1String(key))->setChecked(true);
        loadRememberedList();
    }
    translateCaptions();

    m_operationFilter = Translate("Operation File") + QStringLiteral(" (*.swpf);;") + Translate("Any File") +
                        QStringLiteral(" (*)");
    m_listFilter = Translate("CSV File") + QStringLiteral(" (*.csv);;") + Translate("Text File") +
                   QStringLiteral(" (*.txt);;") + Translate("Any File") + QStringLiteral(" (*)");

    QStringList environment;
    for (char** e = environ; e && *e; ++e)
        environment.append(QString::fromLocal8Bit(*e));
    m_env = AddEnvironmentVariables(environment);
    for (qsizetype i = 0; i < m_env.names.size(); ++i) {
        // "&" would otherwise turn into an accelerator, and the click reads the caption back.
        QString caption = m_env.names[i] + QStringLiteral("= ") + m_env.values[i];
        m_envMenu->addAction(caption.replace(u'&', QLatin1String("&&")));
    }
    TimerRequiredFiles->start();
    TimerParam->start();
}

void TAppForm::loadRememberedList() {
    auto targets = readJobTargets(m_settingsFolder + QLatin1String(kJobFileName));
    if (!targets) {
        Ekle(QDir::tempPath(), QStringLiteral("*.*"));
        return;
    }
    // An empty line is never written by the program; it would make an empty target.
    targets->removeIf([](const Target& t) { return t.path.isEmpty() && t.mask.isEmpty(); });
    m_model->appendRaw(std::move(*targets));
}

void TAppForm::translateCaptions() {
    m_model->setColumnTitles(Translate("Files & Folders"), Translate("File Mask"));
    ButtonDeleteAll->setText(Translate("DELETE ALL"));
    ButtonListAll->setText(Translate("LIST ALL"));
    for (QPushButton* b : {Button21, Button22, ButtonEdit, ButtonLoad, ButtonSave})
        b->setText(Translate(b->objectName()));
    for (QToolButton* b : m_smallButtons)
        b->setToolTip(Translate(b->objectName().mid(6)));
    RadioButtonRecycle->setText(Translate("Send to Recycle Bin"));
    ResizeMyRadioButton(RadioButtonRecycle);
    RadioButtonPermanent->setText(Translate("Permanently Delete"));
    ResizeMyRadioButton(RadioButtonPermanent);
    auto translateMenu = [](QMenu* menu, auto& self) -> void {
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            if (!a->property("english").isValid())
                a->setProperty("english", a->text());
            a->setText(Translate(a->property("english").toString()));
            if (a->menu() && a->menu() != menu && a->menu()->objectName() != QLatin1String("env"))
                self(a->menu(), self);
        }
    };
    m_envMenu->setObjectName(QStringLiteral("env"));
    for (QMenu* m : {m_fileMenu, m_settingsMenu, m_helpMenu, PopupMenu3, PopupMenu5, PopupMenu6})
        translateMenu(m, translateMenu);
    for (QMenu* m : {m_fileMenu, m_settingsMenu, m_helpMenu}) {
        if (!m->property("english").isValid())
            m->setProperty("english", m->title());
        m->setTitle(Translate(m->property("english").toString()));
    }
}

QAction* TAppForm::optionAction(const QString& key) const {
    for (const Option& o : kOptions)
        if (key == QLatin1String(o.key))
            return m_actions.value(QLatin1String(o.caption));
    return m_actions.value(key);
}

int TAppForm::buttonBarHeight() const {
    return m_buttonBar->height();
}

int TAppForm::ScaleDimension(int x) const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    const qint64 dpi = s ? qRound(s->logicalDotsPerInch()) : 96;
    return int((qint64(x) * dpi + 48) / 96);
}

void TAppForm::ResizeMyRadioButton(QRadioButton* button) {
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(button->text()) + ScaleDimension(30));
}

void TAppForm::SmallButtons() {
    for (QPushButton* b : {Button21, Button22, ButtonEdit, ButtonLoad, ButtonSave})
        b->hide();
    for (QToolButton* b : m_smallButtons)
        b->show();
    m_buttonBar->setFixedHeight(ScaleDimension(26));
}

void TAppForm::LargeButtons() {
    for (QPushButton* b : {Button21, Button22, ButtonEdit, ButtonLoad, ButtonSave})
        b->show();
    for (QToolButton* b : m_smallButtons)
        b->hide();
    m_buttonBar->setFixedHeight(ScaleDimension(30));
}

void TAppForm::ShowButtonMenu(QAbstractButton* button, QMenu* menu) {
    // A click on the button that closed its own menu must not open it again at once.
    if (button == m_lastMenuButton && menu == m_lastMenu &&
        quint32(tickCount() - m_lastMenuClosedTick) < 100) {
        m_lastMenuButton = nullptr;
        m_lastMenu = nullptr;
        return;
    }
    menu->exec(button->mapToGlobal(QPoint(0, button->height())));
    m_lastMenuClosedTick = tickCount();
    m_lastMenuButton = button;
    m_lastMenu = menu;
}

void TAppForm::setStayOnTop(bool on) {
    optionAction(QStringLiteral("StayOnTop"))->setChecked(on);
    const bool visible = isVisible();
    const QRect frame = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        // Changing the flag hides the window; it comes back where it was.
        setGeometry(frame);
        show();
    }
    QCoreApplication::processEvents();
}

void TAppForm::StayOnTopYap() {
    if (writeSetting("StayOnTop", 1))
        setStayOnTop(true);
}

void TAppForm::StayOnTopYapMa() {
    if (writeSetting("StayOnTop", 0))
        setStayOnTop(false);
}

int TAppForm::showHelpMenuWindow(QDialog& dialog) {
    const bool onTop = optionAction(QStringLiteral("StayOnTop"))->isChecked();
    if (onTop)
        StayOnTopYapMa();
    const int result = dialog.exec();
    if (onTop)
        StayOnTopYap();
    return result;
}

bool TAppForm::writeSetting(const char* key, int value) {
    try {
        m_settings->writeInteger(QLatin1String(key), value);
        return true;
    } catch (const SettingsWriteError& e) {
        showError(this, e.message());
        return false;
    }
}

void TAppForm::reportRefused(const QStringList& paths) {
    // Every adding command ends here: the view learns of its rows at once.
    m_model->flush();
    if (paths.isEmpty())
        return;
    warn("A path that holds a line break cannot be a target:", QStringLiteral("\r\r") + paths.join(u'\r'));
}

AddResult TAppForm::Ekle(const QString& eklenecek, const QString& mask) {
    const AddResult r = m_model->Ekle(eklenecek, mask);
    m_model->flush();
    if (r == AddResult::Refused)
        reportRefused({eklenecek});
    return r;
}

AddResult TAppForm::SatirEkle(const QString& satir) {
    const AddResult r = m_model->SatirEkle(satir, m_listSeparator);
    m_model->flush();
    if (r == AddResult::Refused)
        reportRefused({satir});
    return r;
}

QList<int> TAppForm::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& i : ListView1->selectionModel()->selectedRows())
        rows.append(i.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

QStringList TAppForm::pickFolders(bool several, bool translateTexts) {
    const bool onTop = optionAction(QStringLiteral("StayOnTop"))->isChecked();
    if (onTop)
        StayOnTopYapMa();
    QFileDialog dialog(this, translateTexts ? Translate("Select folder:") : QStringLiteral("Select folder:"),
                       m_lastFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setLabelText(QFileDialog::Accept, translateTexts ? Translate("Select") : QStringLiteral("Select"));
    if (several) {
        // Qt's own dialog lets several folders be chosen in its views.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        for (auto* view : dialog.findChildren<QAbstractItemView*>())
            if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
                view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    QStringList chosen;
    if (dialog.exec() == QDialog::Accepted)
        chosen = dialog.selectedFiles();
    if (onTop)
        StayOnTopYap();
    return chosen;
}

void TAppForm::AddFiles2Click() {
    // "*" rather than "*.*": on Linux many files have no extension.
    addDroppedPaths(
        QFileDialog::getOpenFileNames(this, QString(), QString(), QStringLiteral("Any File (*)")));
}

void TAppForm::AddFolders2Click() {
    const QStringList folders = pickFolders(true, true);
    if (folders.isEmpty())
        return;
    m_lastFolder = folders.first();
    addDroppedPaths(folders);
}

void TAppForm::AddSubfolders2Click() {
    const QStringList folder = pickFolders(false, false);
    if (!folder.isEmpty())
        AltKlasorlerEkle2(folder.first());
}

void TAppForm::AddRecursiveSubfolders2Click() {
    const QStringList folder = pickFolders(false, false);
    if (!folder.isEmpty())
        IciceAltKlasorlerEkle2(folder.first());
}

void TAppForm::walkAndAdd(const QString& klasor, int depth, const QString& mask) {
    if (klasor.trimmed().isEmpty() || m_walking)
        return;
    m_lastFolder = klasor;
    m_walking = true;
    // The walk runs beside the window so that it keeps painting; the list waits for its end.
    QStringList folders;
    QEventLoop loop;
    QThread* thread = QThread::create([&] { AddAllFoldersInDir(klasor, WalkDepth(depth), folders); });
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    centralWidget()->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    delete thread;

    const QString self = klasor.endsWith(u'/') ? klasor : klasor + u'/';
    ListView1->setUpdatesEnabled(false);
    QStringList refused;
    for (const QString& f : folders)
        if (f != self && m_model->Ekle(f, mask) == AddResult::Refused)
            refused << f;
    ListView1->setUpdatesEnabled(true);
    QApplication::restoreOverrideCursor();
    centralWidget()->setEnabled(true);
    m_walking = false;
    reportRefused(refused);
}

void TAppForm::AltKlasorlerEkle2(const QString& klasor) {
    walkAndAdd(klasor, 1, QString());
}

void TAppForm::IciceAltKlasorlerEkle2(const QString& klasor) {
    walkAndAdd(klasor, 0, QStringLiteral("*"));
}

void TAppForm::MyEnvironmentVariableClick(QAction* item) {
    QString caption = item->text();
    caption.replace(QLatin1String("&&"), QLatin1String("&"));
    const qsizetype eq = caption.indexOf(u'=');
    if (eq < 0)
        return;
    QString path = caption.mid(eq + 1).trimmed();
    if (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    Ekle(path, QString());
}

void TAppForm::addDroppedPaths(const QStringList& names) {
    reportRefused(addLines(names, false, QString()));
}

void TAppForm::RemoveSelected() {
    m_model->removeRowsAt(selectedRows());
}

void TAppForm::RemoveAll() {
    m_model->clear();
}

void TAppForm::toggleOption(QAction* action, const char* key) {
    // QAction has already flipped the mark; write the new state.
    writeSetting(key, action->isChecked() ? 1 : 0);
}

void TAppForm::AutoClosePopupAfterFinishing1Click() {
    toggleOption(optionAction(QStringLiteral("AutoClosePopup")), "AutoClosePopup");
}
void TAppForm::RE1Click() {
    toggleOption(optionAction(QStringLiteral("EnvironmentVariables")), "EnvironmentVariables");
}
void TAppForm::RN1Click() {
    toggleOption(optionAction(QStringLiteral("NetworkDrives")), "NetworkDrives");
}

void TAppForm::SmallButtons1Click() {
    QAction* a = optionAction(QStringLiteral("SmallButtons"));
    if (!writeSetting("SmallButtons", a->isChecked() ? 1 : 0))
        return;
    if (a->isChecked())
        SmallButtons();
    else
        LargeButtons();
}

void TAppForm::StayonTop1Click() {
    QAction* a = optionAction(QStringLiteral("StayOnTop"));
    const bool wasOn = !a->isChecked(); // the click has flipped it already
    a->setChecked(wasOn);
    if (wasOn)
        StayOnTopYapMa();
    else
        StayOnTopYap();
}

void TAppForm::RememberSettings1Click() {
    QAction* a = m_actions.value(QStringLiteral("Remember Settings"));
    const bool wasOn = !a->isChecked();
    a->setChecked(wasOn);
    if (writeSetting("Remember", wasOn ? 0 : 1))
        a->setChecked(!wasOn);
}

void TAppForm::ResettoDefaults1Click() {
    const bool onTop = optionAction(QStringLiteral("StayOnTop"))->isChecked();
    if (onTop)
        StayOnTopYapMa();
    const int answer = CaptionedMessageDialog(Translate("Restart Application?"), DialogKind::Confirmation,
                                              DialogYes | DialogNo, Translate("Confirmation"),
                                              {Translate("Yes"), Translate("No")}, this);
    if (answer != kResultYes) {
        if (onTop)
            StayOnTopYap();
        return;
    }
    m_savePlacement = false;
    QFile::remove(m_settingsFolder + QLatin1String(kSettingsFileName));
    QFile::remove(m_settingsFolder + QLatin1String(kJobFileName));
    QCoreApplication::processEvents();
    QProcess::startDetached(programFilePath(), {});
    Exit1Click();
}

void TAppForm::Exit1Click() {
    // Ends the loop without closing the window, so open workers are left running.
    QCoreApplication::exit(0);
}

QString helpPageName(const QString& product) {
    QString page;
    for (QChar c : product)
        page += (c >= u'A' && c <= u'Z') ? QChar(c.unicode() + 32) : c == u' ' ? u'-' : c;
    return page;
}

void TAppForm::Help2Click() {
    const QString page = helpPageName(appIdentity().product);
    QDesktopServices::openUrl(
        QUrl(QStringLiteral("http://%1/help/%2/").arg(QLatin1String(SWEEPFOLD_SERVER_HOST), page)));
}

void TAppForm::Explore1Click() {
    for (int row : selectedRows()) {
        const QString path = m_model->at(row).path;
        if (QFileInfo::exists(path))
            platform::showInFileManager(path);
        else
            QApplication::beep();
    }
}

void TAppForm::TimerRequiredFilesTimer() {
    QStringList missing;
    if (!QFileInfo::exists(m_programFolder + QStringLiteral("/delete")))
        missing << QStringLiteral("delete");
    if (missing.isEmpty())
        return;
    QString message =
        Translate(missing.size() == 1 ? "A required file is missing:" : "Required files are missing:") +
        QStringLiteral("\r\r");
    for (const QString& m : missing)
        message += m + QStringLiteral("\r\n");
    message += QStringLiteral("\r") + Translate("Please reinstall the software.");
    warnText(message);
}

void TAppForm::FormResize() {
    if (m_savePlacement) {
        try {
            const Qt::WindowStates state = windowState();
            if (state & Qt::WindowMinimized) {
                // nothing
            } else if (state & Qt::WindowMaximized) {
                m_settings->writeString(QStringLiteral("WindowState"), QStringLiteral("Maximized"));
            } else {
                // Position of the frame, size of the client area: sizes never grow by the decorations
                // from one start to the next.
                const QRect frame = frameGeometry();
                m_settings->writeInteger(QStringLiteral("Left"), frame.x());
                m_settings->writeInteger(QStringLiteral("Top"), frame.y());
                m_settings->writeInteger(QStringLiteral("Height"), height());
                m_settings->writeInteger(QStringLiteral("Width"), width());
                m_settings->writeString(QStringLiteral("WindowState"), QStringLiteral("Normal"));
            }
        } catch (const SettingsWriteError& e) {
            showError(this, e.message());
        }
    }
}

bool TAppForm::eventFilter(QObject* watched, QEvent* event) {
    // LIST ALL takes half of the action bar, DELETE ALL the rest.
    if (watched == m_actionBar && event->type() == QEvent::Resize)
        ButtonListAll->setFixedWidth(m_actionBar->width() / 2);
    return QMainWindow::eventFilter(watched, event);
}

void TAppForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TAppForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isVisible())
        FormResize();
}

void TAppForm::closeEvent(QCloseEvent* event) {
    // The list is not saved: the remembered list is the last job started.
    AcikKalanCopyExeleriKapat();
    event->accept();
}

void TAppForm::warn(const char* message, const QString& detail) {
    warnText(Translate(message) + detail);
}

void TAppForm::warnText(const QString& text) {
    CaptionedMessageDialog(text, DialogKind::Warning, DialogOk, Translate("Warning"), {Translate("OK")},
                           this);
}

QString TAppForm::workerProgram() const {
    return m_programFolder + QStringLiteral("/delete");
}

void TAppForm::ButtonDeleteAllClick() {
    const QList<Target>& rows = m_model->targets();
    WorkerOptions options;
    options.autoClose = optionAction(QStringLiteral("AutoClosePopup"))->isChecked();
    options.permanent = RadioButtonPermanent->isChecked();
    if (rows.isEmpty()) {
        if (!m_noWarning)
            warn("Please add target folders!");
        return;
    }
    // The paths are rewritten on a copy: the list keeps them as the user entered them.
    QStringList paths;
    paths.reserve(rows.size());
    for (const Target& t : rows)
        paths.append(t.path);
    if (optionAction(QStringLiteral("EnvironmentVariables"))->isChecked())
        paths = splitLines(EnvironmentVariableDuzelt(paths, m_env));
    if (optionAction(QStringLiteral("NetworkDrives"))->isChecked())
        paths = splitLines(NetworkMappedDuzelt(paths));
    QList<Target> job;
    job.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        job.append({paths.value(i), rows[i].mask});
    // A "|" or a line break would let the worker split a line where the user never did and delete
    // something else in its place: such a job is not handed over at all.
    for (const Target& t : job) {
        if (!jobLineProblem(t).isEmpty()) {
            warn("This target cannot be handed to the worker:", QStringLiteral("\r\r") + t.path);
            return;
        }
    }
    try {
        m_settings->writeString(QLatin1String(kActionKey), QLatin1String(kActionPending));
    } catch (const SettingsWriteError& e) {
        showError(this, e.message());
        return;
    }
    if (const QString error = writeJobFile(m_settingsFolder + QLatin1String(kJobFileName), job);
        !error.isEmpty()) {
        showError(this, error);
        return;
    }
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Detached: not waited for, and no zombie is left when it ends.
    QProcess::startDetached(workerProgram(), workerArguments(options), QDir::currentPath());
    QApplication::restoreOverrideCursor();
}

void TAppForm::Button1Click() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty()) {
        warn("No Item Selected!");
        return;
    }
    TEditWindow edit(*m_model, rows, this);
    edit.FormCreate();
    edit.exec();
}

void TAppForm::ButtonListAllClick() {
    preview(m_model->targets());
}

void TAppForm::List1Click() {
    const QList<int> rows = selectedRows();
    if (rows.isEmpty())
        return;
    QList<Target> targets;
    for (int r : rows)
        targets.append(m_model->at(r));
    preview(targets);
}

TFormList* TAppForm::preview(const QList<Target>& targets) {
    LineStore lines;
    std::atomic<bool> cancel{false};
    // Long walks run beside the window; after a moment a dialog offers to cancel them.
    QProgressDialog progress(Translate("Listing..."), Translate("Cancel"), 0, 0, this);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    connect(&progress, &QProgressDialog::canceled, this, [&cancel] { cancel = true; });
    for (const Target& t : targets) {
        PreviewResult result;
        QEventLoop loop;
        QThread* thread = QThread::create([&] { result = ListeyeEkle(t.path, t.mask, &cancel); });
        connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
        thread->start();
        loop.exec();
        thread->wait();
        delete thread;
        if (cancel) {
            progress.reset();
            return nullptr;
        }
        if (result.kind == PreviewResult::Kind::Error) {
            progress.reset();
            showError(this, result.error);
            return nullptr;
        }
        if (result.kind == PreviewResult::Kind::NotFound) {
            warn("Directory not found!", QStringLiteral("\r\r") + t.path);
            continue;
        }
        if (lines.isEmpty())
            lines = std::move(result.lines);
        else
            lines.append(result.lines);
    }
    progress.reset();
    auto* list = new TFormList(this);
    list->FormCreate();
    list->setLines(std::move(lines));
    list->show();
    return list;
}

void TAppForm::AcikKalanCopyExeleriKapat() {
    platform::closeOpenWorkers();
}

QStringList TAppForm::addLines(const QStringList& lines, bool csv, const QString& defaultMask) {
    QStringList refused;
    for (const QString& line : lines) {
        const AddResult r =
            csv ? m_model->SatirEkle(line, m_listSeparator) : m_model->Ekle(line, defaultMask);
        if (r == AddResult::Refused)
            refused << line;
    }
    return refused;
}

bool TAppForm::DosyaYukle(const QString& dosyaadi) {
    QString error;
    const auto lines = ReadFileLines(dosyaadi, &error);
    if (!lines) {
        showError(this, error);
        return false;
    }
    reportRefused(addLines(*lines, isCsvFileName(dosyaadi), QStringLiteral("*.*")));
    return true;
}

QString TAppForm::chooseFile(bool save, const QString& filter, const QString& defaultSuffix) {
    QFileDialog dialog(this, QString(), QString(), filter);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    if (!save)
        dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultSuffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

bool TAppForm::writeTargetFile(const QString& path, const QStringList& lines, const QString& unwritable,
                               bool bom) {
    if (!unwritable.isEmpty()) {
        warn("This path cannot be stored in the file:", QStringLiteral("\r\r") + unwritable);
        return false;
    }
    if (const QString error = writeLinesFile(path, lines, bom); !error.isEmpty()) {
        showError(this, error);
        return false;
    }
    return true;
}

void TAppForm::Button27Click() {
    if (const QString file = chooseFile(false, m_listFilter, QStringLiteral("txt")); !file.isEmpty())
        DosyaYukle(file);
}

bool TAppForm::saveTargetList(const QString& path) {
    QString unwritable;
    const QStringList lines =
        listFileLines(m_model->targets(), isCsvFileName(path), m_listSeparator, &unwritable);
    return writeTargetFile(path, lines, unwritable, false);
}

void TAppForm::Button28Click() {
    if (const QString file = chooseFile(true, m_listFilter, QStringLiteral("txt")); !file.isEmpty())
        saveTargetList(file);
}

void TAppForm::CopyAll1Click() {
    QString text;
    for (const Target& t : m_model->targets())
        text += t.path + QStringLiteral("\r\n");
    QGuiApplication::clipboard()->setText(text);
}

void TAppForm::Paste2Click() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime)
        return;
    // Files copied in a file manager: text/uri-list, or GNOME's own list ("copy" or "cut", then URLs).
    QList<QUrl> urls = mime->urls();
    const QByteArray gnome = mime->data(QStringLiteral("x-special/gnome-copied-files"));
    if (urls.isEmpty() && !gnome.isEmpty()) {
        const QList<QByteArray> parts = gnome.split('\n');
        for (qsizetype i = 1; i < parts.size(); ++i)
            if (!parts[i].trimmed().isEmpty())
                urls.append(QUrl::fromEncoded(parts[i].trimmed()));
    }
    QStringList names;
    QSet<QString> spellings; // how the file list reads as text: as URLs or as paths
    for (const QUrl& url : urls) {
        if (!url.isLocalFile())
            continue;
        names.append(url.toLocalFile());
        spellings << url.toString() << url.toString(QUrl::FullyEncoded) << url.toLocalFile();
    }
    if (mime->hasText() && !mime->text().isEmpty()) {
        // Text first, unless it is only the file list spelled out (file managers add that too).
        const QStringList lines = splitLines(mime->text());
        const bool justTheFiles =
            !names.isEmpty() && std::all_of(lines.begin(), lines.end(), [&](const QString& l) {
                return l.isEmpty() || spellings.contains(l);
            });
        if (!justTheFiles) {
            reportRefused(addLines(lines, false, QString()));
            return;
        }
    }
    addDroppedPaths(names);
}

bool TAppForm::CufYukle(const QString& dosyaadi) {
    QString error;
    const auto lines = ReadFileLines(dosyaadi, &error);
    if (!lines) {
        showError(this, error);
        return false;
    }
    m_currentOperationFile = dosyaadi;
    QCoreApplication::processEvents();
    const OperationFile file = parseOperationFile(*lines);
    if (file.noWarning)
        m_noWarning = true;
    QStringList refused;
    for (const QString& line : file.targetLines) {
        const AddResult r =
            line.contains(u'"') ? m_model->SatirEkle(line, m_listSeparator) : m_model->Ekle(line, QString());
        if (r == AddResult::Refused)
            refused << line;
    }
    reportRefused(refused);
    return true;
}

void TAppForm::LoadOperationFile1Click() {
    if (const QString file = chooseFile(false, m_operationFilter, QStringLiteral("swpf")); !file.isEmpty())
        CufYukle(file);
}

bool TAppForm::saveOperationFile(const QString& path) {
    QString unwritable;
    const QStringList lines =
        operationFileLines(m_model->targets(), m_noWarning, m_listSeparator, &unwritable);
    // With a byte-order mark, so that readers falling back to a legacy code page still read UTF-8.
    return writeTargetFile(path, lines, unwritable, true);
}

void TAppForm::SaveOperationFileAs1Click() {
    const QString path = chooseFile(true, m_operationFilter, QStringLiteral("swpf"));
    if (!path.isEmpty() && saveOperationFile(path))
        m_currentOperationFile = path;
}

void TAppForm::SaveOperationFile1Click() {
    if (m_currentOperationFile.isEmpty())
        SaveOperationFileAs1Click();
    else
        saveOperationFile(m_currentOperationFile);
}

void TAppForm::TimerParamTimer() {
    TimerParam->stop();
    if (m_commandLine.isEmpty())
        return;
    m_model->clear();
    QString file;
    for (const QString& a : m_commandLine)
        file += u' ' + a;
    while (!file.isEmpty() && (file.front().isSpace() || file.front().category() == QChar::Other_Control))
        file.remove(0, 1);
    while (!file.isEmpty() && (file.back().isSpace() || file.back().category() == QChar::Other_Control))
        file.chop(1);
    // Only the extension is compared without regard to case: Linux file names are case-sensitive, so
    // the path itself is used as given.
    const bool operation = QFileInfo(file).fileName().toLower().endsWith(QLatin1String(".swpf"));
    const bool loaded = operation ? CufYukle(file) : DosyaYukle(file);
    if (loaded)
        ButtonDeleteAllClick();
}

} // namespace sweepfold
