#include "wire.h"

#include <algorithm>
#include <cmath>

namespace Wire {

QString field(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (c != u'\r' && c != u'\n')
            out += c;
    }
    return out;
}

QString singleText(float value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    const double v = double(value);
    const double magnitude = std::fabs(v);
    // Seven significant digits, spent on the whole part first.
    const int wholeDigits = magnitude < 1.0 ? 1 : int(std::floor(std::log10(magnitude))) + 1;
    QString text;
    if (wholeDigits >= 7) {
        text = QString::number(QString::number(v, 'g', 7).toDouble(), 'f', 0);
    } else {
        text = QString::number(v, 'f', 7 - wholeDigits);
        while (text.endsWith(u'0'))
            text.chop(1);
        if (text.endsWith(u'.'))
            text.chop(1);
    }
    if (text == u"-0")
        text = QStringLiteral("0");
    return text;
}

namespace {

QString message(QStringView keyword, std::initializer_list<QStringView> fields)
{
    QString out;
    out += kCrLf;
    out += keyword;
    for (QStringView f : fields) {
        out += kCrLf;
        out += field(f);
    }
    return out;
}

} // namespace

QString login(QStringView id, QStringView password)
{
    return message(u"$Login", {id, password});
}

QString walk(float x, float y)
{
    return message(u"$Avatar", {singleText(x), singleText(y)});
}

QString talk(QStringView line)
{
    return message(u"$Talk", {line});
}

QString hold(int slot, QStringView x, QStringView y)
{
    return message(u"$Hold", {QString::number(slot), x, y});
}

QString castOn()
{
    return message(u"$Cast_On", {});
}

QString castOff()
{
    return message(u"$Cast_Off", {});
}

QString sale()
{
    return message(u"$Sale", {});
}

QString enter()
{
    return message(u"$Enter", {});
}

QString exit()
{
    return message(u"$Exit", {});
}

QString busMap(int area)
{
    return message(u"$Map", {u"Bus", QString::number(area)}) + kCrLf;
}

namespace {

struct KeywordEntry
{
    QStringView text;
    Kind kind;
    int length;
};

constexpr KeywordEntry kKeywords[] = {
    {u"$LoginFail", Kind::LoginFail, 1},
    {u"$Login", Kind::Login, 1},
    {u"$Map", Kind::Map, 6},
    {u"$Bgm", Kind::Bgm, 2},
    {u"$Eft", Kind::Eft, 2},
    {u"$Sound", Kind::Sound, 2},
    {u"$Enter", Kind::Enter, 2},
    {u"$Bn", Kind::Bn, 2},
    {u"$Avatar", Kind::Avatar, 13},
    {u"$Item", Kind::Item, 6},
    {u"$cItem", Kind::CItem, 2},
    {u"$cAvatar", Kind::CAvatar, 2},
    {u"$Flash", Kind::Flash, 1},
    {u"$Talk", Kind::Talk, 4},
};

const KeywordEntry &entry(Kind kind)
{
    for (const auto &e : kKeywords) {
        if (e.kind == kind)
            return e;
    }
    Q_UNREACHABLE();
}

} // namespace

std::optional<Kind> keyword(QStringView element)
{
    // Every keyword starts with "$" and is 3 to 10 characters long: most elements are decided by
    // their first character.
    if (element.size() < 3 || element.size() > 10 || element.front() != u'$')
        return std::nullopt;
    for (const auto &e : kKeywords) {
        if (e.text == element)
            return e.kind;
    }
    return std::nullopt;
}

QStringView keywordText(Kind kind)
{
    return entry(kind).text;
}

int length(Kind kind)
{
    return entry(kind).length;
}

