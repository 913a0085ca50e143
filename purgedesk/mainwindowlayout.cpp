// Building the main window: menus, the list, the button bars, and their translated captions.

#include "commands.h"
#include "mainwindow.h"
#include "targetlisteditor.h"
#include "targetlistview.h"
#include "translator.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <unistd.h>

namespace sweepfold {

namespace {

// The theme's icon where it has one, else the program's own drawing of that name, else the style's.
QIcon commandIcon(const CommandInfo& info) {
    // A resource path built from the icon's name: an icon called "edit-copy" is looked for as
    // ":/icons/edit-copy.svg". The same name is asked of the desktop theme below, so one table
    // entry serves both.
    const QString own = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(info.icon));
    // SP_CustomBase stands for a command with no standard icon of the style. The program's own
    // path is then used even where no such drawing exists, which gives an icon that paints nothing
    // rather than an unrelated picture.
    const QIcon fallback = info.styleIcon == QStyle::SP_CustomBase || QFile::exists(own)
                               ? QIcon(own)
                               : QApplication::style()->standardIcon(info.styleIcon);
    return QIcon::fromTheme(QLatin1String(info.icon), fallback);
}

// In a build with SWEEPFOLD_ONLINE set every command passes; otherwise those flagged OnlineOnly
// drop out. buildMenus makes no action for a command that fails here, so its slot in
// m_commandActions is not filled.
bool inThisBuild(const CommandInfo& info) {
    return SWEEPFOLD_ONLINE || !(info.flags & OnlineOnly);
}

} // namespace

// Makes one QAction for each usable row of the command table and files it under its id. It has to
// run before buildBars, because buildTargetList fetches the Paste action and uses it at once.
void MainWindow::buildMenus() {
    m_fileMenu = menuBar()->addMenu(QStringLiteral("File"));
    m_settingsMenu = menuBar()->addMenu(QStringLiteral("Settings"));
    m_helpMenu = menuBar()->addMenu(QStringLiteral("Help"));
    m_listMenu = new QMenu(this);
    m_removeMenu = new QMenu(this);
    m_addMenu = new QMenu(this);
    const std::pair<CommandMenu, QMenu*> menus[] = {
        {InFileMenu, m_fileMenu}, {InSettingsMenu, m_settingsMenu}, {InHelpMenu, m_helpMenu},
        {InListMenu, m_listMenu}, {InRemoveMenu, m_removeMenu},     {InAddMenu, m_addMenu}};
    for (const CommandInfo& info : commandTable()) {
        // Rows without a menu caption get no action. A row skipped here also takes its separator
        // with it, since SeparatorBefore is only looked at further down.
        if (!info.menuCaption || !inThisBuild(info))
            continue;
        auto* a = new QAction(QString::fromUtf8(info.menuCaption), this);
        a->setObjectName(QString::fromUtf8(info.menuCaption));
        // The English caption is kept as a property because assignMenuAltKeys overwrites the text
        // with a translation and its Alt key. A later change of language translates from this
        // property, never from the text on show.
        a->setProperty("english", a->text());
        if (info.keys)
            a->setShortcuts(QKeySequence::listFromString(QString::fromUtf8(info.keys)));
        if (info.icon)
            a->setIcon(commandIcon(info));
        a->setCheckable(info.flags & Checkable);
        // Remember Settings and Update Notifications are on unless settings say otherwise.
        a->setChecked(info.setting && info.setting->defaultValue == 1);
        a->setEnabled(!(info.flags & StartsDisabled));
        // triggered() comes from the user's click or shortcut and not from setChecked(), so code
        // that ticks an option does not run its command. askBeforePermanentDelete therefore calls
        // toggleOption itself after unticking the question.
        connect(a, &QAction::triggered, this, info.run);
        // info.menus is a set of bits, and the same QAction joins each menu whose bit is set. Its
        // check mark, enabled state and text are thus shared: disabling it once greys it in all of
        // them.
        for (const auto& [flag, menu] : menus)
            if (info.menus & flag) {
                // Judged for each menu by itself: a command that opens one menu gets no line above
                // it there, yet can have one in another menu where entries precede it.
                if ((info.flags & SeparatorBefore) && !menu->isEmpty())
                    menu->addSeparator();
                menu->addAction(a);
            }
        m_commandActions[int(info.id)] = a;
    }
    // Only possible after the loop, which creates the action.
    m_listMenu->setDefaultAction(action(Command::EditTarget));
    m_envMenu = m_addMenu->addMenu(QStringLiteral("Add using Environment Variables"));
    m_envMenu->setObjectName(QStringLiteral("environmentMenu"));
    // The submenu appears among m_addMenu's actions through its menuAction. With this property,
    // assignMenuAltKeys can translate it like any command.
    m_envMenu->menuAction()->setProperty("english", m_envMenu->title());
    // The menu's own signal passes on the entry chosen, so entries need no connections of their
    // own, whenever they are added.
    connect(m_envMenu, &QMenu::triggered, this, &MainWindow::addEnvironmentFolder);
    // F10 opens the menu bar, as on the rest of the desktop.
    connect(new QShortcut(QKeySequence(Qt::Key_F10), this), &QShortcut::activated, this,
            [this] { menuBar()->setActiveAction(m_fileMenu->menuAction()); });
}

