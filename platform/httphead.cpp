/*
 * Reads the head of an HTTP answer as its bytes arrive. feed cuts the incoming bytes at line feeds
 * and appends them to one block, checking the total-size, line-length and line-count bounds before
 * each line is judged. A blank line ends a head; an interim 1xx head is thrown away and reading
 * starts over for the next one. Once the head is Done, block, header, chunked and contentLength
 * parse that stored block, and before then they give nothing. fail keeps the reason, and feed
 * takes no more bytes after it.
 */
#include "httphead.h"

HttpHead::Step HttpHead::fail(const QString &why)
{
    m_error = why;
    m_step = Step::Failed;
    return m_step;
}

qsizetype HttpHead::feed(QByteArrayView bytes)
{
    qsizetype taken = 0;
    while (m_step == Step::More && taken < bytes.size()) {
        const QByteArrayView rest = bytes.sliced(taken);
        const qsizetype lf = rest.indexOf('\n');
        // A piece ends at the next line feed, or takes all the rest when the line is still cut.
        // That way an unfinished line is measured as it grows and fails at kMaxLine instead of
        // being buffered without end.
        const QByteArrayView piece = lf < 0 ? rest : rest.first(lf + 1);
        taken += piece.size();
        m_bytes += piece.size();
        m_block += piece;
        if (m_bytes > kMaxBytes) {
            fail(QStringLiteral("the answer's header is too long"));
            break;
        }
        // m_block.size() - m_lineStart is the length of the current line so far, summed across
        // pieces.
        if (m_block.size() - m_lineStart > kMaxLine) {
            fail(QStringLiteral("a line of the answer's header is too long"));
            break;
        }
        if (lf < 0)
            break;
        if (++m_lines > kMaxLines) {
            fail(QStringLiteral("the answer's header has too many lines"));
            break;
        }
        const QByteArrayView line = QByteArrayView(m_block).sliced(m_lineStart);
        if (line != "\r\n" && line != "\n") {
            m_lineStart = m_block.size();
            continue;
        }
        // A blank line: the end of a head, or nothing before the first one.
        m_block.truncate(m_lineStart);
        // Blank lines before any status line leave the block empty and are skipped, yet they still
        // count toward every bound.
        if (m_block.isEmpty())
            continue;
        m_block.chop(m_block.endsWith("\r\n") ? 2 : 1);
        if (!m_block.startsWith("HTTP/")) {
            fail(QStringLiteral("not an HTTP answer"));
            break;
        }
        const int code = statusOf(m_block);
        // Codes 100–199 are interim. Any other code completes the head, including 0 from
        // unreadable digits.
        if (code >= 200 || code < 100) {
            m_step = Step::Done;
            break;
        }
        // An interim answer ("100 Continue") is followed by the real one.
        m_block.clear();
        m_lineStart = 0;
    }
    return taken;
}

const QByteArray &HttpHead::block() const
{
    static const QByteArray none;
    return m_step == Step::Done ? m_block : none;
}

int HttpHead::statusOf(QByteArrayView block)
{
    // The digits are taken at offsets 9–11, as in "HTTP/1.1 200", which is 12 bytes long.
    if (block.size() < 12)
        return 0;
    int code = 0;
    for (char c : block.sliced(9, 3)) {
        if (c < '0' || c > '9')
            return 0;
        code = code * 10 + (c - '0');
    }
    return code;
}

std::optional<QByteArray> HttpHead::header(QByteArrayView name) const
{
    if (m_step != Step::Done)
        return std::nullopt;
    // The search begins at the first line feed, so the status line is skipped; trimmed drops each
    // line's carriage return.
    qsizetype start = m_block.indexOf('\n');
    while (start >= 0) {
        const qsizetype end = m_block.indexOf('\n', start + 1);
        const QByteArrayView line =
            QByteArrayView(m_block).sliced(start + 1, (end < 0 ? m_block.size() : end) - start - 1);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed().toByteArray();
        start = end;
    }
    return std::nullopt;
}

bool HttpHead::chunked() const
{
    const std::optional<QByteArray> encoding = header("Transfer-Encoding");
    return encoding && encoding->toLower().contains("chunked");
}

std::optional<qint64> HttpHead::contentLength() const
{
    if (chunked())
        return std::nullopt;
    const std::optional<QByteArray> text = header("Content-Length");
    // Eighteen digits stay below the qint64 maximum (about 9.22e18), so the sum cannot overflow.
    if (!text || text->isEmpty() || text->size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (char c : *text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::optional<qint64> HttpHead::rangeStart(const std::optional<QByteArray> &contentRange)
{
    if (!contentRange || !contentRange->startsWith("bytes "))
        return std::nullopt;
    // For "bytes 500-999/1000" the dash is at 9, so mid(6, 3) gives "500".
    const QByteArray from = contentRange->mid(6, contentRange->indexOf('-') - 6);
    bool ok = false;
    const qint64 start = from.toLongLong(&ok);
    return ok ? std::optional<qint64>(start) : std::nullopt;
}
