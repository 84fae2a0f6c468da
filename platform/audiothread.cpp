#include "audiothread.h"

#include <QLoggingCategory>
#include <QObject>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcAudioThread, "velko.sound")

namespace {
std::atomic<bool> g_leftBehind{false};
}

bool AudioThread::leftBehind()
{
    return g_leftBehind.load();
}

void AudioThread::endProcess(int status)
{
    std::fflush(nullptr);
    std::_Exit(status);
}

AudioThread::AudioThread(QString name) : m_name(std::move(name)) {}

AudioThread::~AudioThread()
{
    if (!m_thread)
        return;
    // The worker goes first and the loop ends right after it, on the thread itself, so no step
    // posted before is skipped.
    QObject *worker = m_worker;
    QMetaObject::invokeMethod(worker, [worker] {
        delete worker;
        QThread::currentThread()->quit();
    });
    if (m_thread->wait(kGiveUpMs))
        return;
    // Deleting a running QThread ends the program; a thread that never comes back is left to the
    // process's end. Everything it still touches is its own or shared with it.
    qCWarning(lcAudioThread) << "the sound system does not answer:" << m_name << "is left behind";
    (void)m_thread.release();
    g_leftBehind = true;
}

void AudioThread::start(std::unique_ptr<QObject> worker)
{
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(m_name);
    m_worker = worker.release();
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

void AudioThread::post(std::function<void()> step)
{
    ++m_posted;
    QMetaObject::invokeMethod(m_worker, std::move(step));
}
