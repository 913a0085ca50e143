/*
 * Builds the dialog that schedules one operation file and lists the schedules found in the unit
 * folder. The constructor asks once whether a systemd user manager answers, and shows either the
 * Schedule button or a crontab line to copy. The radio buttons hold the choice: chosen() reads
 * them afresh for the crontab line, the mode note and addSchedule. After adding or removing,
 * refresh() reads the folder again, so the list follows the files and not what the window believes
 * it did. Results and problems appear in the same message label.
 */
#include "schedulewindow.h"
#include "translator.h"

#include <QButtonGroup>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace sweepfold {

namespace {

// The wording is that of the radio buttons, so a row in the list reads like the choice that made
// it. A new ScheduleWhen value needs a case here and in whenWord.
QString whenText(ScheduleWhen when) {
    switch (when) {
    case ScheduleWhen::Daily:
        return translate("Every day");
    case ScheduleWhen::Weekly:
        return translate("Every week");
    case ScheduleWhen::AtLogin:
        break;
    }
    return translate("At log-in");
}

// Worded like the two buttons under "Delete", as the mode note and the list both refer to that
// choice.
QString modeText(DeletionMode mode) {
    return mode == DeletionMode::Permanent ? translate("Permanently Delete")
                                           : translate("Send to Recycle Bin");
}

} // namespace

