#pragma once

#include "desktop.h"
#include "mediaplayer.h"
#include "soundplayer.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>

// Records what the program asked of the desktop instead of doing it.
class RecordingDesktop final : public Desktop
{
public:
    struct Box
    {
        QString text;
        Icon icon;
        QString title{}; // empty: the program's caption
        bool yesNo = false;
    };

    void messageBox(const QString &text, Icon icon) override
    {
        // A plain box gets an empty title and no Yes/No, so it can be told apart from a titled
        // one.
        boxes.append({text, icon});
        if (onMessageBox)
            onMessageBox(text);
    }
    std::optional<QString> inputBox(const QString &prompt, const QString &) override
    {
        prompts.append(prompt);
        // Gives the same answer on every call.
        return inputAnswer;
    }
    void endProgram(int code) override
    {
        ++endCalls;
        // Keeps only the last code; endCalls shows whether the end was asked for more than once.
        exitCode = code;
        markEnded();
    }
    bool startProcess(const QString &program, const QStringList &arguments,
                      const QProcessEnvironment &environment) override
    {
        processes.append(QStringList{program} + arguments);
        environments.append(environment);
        // Records the command line and environment and reports success without starting anything.
        return true;
    }
    bool titledBox(const QString &text, const QString &title, Icon icon, bool yesNo) override
    {
        boxes.append({text, icon, title, yesNo});
        if (onMessageBox)
            onMessageBox(text);
        // A box that is not Yes/No returns true and uses up no answer. With yesAnswers {false},
        // the first Yes/No box returns false and every later one returns true.
        return !yesNo || (yesAnswers.isEmpty() ? true : yesAnswers.takeFirst());
    }
    std::optional<QString> titledInput(const QString &prompt, const QString &title, const QString &) override
    {
        prompts.append(prompt);
        inputTitles.append(title);
        // Queued answers come first, then inputAnswer on every later call.
        return inputAnswers.isEmpty() ? inputAnswer : inputAnswers.takeFirst();
    }
    bool openBrowser(const QUrl &url) override
    {
        browsed.append(url);
        return true;
    }
    void flashWindow(QWidget *window) override { flashes.append(window); }
    bool isProgramActive() const override { return active; }
    void notify(const QString &title, const QString &body, std::function<void()> activated) override
    {
        notifications.append(title + u'|' + body);
        // Only the latest callback is kept; a test calls it to stand in for clicking the
        // notification.
        notificationActivated = std::move(activated);
    }

    QList<Box> boxes;
    QStringList prompts;
    std::optional<QString> inputAnswer;
    int endCalls = 0;
    int exitCode = -1;
    QList<QStringList> processes;
    QList<QProcessEnvironment> environments;
    QList<bool> yesAnswers;                     // answers to Yes/No boxes in turn; then Yes
    QList<std::optional<QString>> inputAnswers; // answers to titled inputs in turn; then inputAnswer
    QStringList inputTitles;
    QList<QUrl> browsed;
    // QPointer, so a window destroyed after flashing reads as null instead of dangling.
    QList<QPointer<QWidget>> flashes;
    bool active = true;
    QStringList notifications; // "title|body"
    std::function<void()> notificationActivated;
    // Runs inside a message box, as the user's reading time would.
    std::function<void(const QString &)> onMessageBox;
};

// Records the player's calls as words: "close", "volume 50", "url X", "play", "stop", "loop on".
class RecordingMediaPlayer final : public MediaPlayer
{
public:
    void close() override { calls.append(QStringLiteral("close")); }
    void setVolume(int volume) override { calls.append(QStringLiteral("volume %1").arg(volume)); }
    void setUrl(const QString &url) override { calls.append(QStringLiteral("url ") + url); }
    void play() override { calls.append(QStringLiteral("play")); }
    void stop() override { calls.append(QStringLiteral("stop")); }
    void setLoop(bool on) override { calls.append(on ? QStringLiteral("loop on") : QStringLiteral("loop off")); }

    // In call order, so a test can check a sequence such as "stop" before "url X".
    QStringList calls;
};

class RecordingSoundPlayer final : public SoundPlayer
{
public:
    // Records each path in call order and plays nothing.
    void play(const QString &path) override { played.append(path); }

    QStringList played;
};
