/*
 * Lets the user change the path and mask of one target, or give several targets the same mask. The
 * constructor only builds widgets with empty labels; FormCreate must run before the window is
 * shown, as it counts the rows, fills the fields and sets the translated texts. Save writes
 * straight into the shared list model and closes with accept, while Cancel closes with reject and
 * leaves the model untouched.
 */
#include "editform.h"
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

// The model is held by reference and must outlive the window. The rows are kept as plain indexes,
// so the list must not be reordered or shortened between opening and saving, or the texts would
// land on other targets.
TEditWindow::TEditWindow(TargetListModel& model, QList<int> rows, QWidget* parent)
    : QDialog(parent), m_model(model), m_rows(std::move(rows)) {
    setObjectName(QStringLiteral("EditWindow"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                   Qt::WindowTitleHint);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(3);

    Label1 = new QLabel(this);
    Label1->setFont(sized(font(), 10));
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFont(sized(font(), 12));
    Label2 = new QLabel(this);
    Label2->setFont(sized(font(), 10));
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setFont(sized(font(), 12));
    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Edit1),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(Edit2)})
        layout->addWidget(w);

    PanelHint = new QFrame(this);
    PanelHint->setObjectName(QStringLiteral("PanelHint"));
    PanelHint->setAutoFillBackground(true);
    QPalette white = PanelHint->palette();
    // Both colours are set together: under a dark theme the inherited text colour could be light
    // and vanish on the white panel. The palette's Window colour is painted only because auto-fill
    // is on.
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    PanelHint->setPalette(white);
    PanelHint->setFixedHeight(95);
    auto* hint = new QHBoxLayout(PanelHint);
    auto* picture = new QLabel(PanelHint);
    picture->setPixmap(QIcon::fromTheme(QStringLiteral("dialog-information"),
                                        style()->standardIcon(QStyle::SP_MessageBoxInformation))
                           .pixmap(64, 64));
    // An icon may yield a pixmap smaller than asked for; the fixed size keeps the texts beside it
    // in place.
    picture->setFixedSize(64, 64);
    hint->addWidget(picture, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_hintTitle = new QLabel(PanelHint);
    m_hintTitle->setFont(sized(font(), 10, true));
    texts->addWidget(m_hintTitle);
    for (const char* line :
         {"Empty file mask deletes file / folder itself", "* deletes all files",
          "*.* deletes all files with any extension", "*.pdf deletes all files with .pdf extension"})
        texts->addWidget(new QLabel(QString::fromLatin1(line), PanelHint));
    hint->addLayout(texts, 1);
    layout->addSpacing(3);
    layout->addWidget(PanelHint);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    for (QPushButton* b : {BitBtn1, BitBtn2}) {
        b->setFont(sized(font(), 12));
        b->setFixedSize(110, 35);
        buttons->addWidget(b);
    }
    BitBtn1->setDefault(true);
    BitBtn2->setAutoDefault(false);
    layout->addLayout(buttons);
    connect(BitBtn1, &QPushButton::clicked, this, &TEditWindow::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TEditWindow::BitBtn2Click);

    resize(406, 253);
}

void TEditWindow::FormCreate() {
    SelectedCount = m_rows.size();
    // Needs at least one row. With several rows, the first one's mask stands for all of them in
    // the field.
    const Target current = m_model.at(m_rows.first());
    if (SelectedCount == 1) {
        Edit1->setText(current.path);
        // An existing file has no use for a mask, so its field is hidden and emptied, and saving
        // then stores an empty mask. A folder, and also a path that does not exist, takes the
        // other branch and keeps its mask editable.
        if (QFileInfo(current.path).isFile()) {
            Label2->hide();
            Edit2->clear();
            Edit2->hide();
            PanelHint->hide();
        } else {
            Edit2->setText(current.mask);
        }
    } else {
        Edit1->setText(QString::number(SelectedCount) + QStringLiteral(" items"));
        // The field now shows a count such as "3 items", not a path, so it is locked, and saving
        // ignores it.
        Edit1->setEnabled(false);
        Edit2->setText(current.mask);
    }
    setWindowTitle(Translate("Edit"));
    Label1->setText(Translate("File or Folder:"));
    Label2->setText(Translate("File Mask:"));
    m_hintTitle->setText(Translate("HINT"));
    BitBtn1->setText(Translate("Save"));
    BitBtn2->setText(Translate("Cancel"));
    // Measured last, because the translated texts and the hidden widgets decide the height needed;
    // 253 is the least.
    resize(406, qMax(253, sizeHint().height()));
}

void TEditWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // isHidden tells whether FormCreate hid the field itself, whatever the state of its parent
    // window.
    if (!Edit2->isHidden())
        Edit2->setFocus();
    else
        BitBtn1->setFocus();
}

void TEditWindow::BitBtn1Click() {
    // Texts exactly as typed: nothing is trimmed, tested or compared with the other rows, but a line
    // break (pasted in) would turn one target into two in every file that stores the list.
    const QString typed = Edit1->text() + Edit2->text();
    if (typed.contains(u'\n') || typed.contains(u'\r')) {
        QApplication::beep();
        return;
    }
    if (SelectedCount == 1) {
        m_model.setTarget(m_rows.first(), {Edit1->text(), Edit2->text()});
    } else {
        // Each row keeps its own path, read back from the model, and takes the common mask. This
        // overwrites masks that differed before, even if the field was left as it was loaded.
        for (int row : m_rows)
            m_model.setTarget(row, {m_model.at(row).path, Edit2->text()});
    }
    accept();
}

void TEditWindow::BitBtn2Click() {
    reject();
}

} // namespace sweepfold
