#include "edittargetsdialog.h"
#include "jobfile.h"
#include "messagedialog.h"
#include "targetlist.h"
#include "translator.h"

#include <QApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace sweepfold {

namespace {
QFont sized(QFont f, int points, bool bold = false) {
    f.setPointSize(points);
    f.setBold(bold);
    return f;
}
} // namespace

// Kept whole: it makes the window's widgets in the order they stand on the screen, which is how a
// reader checks it against the window.
EditTargetsDialog::EditTargetsDialog(TargetListModel& model, QList<int> rows, QWidget* parent)
    : QDialog(parent), m_model(model), m_rows(std::move(rows)) {
    setObjectName(QStringLiteral("editTargetsDialog"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);

    m_pathLabel = new QLabel(this);
    m_pathLabel->setFont(sized(font(), 10));
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    m_pathEdit->setFont(sized(font(), 12));
    m_maskLabel = new QLabel(this);
    m_maskLabel->setFont(sized(font(), 10));
    m_maskEdit = new QLineEdit(this);
    m_maskEdit->setObjectName(QStringLiteral("maskEdit"));
    m_maskEdit->setFont(sized(font(), 12));
    // A screen reader names each field after its label.
    m_pathLabel->setBuddy(m_pathEdit);
    m_maskLabel->setBuddy(m_maskEdit);
    for (QWidget* w : {static_cast<QWidget*>(m_pathLabel), static_cast<QWidget*>(m_pathEdit),
                       static_cast<QWidget*>(m_maskLabel), static_cast<QWidget*>(m_maskEdit)})
        layout->addWidget(w);

    m_hintPanel = new QFrame(this);
    m_hintPanel->setObjectName(QStringLiteral("hintPanel"));
    m_hintPanel->setAutoFillBackground(true);
    // The panel stands out as a text field does: white in a light theme, dark in a dark one.
    m_hintPanel->setBackgroundRole(QPalette::Base);
    m_hintPanel->setForegroundRole(QPalette::Text);
    auto* hint = new QHBoxLayout(m_hintPanel);
    auto* picture = new QLabel(m_hintPanel);
    picture->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-information"),
                                        style()->standardIcon(QStyle::SP_MessageBoxInformation))
                           .pixmap(64, 64));
    picture->setFixedSize(64, 64);
    hint->addWidget(picture, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_hintTitle = new QLabel(m_hintPanel);
    m_hintTitle->setFont(sized(font(), 10, true));
    texts->addWidget(m_hintTitle);
    for (const char* line :
         {"Empty file mask deletes file / folder itself", "* deletes all files",
          "*.* deletes all files with any extension", "*.pdf deletes all files with .pdf extension"})
        texts->addWidget(new QLabel(QString::fromLatin1(line), m_hintPanel));
    hint->addLayout(texts, 1);
    layout->addSpacing(3);
    layout->addWidget(m_hintPanel);

    // Hidden fields leave their room empty at the bottom: the path stays under its label.
    layout->addStretch(1);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_saveButton = new QPushButton(this);
    m_saveButton->setObjectName(QStringLiteral("saveButton"));
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    for (QPushButton* b : {m_saveButton, m_cancelButton}) {
        b->setFont(sized(font(), 12));
        b->setMinimumSize(110, 35);
        buttons->addWidget(b);
    }
    // Enter presses the focused button; in a text field, Save.
    m_saveButton->setDefault(true);
    layout->addLayout(buttons);
    connect(m_saveButton, &QPushButton::clicked, this, &EditTargetsDialog::save);
    connect(m_cancelButton, &QPushButton::clicked, this, &EditTargetsDialog::cancel);

    resize(406, 253);
}

void EditTargetsDialog::loadSelection() {
    m_selectedCount = m_rows.size();
    const Target current = m_model.at(m_rows.first());
    if (m_selectedCount == 1) {
        m_pathEdit->setText(current.path);
        if (QFileInfo(current.path).isFile()) {
            m_maskLabel->hide();
            m_maskEdit->clear();
            m_maskEdit->hide();
            m_hintPanel->hide();
        } else {
            m_maskEdit->setText(current.mask);
        }
    } else {
        m_pathEdit->setText(QString::number(m_selectedCount) + QStringLiteral(" items"));
        m_pathEdit->setEnabled(false);
        m_maskEdit->setText(current.mask);
    }
    setWindowTitle(translate("Edit"));
    m_pathLabel->setText(translate("File or Folder:"));
    m_maskLabel->setText(translate("File Mask:"));
    m_hintTitle->setText(translate("HINT"));
    m_saveButton->setText(translate("Save"));
    m_cancelButton->setText(translate("Cancel"));
    // As large as the texts of the language need, never smaller than the usual size; a file target
    // without mask and hint takes only the room its path needs.
    layout()->activate();
    const QSize needed = sizeHint();
    setFixedSize(qMax(406, needed.width()),
                 m_hintPanel->isHidden() ? needed.height() : qMax(253, needed.height()));
    centreOnScreen(this);
}

void EditTargetsDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_maskEdit->isHidden())
        m_maskEdit->setFocus();
    else
        m_saveButton->setFocus();
}

void EditTargetsDialog::save() {
    // Texts exactly as typed: nothing is trimmed or compared with the other rows, but a path that can
    // be no target (empty, or with a NUL or line break pasted in) is not taken, nor such a mask.
    const QString mask = m_maskEdit->text();
    const bool pathUnusable = m_selectedCount == 1 && !targetPathProblem(m_pathEdit->text()).isEmpty();
    if (pathUnusable || !textProblem(mask).isEmpty()) {
        QApplication::beep();
        return;
    }
    if (m_selectedCount == 1) {
        m_model.setTarget(m_rows.first(), {m_pathEdit->text(), m_maskEdit->text()});
    } else {
        m_model.setMask(m_rows, m_maskEdit->text());
    }
    accept();
}

void EditTargetsDialog::cancel() {
    reject();
}

} // namespace sweepfold