// A command that buildMenus skipped has no action to return. Code that walks over all commands
// tests for null, as translateCaptions and setListBusy do; code that names one command relies on
// its being in the build.
QAction* MainWindow::action(Command id) const {
    return m_commandActions[int(id)];
}

// The casts give both branches one type: QToolButton* and QPushButton* do not convert to each
// other, so the conditional would not compile without them.
QAbstractButton* MainWindow::button(Command id, bool small) const {
    return small ? static_cast<QAbstractButton*>(m_smallButtons[int(id)])
                 : static_cast<QAbstractButton*>(m_largeButtons[int(id)]);
}

// The menu opens at whichever Add button is on show. The small one is asked, as only one set of
// buttons is visible at a time.
void MainWindow::showAddMenu() {
    const bool small = m_smallButtons[int(Command::ShowAddMenu)]->isVisible();
    showButtonMenu(button(Command::ShowAddMenu, small), m_addMenu);
}

void MainWindow::showRemoveMenu() {
    showButtonMenu(button(Command::ShowRemoveMenu), m_removeMenu);
}

// Stacks the window's parts from top to bottom. The list alone has a stretch factor, so it takes
// the extra height when the window grows. useLargeButtons comes last, once buildButtonBar has made
// both sets of buttons.
void MainWindow::buildBars() {
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // As file managers do: whoever runs the program as root is told, for nothing then stops a job at
    // another user's files or the system's own.
    if (::geteuid() == 0) {
        auto* root =
            new QLabel(translate("Sweepfold runs as root: it can delete any file of the system."), central);
        root->setObjectName(QStringLiteral("rootWarning"));
        root->setWordWrap(true);
        root->setContentsMargins(8, 4, 8, 4);
        // Without this a label does not paint the Window colour set below. The text colour is
        // fixed along with it, so that the light text of a dark theme does not end up on the
        // yellow.
        root->setAutoFillBackground(true);
        QPalette pal = root->palette();
        pal.setColor(QPalette::Window, QColor(0xf5, 0xc2, 0x11));
        pal.setColor(QPalette::WindowText, Qt::black);
        root->setPalette(pal);
        root->setAccessibleName(root->text());
        column->addWidget(root);
    }
    column->addWidget(buildTargetList(central), 1);
    column->addWidget(buildButtonBar(central));
    column->addWidget(buildOptionBar(central));
    column->addWidget(buildActionBar(central));
    setCentralWidget(central);
    // Never under 19 pixels, and taller for a large font: a font height of 14 gives max(19, 18) =
    // 19, a height of 20 gives 24.
    statusBar()->setFixedHeight(std::max(19, statusBar()->fontMetrics().height() + 4));
    statusBar()->setSizeGripEnabled(true);
    useLargeButtons();
}

QWidget* MainWindow::buildTargetList(QWidget* central) {
    auto* view = new TargetListView(central);
    view->setObjectName(QStringLiteral("targetList"));
    m_targetList->setView(view);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in the coordinates of its viewport. Mapping it from the
    // view itself would shift the menu by the frame and the header.
    connect(view, &QWidget::customContextMenuRequested, this,
            [this, view](const QPoint& pos) { m_listMenu->popup(view->viewport()->mapToGlobal(pos)); });
    connect(view, &TargetListView::editRequested, this, &MainWindow::editSelected);
    // The context menu's keys work in the list itself (Ctrl+V and Shift+Insert paste, as everywhere).
    QAction* paste = action(Command::Paste);
    // This context follows the focus of the widgets an action has been added to, so the two calls
    // belong together: addAction makes the list such a widget, and the keys then leave other parts
    // of the window alone.
    paste->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    view->addAction(paste);
    auto* listArea = new QWidget(central);
    auto* listLayout = new QVBoxLayout(listArea);
    listLayout->setContentsMargins(3, 3, 3, 0);
    listLayout->addWidget(view);
    return listArea;
}

