#pragma once
// The feedback window: an opinion, a text and an optional e-mail address, posted to the maker's server.
// The post runs beside the window, which stays painted (disabled, busy cursor) until the answer comes.

#include "webform.h"

#include <QDialog>
#include <QFrame>
#include <QList>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QThread;

namespace sweepfold {

inline constexpr char kFeedbackPath[] = "/php/feedback.php";
inline constexpr int kFeedbackTimeoutMs = 3000;
inline constexpr int kMaxFeedbackCharacters = 10000;

// True when the whole text matches ^[a-zA-Z0-9_.+-]+@[a-zA-Z0-9-]+\.[a-zA-Z0-9-.]*[a-zA-Z0-9]+$.
bool isValidEmail(const QString& text);

// A clickable panel with a picture and a caption; selected, it takes the highlight colours.
class OpinionPanel : public QFrame {
    Q_OBJECT
  public:
    OpinionPanel(const QString& picture, const QString& caption, QWidget* parent);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QString caption() const;

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    QLabel* m_caption;
    bool m_selected = false;
};

class FeedbackWindow : public QDialog {
    Q_OBJECT
  public:
    explicit FeedbackWindow(QWidget* parent = nullptr);
    ~FeedbackWindow() override;

    OpinionPanel* likePanel() const { return m_like; }
    OpinionPanel* dislikePanel() const { return m_dislike; }
    QPlainTextEdit* textBox() const { return m_text; }
    QLineEdit* emailBox() const { return m_email; }
    QPushButton* sendButton() const { return m_send; }
    bool sending() const { return m_sending; }

    // The fields Send would post: the opinion's English phrase (with the translated caption in
    // parentheses when it differs) and a CR before the text, whose line breaks travel as CR LF.
    QList<FormField> requestFields() const;

    void send();
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void choose(OpinionPanel* chosen, OpinionPanel* other);
    void keepTextShort();
    void sendFinished();

    OpinionPanel* m_like = nullptr;
    OpinionPanel* m_dislike = nullptr;
    QPlainTextEdit* m_text = nullptr;
    QLineEdit* m_email = nullptr;
    QPushButton* m_send = nullptr;
    QThread* m_post = nullptr;
    PostReply m_reply;
    bool m_sending = false;
};

} // namespace sweepfold
