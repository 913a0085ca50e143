// Building the main window: menus, the list, the button bars, and their translated captions.

#include "mainwindow.h"
#include "targetlistview.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace sweepfold {

namespace {

QIcon themeIcon(const char* name, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QLatin1String(name), QApplication::style()->standardIcon(fallback));
}

// The theme's icon where it has one, else the program's own drawing of the same name.
QIcon commandIcon(const char* name) {
    return QIcon::fromTheme(QLatin1String(name),
                            QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name))));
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

// Gives each caption of a group (one menu, the menu bar, the buttons of the window) its own Alt key:
// the first letter of a word not yet taken in the group, else any letter not yet taken. A caption's own
// "&" stays a character.
QStringList withMnemonics(const QStringList& captions) {
    QSet<QChar> taken;
    QStringList out;
    for (QString caption : captions) {
        caption.replace(u'&', QLatin1String("&&"));
        qsizetype at = -1;
        for (int pass = 0; pass < 2 && at < 0; ++pass)
            for (qsizetype i = 0; i < caption.size() && at < 0; ++i) {
                const bool wordStart = i == 0 || caption[i - 1].isSpace();
                // Han, kana and hangul are typed through an input method, never with Alt.
                const bool typable = caption[i].isLetterOrNumber() && caption[i].unicode() < 0x2E80;
                if (typable && (pass == 1 || wordStart) && !taken.contains(caption[i].toLower()))
                    at = i;
            }
        if (at >= 0) {
            taken.insert(caption[at].toLower());
            caption.insert(at, u'&');
        }
        out << caption;
    }
    return out;
}

} // namespace

void MainWindow::buildMenus() {
    auto add = [this](QMenu* menu, const char* caption, const QKeySequence& shortcut = {}) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setShortcut(shortcut);
        a->setObjectName(QString::fromUtf8(caption));
        m_actions.insert(QString::fromUtf8(caption), a);
        return a;
    };
    m_fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    connect(add(m_fileMenu, "Load Operation File..."), &QAction::triggered, this,
            &MainWindow::openOperationFile);
    connect(add(m_fileMenu, "Save Operation File...", QKeySequence(Qt::CTRL | Qt::Key_S)),
            &QAction::triggered, this, &MainWindow::saveCurrentOperationFile);
    connect(add(m_fileMenu, "Save Operation File As..."), &QAction::triggered, this,
            &MainWindow::saveOperationFileAs);
    QAction* schedule = add(m_fileMenu, "Schedule This Operation File...");
    // Only a saved operation file can be run by a timer.
    schedule->setEnabled(false);
    connect(schedule, &QAction::triggered, this, &MainWindow::scheduleOperationFile);
    m_fileMenu->addSeparator();
    QAction* restore = add(m_fileMenu, "Restore Last Trash Job...");
    restore->setIcon(themeIcon("edit-undo", QStyle::SP_ArrowBack));
    connect(restore, &QAction::triggered, this, &MainWindow::restoreLastTrashJob);
    m_fileMenu->addSeparator();
    QAction* exit = add(m_fileMenu, "Exit", QKeySequence(Qt::CTRL | Qt::Key_W));
    // Ctrl+Q as well, as every program on the desktop quits.
    exit->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_Q)});
    exit->setIcon(themeIcon("application-exit", QStyle::SP_DialogCloseButton));
    connect(exit, &QAction::triggered, this, &MainWindow::quitProgram);

    m_settingsMenu = menuBar()->addMenu(QStringLiteral("Settings"));
    for (const Option& o : kOptions) {
        QAction* a = add(m_settingsMenu, o.caption);
        a->setCheckable(true);
    }
    connect(optionAction("AutoClosePopup"), &QAction::triggered, this, &MainWindow::toggleAutoClose);
    connect(optionAction("EnvironmentVariables"), &QAction::triggered, this,
            &MainWindow::toggleEnvironmentVariables);
    connect(optionAction("NetworkDrives"), &QAction::triggered, this, &MainWindow::toggleNetworkDrives);
    connect(optionAction("SmallButtons"), &QAction::triggered, this, &MainWindow::toggleSmallButtons);
    connect(optionAction("StayOnTop"), &QAction::triggered, this, &MainWindow::toggleStayOnTop);
    m_settingsMenu->addSeparator();
    QAction* remember = add(m_settingsMenu, "Remember Settings");
    remember->setCheckable(true);
    remember->setChecked(true);
    connect(remember, &QAction::triggered, this, &MainWindow::toggleRememberSettings);
    connect(add(m_settingsMenu, "Reset to Defaults"), &QAction::triggered, this,
            &MainWindow::resetToDefaults);

    m_helpMenu = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* help = add(m_helpMenu, "Online Help", QKeySequence(Qt::Key_F1));
    help->setIcon(themeIcon("help-browser", QStyle::SP_DialogHelpButton));
    connect(help, &QAction::triggered, this, &MainWindow::openOnlineHelp);
    m_helpMenu->addSeparator();
