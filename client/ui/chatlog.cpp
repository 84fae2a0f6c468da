#include "chatlog.h"

#include "focusstop.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QToolButton>
#include <algorithm>

ChatLog::ChatLog(QWidget *parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("GameChat"));
    setAccessibleName(QStringLiteral("대화 기록"));
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setStyleSheet(QStringLiteral("QTextEdit { background: rgb(33,69,33); color: white; border: 0; }"));
    document()->setDocumentMargin(2);
    m_format.setForeground(Qt::white);

    // Whoever changed the text, the newest line is the one in view.
    connect(this, &QTextEdit::textChanged, this, &ChatLog::keepNewestInView);
    // A view that shows the end goes on showing it when its height or the text's changes.
    QScrollBar *scroll = verticalScrollBar();
    connect(scroll, &QScrollBar::valueChanged, this,
            [this, scroll](int value) { m_showsNewest = value >= scroll->maximum(); });
    connect(scroll, &QScrollBar::rangeChanged, this, [this, scroll](int, int maximum) {
        if (m_showsNewest)
            scroll->setValue(maximum);
    });

    m_findBar = new QWidget(this);
    m_findBar->setObjectName(QStringLiteral("findBar"));
    m_findBar->setAutoFillBackground(true);
    m_findBar->setStyleSheet(
        QStringLiteral("#findBar { background: rgb(214,226,190); border: 1px solid rgb(20,44,20); border-radius: 4px; }"
                       "QLineEdit { background: white; color: black; border: 1px solid rgb(120,140,110); }"
                       "QToolButton { color: rgb(20,44,20); border: 0; }"));
    auto *layout = new QHBoxLayout(m_findBar);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(3);
    auto *label = new QLabel(QStringLiteral("찾기"), m_findBar);
    m_findInput = new QLineEdit(m_findBar);
    m_findInput->setObjectName(QStringLiteral("findInput"));
    m_findInput->setAccessibleName(QStringLiteral("찾을 말"));
    m_findInput->setFixedWidth(150);
    auto *up = new QToolButton(m_findBar);
    up->setText(QStringLiteral("▲"));
    up->setAccessibleName(QStringLiteral("이전 찾기"));
    auto *down = new QToolButton(m_findBar);
    down->setText(QStringLiteral("▼"));
    down->setAccessibleName(QStringLiteral("다음 찾기"));
    auto *close = new QToolButton(m_findBar);
    close->setText(QStringLiteral("✕"));
    close->setAccessibleName(QStringLiteral("찾기 닫기"));
    layout->addWidget(label);
    layout->addWidget(m_findInput);
    layout->addWidget(up);
    layout->addWidget(down);
    layout->addWidget(close);
    m_findBar->adjustSize();
    m_findBar->hide();
    m_findBar->installEventFilter(this);
    connect(m_findInput, &QLineEdit::returnPressed, this, [this] { findNext(m_findInput->text()); });
    connect(down, &QToolButton::clicked, this, [this] { findNext(m_findInput->text()); });
    connect(up, &QToolButton::clicked, this, [this] { findNext(m_findInput->text(), true); });
    connect(close, &QToolButton::clicked, m_findBar, &QWidget::hide);
    m_findInput->installEventFilter(this);
}

void ChatLog::caretToEnd()
{
    // While the user reads in the log, the caret (a screen reader's reading place) stays where
    // they left it; lines go in at the end all the same.
    if (hasFocus())
        return;
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
}

void ChatLog::setColour(const QColor &colour)
{
    m_format.setForeground(colour);
}

void ChatLog::setBold(bool on)
{
    m_format.setFontWeight(on ? QFont::Bold : QFont::Normal);
}

namespace {

// The characters the document would take as the end of a block (or of a frame) become a line
// break inside the block, so one piece of text makes no lines of its own.
QString withinOneLine(QStringView piece)
{
    QString out = piece.toString();
    for (QChar &c : out) {
        switch (c.unicode()) {
        case u'\r':
        case u'\n':
        case QChar::ParagraphSeparator:
            c = QChar::LineSeparator;
            break;
        case 0xfdd0: // the document's frame marks
        case 0xfdd1:
            c = QChar::ReplacementCharacter;
            break;
        default:
            break;
        }
    }
    return out;
}

// A line that was cut ends in the mark; nothing more goes on it.
constexpr int kCutLine = 1;

// Inserts as much of a piece as the line has room for. Whenever anything is left out the line
// ends in an ellipsis, which takes the place of the line's last character when it is full already.
void insertFitting(QTextCursor &cursor, QStringView piece, const QTextCharFormat &format)
{
    QTextBlock line = cursor.block();
    if (line.userState() == kCutLine)
        return;
    const qsizetype room = ChatLog::kMaxLineCharacters - (line.length() - 1);
    if (piece.size() <= room) {
        cursor.insertText(withinOneLine(piece), format);
        return;
    }
    qsizetype keep = std::max<qsizetype>(0, room - 1);
    if (keep > 0 && piece[keep - 1].isHighSurrogate())
        --keep; // never half a character
    if (room < 1) {
        const QString text = line.text();
        const int last = text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1;
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, last);
    }
    cursor.insertText(withinOneLine(piece.left(keep)) + u"…", format);
    line.setUserState(kCutLine);
}

} // namespace

