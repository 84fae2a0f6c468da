#include "wire.h"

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
    explicit Elements(QStringView text) : m_begin(text.utf16()), m_pos(m_begin), m_end(m_begin + text.size()) {}

    bool atEnd() const { return m_pos > m_end; }
    qsizetype position() const { return m_pos - m_begin; }

    QStringView next()
    {
        const char16_t *start = m_pos;
        const char16_t *p = start;
        for (;;) {
            while (p < m_end && *p != u'\r')
                ++p;
            if (p + 1 >= m_end) {
                m_pos = m_end + 1;
                return QStringView(start, m_end - start);
            }
            if (p[1] == u'\n')
                break;
            ++p;
        }
        m_pos = p + 2;
        return QStringView(start, p - start);
    }

private:
    const char16_t *m_begin;
    const char16_t *m_pos;
    const char16_t *m_end;
};

} // namespace

ScannedBlock Scanner::feed(QString arrival)
{
    ScannedBlock block;
    if (m_carry.isEmpty()) {
        block.text = std::move(arrival);
    } else {
        block.text = std::move(m_carry);
        block.text += arrival;
        m_carry = QString();
    }
    const QStringView text = block.text;
    block.fields.reserve(std::size_t(text.size() / 8));

    Elements elements(text);
    while (!elements.atEnd()) {
        const qsizetype elementStart = elements.position();
        const QStringView element = elements.next();
        if (element.isEmpty())
            continue;
        const auto kind = keyword(element);
        if (!kind)
            continue;

        const int fieldsWanted = length(*kind) - 1;
        Message message{*kind, std::uint32_t(block.fields.size()), 0};
        while (int(message.fieldCount) < fieldsWanted && !elements.atEnd()) {
            block.fields.push_back(elements.next());
            ++message.fieldCount;
        }
        if (int(message.fieldCount) < fieldsWanted && text.size() - elementStart <= kMaxCarry) {
            // Cut off by the end of the arrival: wait for the rest.
            block.fields.resize(message.firstField);
            m_carry = text.sliced(elementStart).toString();
            break;
        }
        block.messages.push_back(message);
    }
    return block;
}

} // namespace Wire