#if SWEEPFOLD_ONLINE
    // Enabled once the check of this run has ended.
    m_updateNotifications = add(m_helpMenu, "Update Notifications");
    m_updateNotifications->setCheckable(true);
    m_updateNotifications->setChecked(true);
    m_updateNotifications->setEnabled(false);
    connect(m_updateNotifications, &QAction::triggered, this, &MainWindow::toggleUpdateNotifications);
    m_helpMenu->addSeparator();
#endif
    QAction* language = add(m_helpMenu, "Language...");
    language->setIcon(themeIcon("preferences-desktop-locale", QStyle::SP_FileDialogInfoView));
    connect(language, &QAction::triggered, this, &MainWindow::chooseLanguage);
#if SWEEPFOLD_ONLINE
    QAction* feedback = add(m_helpMenu, "Send Feedback...");
    feedback->setIcon(themeIcon("mail-send", QStyle::SP_MessageBoxInformation));
    connect(feedback, &QAction::triggered, this, &MainWindow::sendFeedback);
#endif
    QAction* about = add(m_helpMenu, "About...");
    about->setIcon(themeIcon("help-about", QStyle::SP_MessageBoxInformation));
    connect(about, &QAction::triggered, this, &MainWindow::showAbout);

    // The list's context menu.
    m_listMenu = new QMenu(this);
    QAction* edit = m_listMenu->addAction(QStringLiteral("Edit..."));
    m_listMenu->setDefaultAction(edit);
    m_actions.insert(QStringLiteral("Edit..."), edit);
    connect(edit, &QAction::triggered, this, &MainWindow::editSelected);
    QAction* list = m_listMenu->addAction(QStringLiteral("List..."));
    m_actions.insert(QStringLiteral("List..."), list);
    connect(list, &QAction::triggered, this, &MainWindow::listSelected);
    QAction* explore = m_listMenu->addAction(QStringLiteral("Open Folder Location..."));
    m_actions.insert(QStringLiteral("Open Folder Location..."), explore);
    connect(explore, &QAction::triggered, this, &MainWindow::showInFileManager);
    m_listMenu->addSeparator();
    m_actions.insert(QStringLiteral("Copy All"), m_listMenu->addAction(QStringLiteral("Copy All")));
    m_actions.insert(QStringLiteral("Paste"), m_listMenu->addAction(QStringLiteral("Paste")));
    connect(m_actions.value(QStringLiteral("Copy All")), &QAction::triggered, this,
            &MainWindow::copyAllTargets);
    connect(m_actions.value(QStringLiteral("Paste")), &QAction::triggered, this, &MainWindow::pasteTargets);
    connect(m_listMenu->addAction(QStringLiteral("Remove Selected")), &QAction::triggered, this,
            &MainWindow::removeSelected);
    connect(m_listMenu->addAction(QStringLiteral("Remove All")), &QAction::triggered, this,
            &MainWindow::removeAll);

    m_removeMenu = new QMenu(this);
    connect(m_removeMenu->addAction(QStringLiteral("Remove Selected")), &QAction::triggered, this,
            &MainWindow::removeSelected);
    connect(m_removeMenu->addAction(QStringLiteral("Remove All")), &QAction::triggered, this,
            &MainWindow::removeAll);

    m_addMenu = new QMenu(this);
    connect(m_addMenu->addAction(QStringLiteral("Add Files...")), &QAction::triggered, this,
            &MainWindow::addFiles);
    connect(m_addMenu->addAction(QStringLiteral("Add Folders...")), &QAction::triggered, this,
            &MainWindow::addFolders);
    connect(m_addMenu->addAction(QStringLiteral("Add Subfolders...")), &QAction::triggered, this,
            &MainWindow::addSubfolders);
    connect(m_addMenu->addAction(QStringLiteral("Add Recursive Subfolders...")), &QAction::triggered, this,
            &MainWindow::addRecursiveSubfolders);
    m_envMenu = m_addMenu->addMenu(QStringLiteral("Add using Environment Variables"));
    // F10 opens the menu bar, as on the rest of the desktop.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(m_fileMenu->menuAction()); });
    connect(m_envMenu, &QMenu::triggered, this, &MainWindow::addEnvironmentFolder);
}

