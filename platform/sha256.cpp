/*
 * Wraps OpenSSL's EVP digest for SHA-256 and builds a threaded pipe on top of it. add() queues
 * blocks under a mutex, a worker thread takes them one at a time and hashes each outside the lock,
 * and result() waits until the queue is empty and the worker idle before it finishes the hash.
 */
#include "sha256.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <openssl/evp.h>
#include <thread>

struct Sha256::Context
{
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : m_context(std::make_unique<Context>())
{
    reset();
}

Sha256::~Sha256() = default;

void Sha256::reset()
{
    EVP_DigestInit_ex(m_context->ctx, EVP_sha256(), nullptr);
}

void Sha256::addData(QByteArrayView bytes)
{
    EVP_DigestUpdate(m_context->ctx, bytes.data(), size_t(bytes.size()));
}

QByteArray Sha256::result()
{
    QByteArray out(kBytes, Qt::Uninitialized);
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context->ctx, reinterpret_cast<unsigned char *>(out.data()), &length);
    // Finishing leaves the context spent, so it is started again and the object can hash another
    // input right away.
    reset();
    return out;
}

QByteArray Sha256::of(QByteArrayView bytes)
{
    Sha256 hash;
    hash.addData(bytes);
    return hash.result();
}

struct Sha256Pipe::Shared
{
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<QByteArray> blocks;
    bool busy = false;
    bool ending = false;
    Sha256 hash;
    std::thread thread;
};

Sha256Pipe::Sha256Pipe() : m_shared(std::make_unique<Shared>())
{
    Shared *shared = m_shared.get();
    shared->thread = std::thread([shared] {
        std::unique_lock lock(shared->mutex);
        for (;;) {
            shared->changed.wait(lock, [shared] { return shared->ending || !shared->blocks.empty(); });
            // Woken with no blocks, the wait can only have ended because ending is set, so the
            // thread quits.
            if (shared->blocks.empty())
                return;
            const QByteArray block = std::move(shared->blocks.front());
            shared->blocks.pop_front();
            // busy marks a block taken off the queue but not yet hashed, so result() cannot finish
            // while that block is still being added.
            shared->busy = true;
            lock.unlock();
            shared->hash.addData(block);
            lock.lock();
            shared->busy = false;
            shared->changed.notify_all();
        }
    });
}

Sha256Pipe::~Sha256Pipe()
{
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->ending = true;
        // Blocks not yet hashed are dropped, so the thread stops without working through them.
        m_shared->blocks.clear();
    }
    m_shared->changed.notify_all();
    m_shared->thread.join();
}

void Sha256Pipe::add(QByteArray block)
{
    if (block.isEmpty())
        return;
    {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->blocks.push_back(std::move(block));
    }
    m_shared->changed.notify_all();
}

QByteArray Sha256Pipe::result()
{
    std::unique_lock lock(m_shared->mutex);
    m_shared->changed.wait(lock, [this] { return m_shared->blocks.empty() && !m_shared->busy; });
    return m_shared->hash.result();
}
