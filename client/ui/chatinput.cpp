#include "chatinput.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <limits>

ChatInput::ChatInput(QWidget *parent) : QLineEdit(parent)
{
    setObjectName(QStringLiteral("ChatInput"));
    setAccessibleName(QStringLiteral("대화 입력"));
    setFrame(false);
    // No length limit: a long paste is sent whole, not cut at the box's default 32767 characters.
    setMaxLength(std::numeric_limits<int>::max());
    setStyleSheet(QStringLiteral("QLineEdit { color: white; background: rgb(0,43,7); border: 0; }"));
}

void ChatInput::commitComposition()
{
    if (m_preedit.isEmpty())
        return;
    // Ask the input method first; it answers with a commit of its own when it can.
    QGuiApplication::inputMethod()->commit();
    if (m_preedit.isEmpty())
        return;
    // It did not: take the syllable ourselves and tell the input method to drop it, so it is
    // neither lost nor committed a second time later.
    QInputMethodEvent commit;
    commit.setCommitString(m_preedit);
    inputMethodEvent(&commit);
    QGuiApplication::inputMethod()->reset();
}

void ChatInput::inputMethodEvent(QInputMethodEvent *event)
{
    m_preedit = event->preeditString();
    QLineEdit::inputMethodEvent(event);
}

void ChatInput::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter)
        commitComposition();
    Q_EMIT keyDown(event->key(), event->modifiers() & ~Qt::KeypadModifier,
                   event->modifiers().testFlag(Qt::KeypadModifier));
    // Enter neither beeps nor inserts anything.
    if (enter) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
