#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <memory>

// SHA-256 from OpenSSL, fed in pieces: fast enough to hash a download as it comes.
class Sha256
{
public:
    static constexpr qsizetype kBytes = 32;

    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void reset();
    void addData(QByteArrayView bytes);
    // The 32 raw bytes of everything added since the last reset.
    QByteArray result();

    static QByteArray of(QByteArrayView bytes);

private:
    struct Context;
    std::unique_ptr<Context> m_context;
};

// SHA-256 of blocks handed over in order, computed on a thread of its own while the caller goes on
// receiving: a download is hashed at no cost to its speed. Nothing else runs on that thread.
class Sha256Pipe
{
public:
    Sha256Pipe();
    ~Sha256Pipe();
    Sha256Pipe(const Sha256Pipe &) = delete;
    Sha256Pipe &operator=(const Sha256Pipe &) = delete;

    // Takes the block as it is; the caller must not change it afterwards (a QByteArray shares its
    // bytes until one of its copies is written to).
    void add(QByteArray block);
    // The hash of every block added since the last result, once the thread has taken them all.
    QByteArray result();

private:
    struct Shared;
    std::unique_ptr<Shared> m_shared;
};
