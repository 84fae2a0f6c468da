#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class QObject;
class QThread;

// A thread of its own for talking to the sound system. Opening a device waits on the sound server,
// and a server that accepts but never answers holds that call for good: it then holds only this
// thread, never the window's, and ending waits on it for at most kGiveUpMs before leaving it to the
// end of the process.
class AudioThread
{
public:
    static constexpr int kGiveUpMs = 2000;

    // True once a thread was left behind. The sound system's own clean-up at exit would then wait
    // on that thread and run on into a library already torn down, so the program ends through
    // endProcess instead, after its own objects are gone.
    static bool leftBehind();
    [[noreturn]] static void endProcess(int status);

    explicit AudioThread(QString name);
    ~AudioThread();
    AudioThread(const AudioThread &) = delete;
    AudioThread &operator=(const AudioThread &) = delete;

    bool started() const { return m_thread != nullptr; }
    // Starts the thread and hands it the worker, which lives and dies there from now on.
    void start(std::unique_ptr<QObject> worker);
    // Runs step on the thread, after every step posted before it.
    void post(std::function<void()> step);
    int posted() const { return m_posted; }

private:
    QString m_name;
    std::unique_ptr<QThread> m_thread;
    QObject *m_worker = nullptr;
    int m_posted = 0;
};

// What a sound's thread last did, written there and read by the window's thread. Owners and their
// workers share it, since the thread may outlive its owner.
template <typename State> class AudioState
{
public:
    State get() const
    {
        std::lock_guard guard(m_lock);
        return m_state;
    }
    template <typename Change> void change(Change &&apply)
    {
        std::lock_guard guard(m_lock);
        apply(m_state);
    }

private:
    mutable std::mutex m_lock;
    State m_state;
};