void MainWindow::buildBars() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_listView = new TargetListView(central);
    m_listView->setModel(m_model);
    m_listView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_listView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { m_listMenu->popup(m_listView->viewport()->mapToGlobal(pos)); });
    connect(m_listView, &TargetListView::filesDropped, this, &MainWindow::addDroppedPaths);
    connect(m_listView, &TargetListView::deletePressed, this, &MainWindow::removeSelected);
    connect(m_listView, &TargetListView::editRequested, this, &MainWindow::editSelected);
    auto* listArea = new QWidget(central);
    auto* listLayout = new QVBoxLayout(listArea);
    listLayout->setContentsMargins(3, 3, 3, 0);
    listLayout->addWidget(m_listView);
    column->addWidget(listArea, 1);

    m_buttonBar = new QWidget(central);
    m_buttonBar->setObjectName(QStringLiteral("buttonBar"));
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
    m_addButton = large("Add");
    m_removeButton = large("Remove");
    m_editButton = large("Edit");
    m_loadButton = large("Load");
    m_saveButton = large("Save");
    connect(m_addButton, &QPushButton::clicked, this, [this] { showButtonMenu(m_addButton, m_addMenu); });
    connect(m_removeButton, &QPushButton::clicked, this,
            [this] { showButtonMenu(m_removeButton, m_removeMenu); });
    struct Small {
        const char* hint;
        const char* icon;
    };
    const Small smalls[] = {{"Add", "list-add"},
                            {"Remove Selected", "list-remove"},
                            {"Remove All", "user-trash"},
                            {"Edit", "document-edit"},
                            {"Load target list from file...", "document-open"},
                            {"Save target list to file...", "document-save"}};
    for (const Small& s : smalls) {
        auto* b = new QToolButton(m_buttonBar);
        b->setObjectName(QStringLiteral("small ") + QString::fromUtf8(s.hint));
        b->setIcon(commandIcon(s.icon));
        b->setToolTip(QString::fromUtf8(s.hint));
        b->setFixedWidth(26);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setAutoRaise(true);
        b->hide();
        buttons->addWidget(b);
        m_smallButtons.append(b);
    }
    connect(m_smallButtons[0], &QToolButton::clicked, this,
            [this] { showButtonMenu(m_smallButtons[0], m_addMenu); });
    connect(m_smallButtons[1], &QToolButton::clicked, this, &MainWindow::removeSelected);
    connect(m_smallButtons[2], &QToolButton::clicked, this, &MainWindow::removeAll);
    connect(m_smallButtons[4], &QToolButton::clicked, this, &MainWindow::openTargetList);
    connect(m_smallButtons[5], &QToolButton::clicked, this, &MainWindow::saveTargetListAs);
    connect(m_loadButton, &QPushButton::clicked, this, &MainWindow::openTargetList);
    connect(m_editButton, &QPushButton::clicked, this, &MainWindow::editSelected);
    connect(m_smallButtons[3], &QToolButton::clicked, this, &MainWindow::editSelected);
    connect(m_saveButton, &QPushButton::clicked, this, &MainWindow::saveTargetListAs);
    buttons->addStretch(1);
    column->addWidget(m_buttonBar);

    auto* optionBar = new QWidget(central);
    optionBar->setFixedHeight(30);
    auto* options = new QHBoxLayout(optionBar);
    options->setContentsMargins(6, 0, 3, 0);
    m_recycleRadio = new QRadioButton(QStringLiteral("Send to Recycle Bin"), optionBar);
    m_recycleRadio->setObjectName(QStringLiteral("recycleRadio"));
    m_permanentRadio = new QRadioButton(QStringLiteral("Permanently Delete"), optionBar);
    m_permanentRadio->setObjectName(QStringLiteral("permanentRadio"));
    m_recycleRadio->setChecked(true);
    options->addWidget(m_recycleRadio);
    options->addWidget(m_permanentRadio);
    options->addStretch(1);
    column->addWidget(optionBar);

    m_actionBar = new QWidget(central);
    m_actionBar->setFixedHeight(45);
    m_actionBar->installEventFilter(this);
    auto* actions = new QHBoxLayout(m_actionBar);
    actions->setContentsMargins(3, 2, 3, 2);
    actions->setSpacing(0);
    m_listAllButton = new QPushButton(QStringLiteral("LIST ALL"), m_actionBar);
    m_listAllButton->setObjectName(QStringLiteral("listAllButton"));
    m_deleteAllButton = new QPushButton(QStringLiteral("DELETE ALL"), m_actionBar);
    m_deleteAllButton->setObjectName(QStringLiteral("deleteAllButton"));
    for (QPushButton* b : {m_listAllButton, m_deleteAllButton}) {
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        actions->addWidget(b);
    }
    m_deleteAllButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    connect(m_deleteAllButton, &QPushButton::clicked, this, &MainWindow::deleteAll);
    connect(m_listAllButton, &QPushButton::clicked, this, &MainWindow::listAll);
    column->addWidget(m_actionBar);

    setCentralWidget(central);
    statusBar()->setFixedHeight(19);
    statusBar()->setSizeGripEnabled(true);
    useLargeButtons();
}

