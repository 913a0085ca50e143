/*
 * Collects an opinion, a text and an optional e-mail address, and posts them from a worker thread.
 * send checks the input, builds the fields and starts the thread; the thread leaves its answer in
 * m_reply, and sendFinished reads it back in the window's own thread. m_sending is true from start
 * to finish of a post and blocks a second send as well as closing. A successful post closes the
 * window, while a failed one leaves it open with its contents for another try.
 */
#include "feedbackwindow.h"
#include "appidentity.h"
#include "messagedialog.h"
#include "translator.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QVBoxLayout>

namespace sweepfold {

// The domain needs a dot and must end in a letter or digit: "mail.org" passes after the @, while
// "mail" and "mail.org." fail. Surrounding blanks fail too, so callers trim first.
bool isValidEmail(const QString& text) {
    // Anchored at both ends of the whole text: an address followed by a line break is no address.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+")));
    return !text.isEmpty() && pattern.match(text).hasMatch();
}

// The caption label gets its own foreground role here, so setSelected has to change it along with
// the panel's. The background role shows only because auto-fill is on.
OpinionPanel::OpinionPanel(const QString& picture, const QString& caption, QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setBackgroundRole(QPalette::Button);
    setForegroundRole(QPalette::ButtonText);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    auto* image = new QLabel(this);
    image->setPixmap(QIcon(picture).pixmap(32, 32));
    row->addWidget(image);
    m_caption = new QLabel(caption, this);
    m_caption->setObjectName(QStringLiteral("caption"));
    QFont big = m_caption->font();
    big.setPixelSize(16);
    m_caption->setFont(big);
    m_caption->setForegroundRole(QPalette::ButtonText);
    row->addWidget(m_caption, 1);
}

QString OpinionPanel::caption() const {
    return m_caption->text();
}

void OpinionPanel::setSelected(bool selected) {
    m_selected = selected;
    setBackgroundRole(selected ? QPalette::Highlight : QPalette::Button);
    m_caption->setForegroundRole(selected ? QPalette::HighlightedText : QPalette::ButtonText);
    setFrameShadow(selected ? QFrame::Sunken : QFrame::Raised);
}

// The panel only reports the press and does not select itself; the window decides in choose, since
// it knows the other panel.
void OpinionPanel::mousePressEvent(QMouseEvent*) {
    emit clicked();
}

// Kept whole: it makes the window's widgets in the order they stand on the screen, which is how a
// reader checks it against the window.
FeedbackWindow::FeedbackWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("feedbackWindow"));
    setWindowTitle(appIdentity().product + u' ' + translate("feedback"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(525, 326);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(3, 3, 3, 3);
    layout->setSpacing(4);
    auto* opinions = new QHBoxLayout;
    m_like = new OpinionPanel(QStringLiteral(":/feedback/like.svg"), translate("I like it!"), this);
    m_like->setObjectName(QStringLiteral("like"));
    m_dislike = new OpinionPanel(QStringLiteral(":/feedback/dislike.svg"), translate("I dislike it!"), this);
    m_dislike->setObjectName(QStringLiteral("dislike"));
    m_like->setFixedHeight(40);
    m_dislike->setFixedHeight(40);
    opinions->addWidget(m_like);
    opinions->addWidget(m_dislike);
    layout->addLayout(opinions);
    connect(m_like, &OpinionPanel::clicked, this, [this] { choose(m_like, m_dislike); });
    connect(m_dislike, &OpinionPanel::clicked, this, [this] { choose(m_dislike, m_like); });

    auto* appreciate = new QLabel(translate("We would really appreciate your feedback."), this);
    QFont big = appreciate->font();
    big.setPixelSize(16);
    appreciate->setFont(big);
    layout->addWidget(appreciate);
    auto* question = new QLabel(translate("What did you like or dislike?"), this);
    QFont bold = question->font();
    bold.setPixelSize(13);
    bold.setBold(true);
    question->setFont(bold);
    layout->addWidget(question);

    m_text = new QPlainTextEdit(this);
    question->setBuddy(m_text); // the name a screen reader gives the field
    m_text->setObjectName(QStringLiteral("text"));
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab moves on to the e-mail field instead of putting a tab character into the text.
    m_text->setTabChangesFocus(true);
    layout->addWidget(m_text, 1);
    connect(m_text, &QPlainTextEdit::textChanged, this, &FeedbackWindow::keepTextShort);

    auto* emailRow = new QHBoxLayout;
    auto* emailLabel = new QLabel(translate("Include my e-mail:"), this);
    emailRow->addWidget(emailLabel);
    m_email = new QLineEdit(this);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setMaxLength(100);
    emailLabel->setBuddy(m_email);
    emailRow->addWidget(m_email, 1);
    layout->addLayout(emailRow);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_send = new QPushButton(QIcon(QStringLiteral(":/feedback/send.svg")), translate("Send"), this);
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setFixedSize(180, 34);
    m_send->setFont(bold);
    // Keeps Enter in the e-mail field from pressing Send, as a dialog would do with an
    // auto-default button.
    m_send->setAutoDefault(false);
    bottom->addWidget(m_send);
    layout->addLayout(bottom);
    connect(m_send, &QPushButton::clicked, this, &FeedbackWindow::send);
    m_text->setFocus();
    centreOnScreen(this);
}

// The worker's lambda writes to m_reply through this, so the window must not go away while the
// thread runs.
FeedbackWindow::~FeedbackWindow() {
    // Bounded by the time-outs of the two attempts.
    if (m_post)
        m_post->wait();
}

// Keeps at most one opinion selected. A click on the selected panel leaves it selected, so once an
// opinion is chosen it can be swapped but not withdrawn.
void FeedbackWindow::choose(OpinionPanel* chosen, OpinionPanel* other) {
    if (!chosen->isSelected())
        chosen->setSelected(true);
    if (other->isSelected())
        other->setSelected(false);
}

// Runs after each change and cuts the surplus from the end, so a paste in the middle of a full
// text pushes out its tail, not the pasted part. The length counts UTF-16 units, as QString does.
void FeedbackWindow::keepTextShort() {
    const QString text = m_text->toPlainText();
    if (text.size() <= kMaxFeedbackCharacters)
        return;
    QTextCursor cursor = m_text->textCursor();
    // Taken before the text is replaced, because setPlainText puts the cursor back at the start.
    const int position = cursor.position();
    // Without the block, setPlainText would emit textChanged and call this method again from
    // within itself.
    QSignalBlocker block(m_text);
    m_text->setPlainText(text.left(kMaxFeedbackCharacters));
    cursor = m_text->textCursor();
    // The old position may lie beyond the cut: 10005 becomes 10000, as a position past the end
    // would be refused.
    cursor.setPosition(qMin(position, kMaxFeedbackCharacters));
    m_text->setTextCursor(cursor);
}

namespace {

QString opinionPhrase(const char* english, const QString& caption) {
    const QString phrase = QString::fromLatin1(english);
    return caption == phrase ? phrase : phrase + QStringLiteral(" (") + caption + u')';
}

} // namespace

QList<FormField> FeedbackWindow::requestFields() const {
    QString feedback;
    if (m_like->isSelected())
        feedback = opinionPhrase("I like it!", m_like->caption()) + u'\r';
    if (m_dislike->isSelected())
        feedback = opinionPhrase("I dislike it!", m_dislike->caption()) + u'\r';
    feedback += m_text->toPlainText().trimmed().replace(u'\n', QLatin1String("\r\n"));
    QList<FormField> fields = {
        {QStringLiteral("cmd"), QStringLiteral("feedback")},
        {QStringLiteral("appname"), appIdentity().title},
        {QStringLiteral("version"), appIdentity().version},
        {QStringLiteral("feedback"), feedback},
    };
    // A blank address adds no field at all, rather than an empty one.
    if (const QString email = m_email->text().trimmed(); !email.isEmpty())
        fields.append({QStringLiteral("email"), email});
    return fields;
}

void FeedbackWindow::send() {
    if (m_sending)
        return;
    // An opinion alone is not enough: a text of nothing but white space is refused.
    if (m_text->toPlainText().trimmed().isEmpty()) {
        m_text->setFocus();
        QApplication::beep();
        return;
    }
    if (const QString email = m_email->text().trimmed(); !email.isEmpty() && !isValidEmail(email)) {
        m_email->setFocus();
        showMessageDialog(translate("Invalid e-mail address!"), DialogKind::Error, DialogOk,
                          translate("Failure"), {}, this);
        return;
    }
    // Fields and address are built here, in the window's thread, and copied into the lambda, so
    // the worker never touches a widget.
    const QList<FormField> fields = requestFields();
    const QString address = serverHost() + QLatin1String(kFeedbackPath);
    m_sending = true;
    setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    m_post = QThread::create(
        [this, fields, address] { m_reply = postFormHttpsFirst(address, fields, kFeedbackTimeoutMs); });
    // Connected before the start, so that even a very quick post is noticed. The signal comes from
    // the worker thread and is queued to the window's thread, where widgets may be used.
    connect(m_post, &QThread::finished, this, &FeedbackWindow::sendFinished);
    m_post->start();
}

// The worker function has returned by now, so m_reply can be read without a lock. The busy state
// is undone before any message appears, and the cursor is restored once for the one override in
// send.
void FeedbackWindow::sendFinished() {
    m_post->deleteLater();
    m_post = nullptr;
    m_sending = false;
    QApplication::restoreOverrideCursor();
    setEnabled(true);
    // Only a body of exactly "OK", apart from white space around it, counts as delivered; an error
    // page that arrives intact is still a failure.
    const bool ok = m_reply.received() && QString::fromUtf8(m_reply.body).trimmed() == QLatin1String("OK");
    if (ok) {
        showMessageDialog(translate("Your feedback is received.") + QStringLiteral("\r\r") +
                              translate("Thank you!"),
                          DialogKind::Information, DialogOk, translate("Success"), {}, this);
        accept();
        return;
    }
    showMessageDialog(translate("Something went wrong. Your feedback could not be delivered.") +
                          QStringLiteral("\r\r") + translate("Please try again later."),
                      DialogKind::Error, DialogOk, translate("Failure"), {}, this);
}

// Escape comes through here, the title bar's close button through closeEvent, so both need the
// check.
void FeedbackWindow::reject() {
    // Not while the post is out: the answer still has to be shown.
    if (!m_sending)
        QDialog::reject();
}

void FeedbackWindow::closeEvent(QCloseEvent* event) {
    if (m_sending)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

} // namespace sweepfold