std::optional<bool> readFlag(QStringView text)
{
    if (text.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number != 0.0;
}

std::optional<QStringView> ScannedBlock::field(const Message &message, int n) const
{
    if (n < 1 || std::uint32_t(n) > message.fieldCount)
        return std::nullopt;
    return fields[message.firstField + std::uint32_t(n) - 1];
}

namespace {

// Walks the elements of a text: the pieces between CR LF separators, k separators giving k + 1.
// Elements are short, so a plain loop beats a library search with its per-call set-up.
class Elements
{
public:
    // Starts at `start`; the first element's separator is looked for from `searchFrom` on, when the
    // text before it is known to hold none.
    Elements(QStringView text, qsizetype start, qsizetype searchFrom)
        : m_begin(text.utf16()), m_pos(m_begin + start), m_end(m_begin + text.size()),
          m_searchFrom(m_begin + std::max(start, searchFrom))
    {}

    bool atEnd() const { return m_pos > m_end; }
    qsizetype position() const { return m_pos - m_begin; }
    // Whether the element last returned was closed by a CR LF (false for the text's last one).
    bool closed() const { return m_closed; }

    QStringView next()
    {
        const char16_t *start = m_pos;
        const char16_t *p = std::max(start, m_searchFrom);
        for (;;) {
            while (p < m_end && *p != u'\r')
                ++p;
            if (p + 1 >= m_end) {
                m_pos = m_end + 1;
                m_closed = false;
                return QStringView(start, m_end - start);
            }
            if (p[1] == u'\n')
                break;
            ++p;
        }
        m_pos = p + 2;
        m_closed = true;
        return QStringView(start, p - start);
    }

private:
    const char16_t *m_begin;
    const char16_t *m_pos;
    const char16_t *m_end;
    const char16_t *m_searchFrom;
    bool m_closed = true;
};

// A last element whose meaning the next characters may change, read where a keyword may stand.
bool mayGoOnAsKeyword(QStringView element)
{
    if (element.endsWith(u'\r'))
        return true;
    for (const auto &e : kKeywords) {
        if (e.text.size() > element.size() && e.text.startsWith(element))
            return true;
    }
    return false;
}

// Appends one block's messages to another's, the fields moved over to the joined text.
void append(ScannedBlock &into, ScannedBlock &&from)
{
    if (from.messages.empty())
        return;
    if (into.messages.empty()) {
        into = std::move(from);
        return;
    }
    struct Span
    {
        qsizetype start;
        qsizetype size;
    };
    std::vector<Span> spans;
    spans.reserve(into.fields.size() + from.fields.size());
    for (const QStringView f : into.fields)
        spans.push_back({f.utf16() - QStringView(into.text).utf16(), f.size()});
    const qsizetype shift = into.text.size();
    for (const QStringView f : from.fields)
        spans.push_back({shift + (f.utf16() - QStringView(from.text).utf16()), f.size()});
    const auto firstOfFrom = std::uint32_t(into.fields.size());
    into.text += from.text;
    const QStringView view = into.text;
    into.fields.clear();
    for (const Span &s : spans)
        into.fields.push_back(view.sliced(s.start, s.size));
    for (Message m : from.messages) {
        m.firstField += firstOfFrom;
        into.messages.push_back(m);
    }
}

} // namespace

bool Scanner::hold(ScannedBlock &block, qsizetype from, qsizetype resume, std::optional<Kind> kind,
                   const std::vector<Span> &fields, qint64 due)
{
    if (block.text.size() - from > kMaxCarry)
        return false;
    // A carry that grows keeps its one buffer: nothing of the block is handled, so it can be taken.
    if (from == 0 && block.messages.empty())
        m_carry = std::move(block.text);
    else
        m_carry = QStringView(block.text).sliced(from).toString();
    m_resume = resume - from;
    m_kind = kind;
    m_fields.clear();
    for (const Span &f : fields)
        m_fields.push_back({f.start - from, f.size});
    m_due = due;
    return true;
}

ScannedBlock Scanner::feed(QString arrival, qint64 now)
{
    if (m_carry.isEmpty())
        return scan(std::move(arrival), false, now);
    if (now >= m_due) {
        // Too late to be the rest of it: what was held goes as it stands, the arrival on its own.
        ScannedBlock block = flush();
        append(block, scan(std::move(arrival), false, now));
        return block;
    }
    QString text = std::move(m_carry);
    m_carry = QString();
    text += arrival;
    return scan(std::move(text), false, now);
}

ScannedBlock Scanner::flush()
{
    QString text = std::move(m_carry);
    m_carry = QString();
    return scan(std::move(text), true, 0);
}

std::optional<qint64> Scanner::dueAt() const
{
    if (m_carry.isEmpty())
        return std::nullopt;
    return m_due;
}

ScannedBlock Scanner::scan(QString text, bool final, qint64 now)
{
    // What the previous arrival left: a message being gathered from the text's start, and the
    // element still being completed. Only what lies beyond the old end is searched again.
    const qsizetype resume = m_resume;
    const qsizetype searchFrom = m_searchFrom;
    std::optional<Kind> kind = m_kind;
    std::vector<Span> fields = std::move(m_fields);
    m_resume = 0;
    m_searchFrom = 0;
    m_kind.reset();
    m_fields = {};

    ScannedBlock block;
    block.text = std::move(text);
    const QStringView view = block.text;
    block.fields.reserve(std::size_t((view.size() - resume) / 8));

    Elements elements(view, resume, searchFrom);
    qsizetype messageStart = 0;
    for (;;) {
        if (!kind) {
            if (elements.atEnd())
                break;
            const qsizetype elementStart = elements.position();
            const QStringView element = elements.next();
            if (element.isEmpty())
                continue;
            const auto found = keyword(element);
            const bool open = !elements.closed() && !final;
            if (open && mayGoOnAsKeyword(element)) {
                // "$Ava" may become "$Avatar", "$Login" "$LoginFail", a CR the first half of a separator.
                const qint64 wait = found ? kLoginWaitMs : kCarryWaitMs;
                if (hold(block, elementStart, elementStart, std::nullopt, {}, now + wait))
                    break;
            }
            if (!found)
                continue;
            if (open && length(*found) > 1) {
                // The keyword ends the arrival: its fields are all still to come.
                if (hold(block, elementStart, elementStart, std::nullopt, {}, now + kCarryWaitMs))
                    break;
            }
            kind = found;
            messageStart = elementStart;
            fields.clear();
        }

        const std::size_t wanted = std::size_t(length(*kind) - 1);
        bool held = false;
        while (fields.size() < wanted && !elements.atEnd()) {
            const qsizetype fieldStart = elements.position();
            const QStringView field = elements.next();
            if (!elements.closed() && !final) {
                const bool last = fields.size() + 1 == wanted;
                // Cut short, or a last field that may yet grow into something else.
                if (!last || field.isEmpty() || field.endsWith(u'\r')) {
                    if (hold(block, messageStart, fieldStart, kind, fields, now + kCarryWaitMs)) {
                        held = true;
                        break;
                    }
                }
            }
            fields.push_back({fieldStart, field.size()});
        }
        if (held)
            break;

        Message message{*kind, std::uint32_t(block.fields.size()), std::uint32_t(fields.size())};
        for (const Span &f : fields)
            block.fields.push_back(view.sliced(f.start, f.size));
        block.messages.push_back(message);
        kind.reset();
        fields.clear();
    }
    if (!m_carry.isEmpty()) {
        // The element being completed was searched up to the end, a trailing CR excepted.
        m_searchFrom = std::max(m_resume, m_carry.size() - 1);
    }
    return block;
}

} // namespace Wire
