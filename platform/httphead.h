#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// The head of an HTTP/1.1 answer, read line by line as it arrives: the status line and the header
// lines up to the blank line before the body. Interim answers ("100 Continue") are passed over, and
// blank lines before an answer are skipped. Bounded: everything read before the body, interim answers
// included, may not exceed kMaxBytes, kMaxLines lines, or kMaxLine bytes in one line, so a server
// that never ends its head is found broken instead of being waited for.
class HttpHead
{
public:
    static constexpr qsizetype kMaxBytes = 64 * 1024;
    static constexpr qsizetype kMaxLine = 16 * 1024;
    static constexpr int kMaxLines = 256;

    enum class Step
    {
        More,   // the head goes on
        Done,   // the head is complete; what follows is the body
        Failed, // not an HTTP answer, or over a bound (error() says which)
    };

    // Takes the next bytes as they arrive, in pieces of any size (a line may be cut anywhere), up to
    // the end of the head; returns how many it took: the rest is the body. After Done or Failed it
    // takes nothing.
    qsizetype feed(QByteArrayView bytes);
    Step step() const { return m_step; }
    bool complete() const { return m_step == Step::Done; }
    QString error() const { return m_error; }

    // The head without its closing blank line: "HTTP/1.1 200 OK" CR LF "Name: value" ... (complete only).
    const QByteArray &block() const;
    // The three digits after "HTTP/x.x ", or 0 when they are not three digits.
    int status() const { return statusOf(block()); }
    // A header's value by name (any case), without surrounding blanks; the first one when repeated.
    std::optional<QByteArray> header(QByteArrayView name) const;
    // Whether the body comes in chunks ("Transfer-Encoding: chunked"), which has no length.
    bool chunked() const;
    // The body's announced length: a "Content-Length" of up to 18 digits and nothing else, when the
    // body is not chunked.
    std::optional<qint64> contentLength() const;

    static int statusOf(QByteArrayView block);
    // The first byte of a "bytes a-b/n" range answer (the value of "Content-Range"), when it is one.
    static std::optional<qint64> rangeStart(const std::optional<QByteArray> &contentRange);

private:
    Step fail(const QString &why);

    Step m_step = Step::More;
    QByteArray m_block;
    qsizetype m_bytes = 0;     // everything read so far, interim answers included
    qsizetype m_lineStart = 0; // where the line being read begins in m_block
    int m_lines = 0;
    QString m_error;
};