void ChatLog::insert(const QString &text)
{
    QTextCursor cursor = textCursor();
    if (hasFocus())
        cursor.movePosition(QTextCursor::End);
    const QStringView all(text);
    qsizetype from = 0;
    for (;;) {
        const qsizetype cut = all.indexOf(u"\r\n", from);
        const QStringView piece = all.mid(from, cut < 0 ? -1 : cut - from);
        if (!piece.isEmpty())
            insertFitting(cursor, piece, m_format);
        if (cut < 0)
            break;
        cursor.insertBlock(QTextBlockFormat(), m_format);
        from = cut + 2;
    }
    if (!hasFocus())
        setTextCursor(cursor);
    dropOldestBeyondCap();
}

void ChatLog::dropOldestBeyondCap()
{
    QTextDocument *doc = document();
    // Each line is one block.
    if (doc->blockCount() > kMaxLines)
        dropOldest(doc->findBlockByNumber(doc->blockCount() - (kMaxLines - kTrimLines)).position());
    if (doc->characterCount() <= kMaxCharacters)
        return;
    // Whole lines from the top, the line being written excepted.
    int excess = doc->characterCount() - kMaxCharacters;
    QTextBlock block = doc->begin();
    int end = 0;
    while (excess > 0 && block.isValid() && block != doc->lastBlock()) {
        end = block.position() + block.length();
        excess -= block.length();
        block = block.next();
    }
    if (end == 0)
        return;
    dropOldest(end);
}

void ChatLog::dropOldest(int end)
{
    // Lines read further up stay where they are on the screen.
    QScrollBar *scroll = verticalScrollBar();
    const int dropped = int(document()->documentLayout()->blockBoundingRect(document()->findBlock(end)).top());
    QTextCursor cut(document());
    cut.setPosition(end, QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    if (!m_showsNewest)
        scroll->setValue(scroll->value() - dropped);
    caretToEnd();
}

void ChatLog::writeLine(const QColor &colour, const QString &name, const QString &text)
{
    caretToEnd();
    setColour(colour);
    insert(QStringLiteral("\r\n"));
    if (!name.isEmpty()) {
        setBold(true);
        insert(name + QStringLiteral(" : "));
    }
    setBold(false);
    insert(text);
}

void ChatLog::clearLog()
{
    setPlainText(QString());
}

void ChatLog::keepNewestInView()
{
    if (m_findBar->isVisible() && textCursor().hasSelection())
        return; // the user is looking at a find result
    caretToEnd();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ChatLog::openFind()
{
    placeFindBar();
    m_findBar->show();
    m_findBar->raise();
    m_findInput->setFocus();
    m_findInput->selectAll();
}

bool ChatLog::findNext(const QString &text, bool backwards)
{
    if (text.isEmpty())
        return false;
    const QTextDocument::FindFlags flags = backwards ? QTextDocument::FindBackward : QTextDocument::FindFlags();
    QTextCursor found = document()->find(text, textCursor(), flags);
    if (found.isNull()) {
        // Wrap around to the other end.
        QTextCursor from(document());
        if (backwards)
            from.movePosition(QTextCursor::End);
        found = document()->find(text, from, flags);
    }
    if (found.isNull())
        return false;
    setTextCursor(found);
    ensureCursorVisible();
    return true;
}

void ChatLog::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Find)) {
        openFind();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool ChatLog::eventFilter(QObject *watched, QEvent *event)
{
    // The open find bar takes a strip above the text, so it never covers a line.
    if (watched == m_findBar && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        setViewportMargins(0, event->type() == QEvent::Show ? m_findBar->height() + 2 : 0, 0, 0);
    if (watched == m_findInput && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_findBar->hide();
        setFocus();
        return true;
    }
    return QTextEdit::eventFilter(watched, event);
}

void ChatLog::paintEvent(QPaintEvent *event)
{
    QTextEdit::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(viewport());
        FocusStop::paintCue(painter, viewport()->rect().adjusted(1, 1, -2, -2));
    }
}

void ChatLog::focusInEvent(QFocusEvent *event)
{
    QTextEdit::focusInEvent(event);
    viewport()->update();
}

void ChatLog::focusOutEvent(QFocusEvent *event)
{
    QTextEdit::focusOutEvent(event);
    viewport()->update();
}

void ChatLog::resizeEvent(QResizeEvent *event)
{
    QTextEdit::resizeEvent(event);
    placeFindBar();
}

void ChatLog::placeFindBar()
{
    m_findBar->adjustSize();
    m_findBar->move(viewport()->width() - m_findBar->width() - 4, 1);
}
