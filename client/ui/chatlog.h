#pragma once

#include <QColor>
#include <QTextEdit>

class QLineEdit;

// The chat log: an append-only rich-text view. Every piece goes in at the end with the colour and
// bold state current at the caret, as plain text, and the newest line stays in view whoever wrote
// it. It holds at most kMaxLines lines and kMaxCharacters characters, dropping the oldest
// kTrimLines at a time when full (the view lays the whole log out again after every drop, so one
// at a time would cost a full layout per line); one line shows at most kMaxLineCharacters
// characters and marks a cut with an ellipsis, since laying out a line grows with the square of its
// length and a longer one fills many screens anyway. Ctrl+F opens a small find bar above it. A log
// that shows its newest line keeps showing it when it is resized or the find bar comes and goes.
class ChatLog : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5000;
    static constexpr int kMaxCharacters = 4'000'000;
    static constexpr int kMaxLineCharacters = 4096;
    static constexpr int kTrimLines = 250;

    explicit ChatLog(QWidget *parent = nullptr);

    // The writing primitives.
    void caretToEnd();
    void setColour(const QColor &colour);
    void setBold(bool on);
    // Inserts text at the caret; only "\r\n" starts a new line. A lone CR or LF breaks the line
    // on screen without making a line of its own.
    void insert(const QString &text);

    // A whole chat line: caret to the end, colour, line break, then "name : " in bold when there is
    // a name, then the text.
    void writeLine(const QColor &colour, const QString &name, const QString &text);
    void clearLog();

    // The find bar.
    void openFind();
    QLineEdit *findInput() const { return m_findInput; }
    QWidget *findBar() const { return m_findBar; }
    // Looks for the text from the current selection on, backwards when asked, wrapping around.
    bool findNext(const QString &text, bool backwards = false);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void keepNewestInView();
    void dropOldestBeyondCap();
    void dropOldest(int end);
    void placeFindBar();

    QTextCharFormat m_format;
    QWidget *m_findBar = nullptr;
    QLineEdit *m_findInput = nullptr;
    bool m_showsNewest = true; // the view is scrolled to the end
};