void MainWindow::translateCaptions() {
    m_model->setColumnTitles(translate("Files & Folders"), translate("File Mask"));
    // DELETE ALL has no Alt key: a job starts only by a deliberate press, never by a slip of the hand.
    m_deleteAllButton->setText(translate("DELETE ALL"));
    const QList<QAbstractButton*> keyed{m_addButton,  m_removeButton,  m_editButton,   m_loadButton,
                                        m_saveButton, m_listAllButton, m_recycleRadio, m_permanentRadio};
    const QStringList captions =
        withMnemonics({translate(m_addButton->objectName()), translate(m_removeButton->objectName()),
                       translate(m_editButton->objectName()), translate(m_loadButton->objectName()),
                       translate(m_saveButton->objectName()), translate("LIST ALL"),
                       translate("Send to Recycle Bin"), translate("Permanently Delete")});
    for (qsizetype i = 0; i < keyed.size(); ++i)
        keyed[i]->setText(captions[i]);
    for (QToolButton* b : m_smallButtons)
        b->setToolTip(translate(b->objectName().mid(6)));
    fitRadioButton(m_recycleRadio);
    fitRadioButton(m_permanentRadio);
    auto translateMenu = [](QMenu* menu, auto& self) -> void {
        QList<QAction*> items;
        QStringList captions;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            if (!a->property("english").isValid())
                a->setProperty("english", a->text());
            items << a;
            captions << translate(a->property("english").toString());
            if (a->menu() && a->menu() != menu && a->menu()->objectName() != QLatin1String("env"))
                self(a->menu(), self);
        }
        const QStringList keyed = withMnemonics(captions);
        for (qsizetype i = 0; i < items.size(); ++i)
            items[i]->setText(keyed[i]);
    };
    m_envMenu->setObjectName(QStringLiteral("env"));
    for (QMenu* m : {m_fileMenu, m_settingsMenu, m_helpMenu, m_listMenu, m_removeMenu, m_addMenu})
        translateMenu(m, translateMenu);
    QStringList titles;
    for (QMenu* m : {m_fileMenu, m_settingsMenu, m_helpMenu}) {
        if (!m->property("english").isValid())
            m->setProperty("english", m->title());
        titles << translate(m->property("english").toString());
    }
    const QStringList keyedTitles = withMnemonics(titles);
    m_fileMenu->setTitle(keyedTitles[0]);
    m_settingsMenu->setTitle(keyedTitles[1]);
    m_helpMenu->setTitle(keyedTitles[2]);
}

QAction* MainWindow::optionAction(const QString& key) const {
    for (const Option& o : kOptions)
        if (key == QLatin1String(o.key))
            return m_actions.value(QLatin1String(o.caption));
    return m_actions.value(key);
}

} // namespace sweepfold
