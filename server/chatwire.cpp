#include "chatwire.h"

#include "codepage.h"

#include <algorithm>
#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace ChatWire {

namespace {

struct Keyword
{
    QByteArrayView text;
    Request kind;
    int fields;
};

constexpr Keyword kKeywords[] = {
    {"$Login", Request::Login, 2}, {"$Avatar", Request::Walk, 2},    {"$Talk", Request::Talk, 1},
    {"$Hold", Request::Hold, 3},   {"$Cast_On", Request::CastOn, 0}, {"$Cast_Off", Request::CastOff, 0},
    {"$Sale", Request::Sale, 0},   {"$Enter", Request::Enter, 0},    {"$Exit", Request::Exit, 0},
    {"$Map", Request::Bus, 2},
};

const Keyword *keyword(QByteArrayView element)
{
    for (const Keyword &k : kKeywords) {
        if (k.text == element)
            return &k;
    }
    return nullptr;
}

bool fieldsFit(Request kind, const QStringList &f)
{
    switch (kind) {
    case Request::Walk:
        return position(f[0]) && position(f[1]);
    case Request::Hold:
        return number(f[0]).has_value();
    case Request::Bus:
        return f[0] == u"Bus" && number(f[1]);
    default:
        return true;
    }
}

} // namespace

bool Reader::append(QByteArrayView bytes)
{
    if (m_buffer.size() + bytes.size() > kMaxBuffer)
        return false;
    m_buffer.append(bytes);
    return true;
}

std::vector<ClientMessage> Reader::take(bool atEnd)
{
    // A line fed a byte at a time must not make every byte cost a scan of everything waiting.
    const bool newBreak = m_buffer.indexOf("\r\n", std::max<qsizetype>(0, m_scanned - 1)) >= 0;
    m_scanned = m_buffer.size();
    if (!atEnd && !newBreak)
        return {};

    // Element starts; element i runs from starts[i] to the CR LF before starts[i + 1]. The last one
    // runs to the end of the input and is still open unless atEnd.
    std::vector<qsizetype> starts{0};
    for (qsizetype at = m_buffer.indexOf("\r\n"); at >= 0; at = m_buffer.indexOf("\r\n", at + 2))
        starts.push_back(at + 2);
    const auto count = qsizetype(starts.size());
    const auto element = [&](qsizetype i) {
        const qsizetype end = i + 1 < count ? starts[i + 1] - 2 : m_buffer.size();
        QByteArrayView view = QByteArrayView(m_buffer).sliced(starts[i], end - starts[i]);
        if (i + 1 == count && view.endsWith('\r'))
            view.chop(1); // half a CR LF at the very end of a quiet line
        return view;
    };
    const qsizetype finished = atEnd ? count : count - 1;

    std::vector<ClientMessage> out;
    qsizetype i = 0;
    while (i < finished) {
        const Keyword *k = keyword(element(i));
        if (!k) {
            ++i;
            continue;
        }
        if (i + k->fields >= finished) {
            if (!atEnd)
                break; // the rest of this message may still arrive
            // The sender went quiet in the middle of a message. A login still gets its answer, with
            // its missing fields empty; anything else cannot be carried out.
            if (k->kind == Request::Login) {
                ClientMessage login{k->kind, {}};
                for (qsizetype f = i + 1; f <= i + k->fields; ++f)
                    login.fields.append(f < finished ? CodePage::decode(element(f)) : QString());
                out.push_back(std::move(login));
            }
            i = finished;
            break;
        }
        ClientMessage message{k->kind, {}};
        for (int f = 1; f <= k->fields; ++f)
            message.fields.append(CodePage::decode(element(i + f)));
        if (!fieldsFit(k->kind, message.fields)) {
            ++i;
            continue;
        }
        out.push_back(std::move(message));
        i += k->fields + 1;
    }
    m_buffer.remove(0, i < count ? starts[i] : m_buffer.size());
    m_scanned = m_buffer.size();
    return out;
}

std::optional<int> position(const QString &field)
{
    bool ok = false;
    const double value = field.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > 1e7)
        return std::nullopt;
    return int(std::lround(value));
}

std::optional<int> number(const QString &field)
{
    bool ok = false;
    const int value = field.toInt(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

QByteArray message(QStringView keyword, std::initializer_list<QString> fields)
{
    QString text = u"\r\n"_s + keyword;
    for (const QString &field : fields) {
        text += u"\r\n"_s;
        for (QChar c : field) {
            if (c != u'\r' && c != u'\n')
                text += c;
        }
    }
    return CodePage::encode(text);
}

} // namespace ChatWire
