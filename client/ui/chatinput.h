#pragma once

#include <QLineEdit>

// The one-line chat input. It reports every key as it goes down, and it can hand over a syllable
// an input method is still composing, so Enter sends what the user sees.
class ChatInput : public QLineEdit
{
    Q_OBJECT
public:
    explicit ChatInput(QWidget *parent = nullptr);

    // Commits a composition still under way into the text, once.
    void commitComposition();
    QString composition() const { return m_preedit; }

Q_SIGNALS:
    void keyDown(int key, Qt::KeyboardModifiers modifiers, bool keypad);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    QString m_preedit;
};