// Kept whole: it makes the window's widgets in the order they stand on the screen, which is how a
// reader checks it against the window.
ScheduleWindow::ScheduleWindow(const QString& file, const QString& purgedesk,
                               const SystemdUserManager& manager, const QString& unitFolder, QWidget* parent)
    : QDialog(parent), m_file(file), m_purgedesk(purgedesk), m_manager(manager), m_unitFolder(unitFolder) {
    setObjectName(QStringLiteral("scheduleWindow"));
    setWindowTitle(translate("Schedule This Operation File"));
    auto* layout = new QVBoxLayout(this);

    auto* fileLabel = new QLabel(translate("Operation file:") + u' ' + file, this);
    fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fileLabel->setWordWrap(true);
    layout->addWidget(fileLabel);

    // Radio buttons exclude each other among those with the same parent. The time and the mode
    // therefore sit in group boxes of their own; with one parent for all five, choosing a mode
    // would clear the time.
    auto* when = new QGroupBox(translate("Run it"), this);
    auto* whenLayout = new QHBoxLayout(when);
    m_daily = new QRadioButton(translate("Every day"), when);
    m_weekly = new QRadioButton(translate("Every week"), when);
    m_atLogin = new QRadioButton(translate("At log-in"), when);
    m_daily->setChecked(true);
    for (QRadioButton* b : {m_daily, m_weekly, m_atLogin})
        whenLayout->addWidget(b);
    layout->addWidget(when);

    auto* how = new QGroupBox(translate("Delete"), this);
    auto* howLayout = new QHBoxLayout(how);
    m_trash = new QRadioButton(translate("Send to Recycle Bin"), how);
    m_permanent = new QRadioButton(translate("Permanently Delete"), how);
    m_trash->setChecked(true);
    howLayout->addWidget(m_trash);
    howLayout->addWidget(m_permanent);
    layout->addWidget(how);
    // A schedule runs the file as chosen here: a choice other than the file's own is said.
    m_modeNote = new QLabel(this);
    m_modeNote->setObjectName(QStringLiteral("modeNote"));
    m_modeNote->setWordWrap(true);
    m_modeNote->hide();
    layout->addWidget(m_modeNote);

    m_scheduleButton = new QPushButton(translate("Schedule"), this);
    m_scheduleButton->setObjectName(QStringLiteral("scheduleButton"));
    connect(m_scheduleButton, &QPushButton::clicked, this, &ScheduleWindow::addSchedule);
    layout->addWidget(m_scheduleButton, 0, Qt::AlignLeft);

    // Without a user manager there is nothing to schedule with: the crontab line instead, whole and
    // wrapped anywhere (a path has no blanks to wrap at), to be copied with one click.
    m_cronLabel = new QLabel(translate("No systemd user manager answers here. To run the file all the same, "
                                       "add this line to your crontab (crontab -e). cron knows no log-in, "
                                       "so it can run the file every day or every week:"),
                             this);
    m_cronLabel->setWordWrap(true);
    m_cronLine = new QPlainTextEdit(this);
    m_cronLine->setObjectName(QStringLiteral("crontabLine"));
    m_cronLine->setReadOnly(true);
    m_cronLine->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_cronLine->setTabChangesFocus(true);
    m_cronLine->setAccessibleName(translate("Crontab line"));
    // Four lines of text, the frame above and below, and 8 pixels more: with a line spacing of 17
    // and a frame of 1 that is 68 + 2 + 8 = 78.
    m_cronLine->setFixedHeight(m_cronLine->fontMetrics().lineSpacing() * 4 + 2 * m_cronLine->frameWidth() +
                               8);
    m_cronLabel->setBuddy(m_cronLine);
    m_copyButton = new QPushButton(translate("Copy"), this);
    m_copyButton->setObjectName(QStringLiteral("copyCrontabLine"));
    // The wrapping is only on the screen: toPlainText() gives the command back as the single line
    // that a crontab needs.
    connect(m_copyButton, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(m_cronLine->toPlainText()); });
    layout->addWidget(m_cronLabel);
    layout->addWidget(m_cronLine);
    layout->addWidget(m_copyButton, 0, Qt::AlignLeft);

    auto* listLabel = new QLabel(translate("Schedules:"), this);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("scheduleList"));
    m_list->setAccessibleName(listLabel->text()); // lists take no name from a label
    layout->addWidget(listLabel);
    layout->addWidget(m_list, 1);
    m_removeButton = new QPushButton(translate("Remove"), this);
    m_removeButton->setObjectName(QStringLiteral("removeButton"));
    connect(m_removeButton, &QPushButton::clicked, this, &ScheduleWindow::removeSelected);
    // Remove can be clicked only while a row is selected.
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_removeButton->setEnabled(!m_list->selectedItems().isEmpty()); });
    layout->addWidget(m_removeButton, 0, Qt::AlignLeft);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("scheduleMessage"));
    m_message->setWordWrap(true);
    layout->addWidget(m_message);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(translate("Close"));
    // Close has the reject role in a button box, so its click arrives as rejected().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // Asked once, so the layout does not change while the window is open. Without a manager the
    // log-in choice is hidden too, since crontabLine gives an empty text for it; Daily, checked
    // above, remains a choice that cron can carry out.
    const bool available = m_manager.isAvailable();
    m_scheduleButton->setVisible(available);
    m_cronLabel->setVisible(!available);
    m_cronLine->setVisible(!available);
    m_copyButton->setVisible(!available);
    m_atLogin->setVisible(available);
    // Connected only now, when all the buttons and m_cronLine exist: the setChecked() calls above
    // would otherwise have run the slot before there was a box to fill. The direct call below
    // fills it for the first time.
    for (QRadioButton* b : {m_daily, m_weekly, m_atLogin, m_trash, m_permanent})
        connect(b, &QRadioButton::toggled, this, &ScheduleWindow::showCrontabLine);
    // One button of the pair is enough, as each change of mode toggles both.
    connect(m_permanent, &QRadioButton::toggled, this, &ScheduleWindow::showModeNote);
    showCrontabLine();
    refresh();
    // A file that cannot be scheduled says why at once, before anything is chosen.
    m_problem = scheduleProblem(m_file, m_purgedesk, available ? ScheduleBy::Systemd : ScheduleBy::Cron);
    // The buttons are disabled for good, because neither path changes while the window lives. Copy
    // has nothing to offer in this case: crontabLine returns an empty text for a path with a
    // problem.
    if (!m_problem.isEmpty()) {
        m_scheduleButton->setEnabled(false);
        m_copyButton->setEnabled(false);
        m_message->setText(m_problem);
    }
    // At least 520 pixels wide; the 0 leaves the height to the size hint.
    resize(sizeHint().expandedTo(QSize(520, 0)));
}