QWidget* MainWindow::buildButtonBar(QWidget* central) {
    m_buttonBar = new QWidget(central);
    m_buttonBar->setObjectName(QStringLiteral("buttonBar"));
    auto* buttons = new QHBoxLayout(m_buttonBar);
    buttons->setContentsMargins(3, 2, 3, 2);
    buttons->setSpacing(0);
    // The large buttons first, then the small ones, each in the table's order; one set shows at a time.
    for (Command id : kLargeButtons) {
        const CommandInfo& info = commandInfo(id);
        auto* b = new QPushButton(QString::fromUtf8(info.buttonCaption), m_buttonBar);
        b->setObjectName(QString::fromUtf8(info.buttonCaption));
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        connect(b, &QPushButton::clicked, this, info.run);
        buttons->addWidget(b);
        m_largeButtons[int(info.id)] = b;
    }
    for (Command id : kSmallButtons) {
        const CommandInfo& info = commandInfo(id);
        auto* b = new QToolButton(m_buttonBar);
        b->setObjectName(QStringLiteral("small ") + QString::fromUtf8(info.hint));
        b->setIcon(commandIcon(info));
        b->setFixedWidth(26);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        b->setAutoRaise(true);
        b->hide();
        connect(b, &QToolButton::clicked, this, info.run);
        buttons->addWidget(b);
        m_smallButtons[int(info.id)] = b;
    }
    buttons->addStretch(1);
    return m_buttonBar;
}

QWidget* MainWindow::buildOptionBar(QWidget* central) {
    auto* optionBar = new QWidget(central);
    optionBar->setFixedHeight(30);
    auto* options = new QHBoxLayout(optionBar);
    options->setContentsMargins(6, 0, 3, 0);
    // Radio buttons with the same parent exclude each other, so checking one clears the other.
    // deletionMode() depends on that: it reads the permanent button only and takes anything else
    // as Trash.
    m_recycleRadio = new QRadioButton(QStringLiteral("Send to Recycle Bin"), optionBar);
    m_recycleRadio->setObjectName(QStringLiteral("recycleRadio"));
    m_permanentRadio = new QRadioButton(QStringLiteral("Permanently Delete"), optionBar);
    m_permanentRadio->setObjectName(QStringLiteral("permanentRadio"));
    for (QRadioButton* radio : {m_recycleRadio, m_permanentRadio})
        radio->setProperty("english", radio->text());
    // The gentler mode is the starting state, so a job goes to the Trash until a setting or the
    // user chooses otherwise.
    m_recycleRadio->setChecked(true);
    options->addWidget(m_recycleRadio);
    options->addWidget(m_permanentRadio);
    keepModeButtonsVisible();
    options->addStretch(1);
    return optionBar;
}

QWidget* MainWindow::buildActionBar(QWidget* central) {
    m_actionBar = new QWidget(central);
    m_actionBar->setFixedHeight(45);
    m_actionBar->installEventFilter(this);
    auto* actions = new QHBoxLayout(m_actionBar);
    actions->setContentsMargins(3, 2, 3, 2);
    actions->setSpacing(0);
    for (Command id : kActionBar) {
        const CommandInfo& info = commandInfo(id);
        auto* b = new QPushButton(QString::fromUtf8(info.buttonCaption), m_actionBar);
        // Any command but ListAll is named and stretched as the delete button. A third entry in
        // kActionBar would need its own name and size here.
        b->setObjectName(id == Command::ListAll ? QStringLiteral("listAllButton")
                                                : QStringLiteral("deleteAllButton"));
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        b->setSizePolicy(id == Command::ListAll ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                         QSizePolicy::Expanding);
        // Enter presses the button that has the focus, as Space does; outside a dialog only an
        // auto-default button takes it. DELETE ALL still has no Alt key.
        b->setAutoDefault(true);
        connect(b, &QPushButton::clicked, this, info.run);
        actions->addWidget(b);
        // Kept in the same array as the button bar's large buttons; translateCaptions tells the
        // two bars apart by asking which widget is the ancestor.
        m_largeButtons[int(id)] = b;
    }
    return m_actionBar;
}