void ScheduleWindow::setFileMode(DeletionMode mode) {
    m_fileMode = mode;
    (mode == DeletionMode::Permanent ? m_permanent : m_trash)->setChecked(true);
    // Called directly because setChecked() on a button that is already checked sends no signal:
    // with Trash checked and a file that says Trash, the note would not be brought up to date.
    showModeNote();
}

void ScheduleWindow::showModeNote() {
    const bool differs = chosen().mode != m_fileMode;
    m_modeNote->setText(
        differs ? translate("This differs from the operation file, which says: %1").arg(modeText(m_fileMode))
                : QString());
    // Hidden and not just emptied, so that it takes no room in the layout and modeNote() can tell
    // that there is nothing to say.
    m_modeNote->setVisible(differs);
}

QString ScheduleWindow::modeNote() const {
    // isHidden() tells whether the note itself was hidden. isVisible() would also be false as long
    // as the window is not on the screen, and the note would seem empty.
    return m_modeNote->isHidden() ? QString() : m_modeNote->text();
}

void ScheduleWindow::showCrontabLine() {
    m_cronLine->setPlainText(crontabText());
}

Schedule ScheduleWindow::chosen() const {
    Schedule s;
    s.file = m_file;
    // Daily is what remains when neither of the other two is checked.
    s.when = m_weekly->isChecked()    ? ScheduleWhen::Weekly
             : m_atLogin->isChecked() ? ScheduleWhen::AtLogin
                                      : ScheduleWhen::Daily;
    s.mode = m_permanent->isChecked() ? DeletionMode::Permanent : DeletionMode::Trash;
    return s;
}

QString ScheduleWindow::crontabText() const {
    return crontabLine(chosen(), m_purgedesk);
}

QStringList ScheduleWindow::scheduleTexts() const {
    QStringList texts;
    for (int i = 0; i < m_list->count(); ++i)
        texts << m_list->item(i)->text();
    return texts;
}

QString ScheduleWindow::message() const {
    return m_message->text();
}

// Fills m_schedules and the list in the same order, so that a row's number is also its index in
// m_schedules; removeSelected depends on this. The new rows start unselected, hence the disabled
// button.
void ScheduleWindow::refresh() {
    m_schedules = readSchedules(m_unitFolder);
    m_list->clear();
    for (const Schedule& s : std::as_const(m_schedules))
        m_list->addItem(whenText(s.when) + QStringLiteral(" - ") + modeText(s.mode) + QStringLiteral(" - ") +
                        s.file);
    m_removeButton->setEnabled(false);
}

// Writes the units first and turns to the manager only if that worked, since it loads them from
// the folder. The list is refreshed after a failure as well, because some of the files may have
// been written by then. Scheduling the same file again replaces its entry.
void ScheduleWindow::addSchedule() {
    if (!m_problem.isEmpty())
        return;
    const Schedule s = chosen();
    QString error = writeScheduleUnits(s, m_purgedesk, m_unitFolder);
    if (error.isEmpty())
        error = m_manager.enableTimer(scheduleUnitName(s.file));
    m_message->setText(error.isEmpty() ? translate("The file is scheduled.")
                                       : translate("The schedule could not be made:") + u' ' + error);
    refresh();
}

void ScheduleWindow::removeSelected() {
    const int row = m_list->currentRow();
    // There is no current row (-1) in an empty list, and the upper bound guards the index into
    // m_schedules.
    if (row < 0 || row >= m_schedules.size())
        return;
    const QString file = m_schedules[row].file;
    // The timer is stopped and disabled while its unit files still exist. If no manager answers
    // now, only the files are removed. A failure to disable does not hold up the removal, and an
    // error from the removal takes the place of the manager's in the message.
    QString error = m_manager.isAvailable() ? m_manager.disableTimer(scheduleUnitName(file)) : QString();
    if (const QString removed = removeScheduleUnits(file, m_unitFolder); !removed.isEmpty())
        error = removed;
    m_message->setText(error.isEmpty() ? translate("The schedule is removed.")
                                       : translate("The schedule could not be removed:") + u' ' + error);
    refresh();
}

} // namespace sweepfold