void MainWindow::translateCaptions() {
    m_targetList->model().setColumnTitles(translate("Files & Folders"), translate("File Mask"));
    m_targetList->view()->setAccessibleName(translate("Files & Folders"));
    // Before the widths are set below, because sizeHint() measures the caption the button has at
    // that moment. With scaled(100) at 100, a caption needing 130 makes the button 130 wide, and
    // one needing 80 leaves it at 100.
    assignWindowAltKeys();
    for (const CommandInfo& info : commandTable()) {
        QAbstractButton* large = m_largeButtons[int(info.id)];
        if (large && m_buttonBar->isAncestorOf(large))
            // At least the usual width, more where the language needs it.
            large->setFixedWidth(std::max(scaled(100), large->sizeHint().width()));
        if (QToolButton* small = m_smallButtons[int(info.id)]) {
            small->setToolTip(translate(info.hint));
            small->setAccessibleName(small->toolTip());
        } else if (QAction* a = m_commandActions[int(info.id)]; a && info.hint) {
            a->setToolTip(translate(info.hint));
            a->setStatusTip(a->toolTip());
        }
    }
    fitRadioButton(m_recycleRadio);
    fitRadioButton(m_permanentRadio);
    // A QMenu does not show the tool tips of its actions unless told to.
    m_settingsMenu->setToolTipsVisible(true);

    assignMenuAltKeys();
}

void MainWindow::assignWindowAltKeys() {
    // One group of Alt keys for everything Alt reaches in the window itself: the menu bar, the large
    // buttons and the two choices of how to delete.
    QList<QAbstractButton*> keyed;
    QList<CaptionPair> group;
    for (QMenu* m : {m_fileMenu, m_settingsMenu, m_helpMenu}) {
        // Stored on the first call, while the title is still the English one from buildMenus. The
        // titles are replaced below, and a second call would otherwise try to translate a
        // translation.
        if (!m->property("english").isValid())
            m->setProperty("english", m->title());
        const QString english = m->property("english").toString();
        group << CaptionPair{translate(english), english};
    }
    for (const auto& bar : {std::span<const Command>(kLargeButtons), std::span<const Command>(kActionBar)})
        for (Command id : bar)
            if (!(commandInfo(id).flags & NoAltKey)) {
                const char* english = commandInfo(id).buttonCaption;
                keyed << m_largeButtons[int(id)];
                group << CaptionPair{translate(english), QString::fromUtf8(english)};
            }
    for (QRadioButton* radio : {m_recycleRadio, m_permanentRadio}) {
        keyed << radio;
        group << CaptionPair{translate(radio->property("english").toString()),
                             radio->property("english").toString()};
    }
    QSet<QChar> taken;
    // The captions come back in the order of the group: three menus, then the buttons, then the
    // two radio buttons. keyed holds no menus, hence the offset: keyed[0] takes captions[3].
    // Anything added to the group must keep both lists in step.
    const QStringList captions = withAltKeys(group, &taken);
    m_fileMenu->setTitle(captions[0]);
    m_settingsMenu->setTitle(captions[1]);
    m_helpMenu->setTitle(captions[2]);
    for (qsizetype i = 0; i < keyed.size(); ++i)
        keyed[i]->setText(captions[i + 3]);
    // A button left out of the group is not reached by the loop above, so this one gets its
    // translation here, with no Alt key assigned.
    m_largeButtons[int(Command::DeleteAll)]->setText(
        translate(commandInfo(Command::DeleteAll).buttonCaption));
}

void MainWindow::assignMenuAltKeys() {
    // Each menu a group of its own. An action in two menus keeps the key it got in the first.
    QSet<QAction*> done;
    // The order matters: a shared action gets its key in the first of these menus that holds it.
    // The entries of m_envMenu are not visited, so their texts stay as addEnvironmentFolder
    // expects them.
    for (QMenu* menu : {m_fileMenu, m_settingsMenu, m_helpMenu, m_listMenu, m_removeMenu, m_addMenu}) {
        QList<QAction*> items;
        QList<CaptionPair> pairs;
        QSet<QChar> used;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            if (done.contains(a)) {
                // The letter such an action already has is reserved before this menu's own keys
                // are dealt out. For "Re&move" the match is at 2, and the "m" after it goes into
                // the used set in lower case.
                const qsizetype amp = a->text().indexOf(QRegularExpression(QStringLiteral("&[^&]")));
                if (amp >= 0)
                    used.insert(a->text()[amp + 1].toLower());
                continue;
            }
            const QString english = a->property("english").toString();
            items << a;
            pairs << CaptionPair{translate(english), english};
        }
        // items and pairs grew together, so caption i belongs to action i.
        const QStringList keyedItems = withAltKeys(pairs, &used);
        for (qsizetype i = 0; i < items.size(); ++i) {
            items[i]->setText(keyedItems[i]);
            done.insert(items[i]);
        }
    }
}

} // namespace sweepfold
