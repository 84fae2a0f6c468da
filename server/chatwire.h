#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

// The chat line protocol seen from the server. Every message is CR LF, a keyword, then CR LF before
// each field, in code page 949; nothing marks its end, so a message is complete once its last field
// is followed by the next CR LF or the line has gone quiet.
namespace ChatWire {

enum class Request : std::uint8_t
{
    Login, // id, password
    Walk,  // x, y
    Talk,  // line
    Hold,  // item slot, x, y
    CastOn,
    CastOff,
    Sale,
    Enter,
    Exit,
    Bus, // "Bus", area
};

struct ClientMessage
{
    Request kind;
    QStringList fields;
};

// Collects one connection's bytes and cuts them into client messages.
class Reader
{
public:
    static constexpr qsizetype kMaxBuffer = 64 * 1024;

    // False when the bytes would make the waiting input larger than kMaxBuffer.
    bool append(QByteArrayView bytes);

    // The messages complete so far. With atEnd the last element counts as finished even though no
    // CR LF follows it (the sender has gone quiet), and a message still short of fields ends there:
    // a login comes out with the missing fields empty, anything else is dropped. A message whose fields do
    // not fit its keyword is skipped keyword only, so whatever follows is examined afresh.
    std::vector<ClientMessage> take(bool atEnd);

    // Input waiting after the last complete message.
    const QByteArray &pending() const { return m_buffer; }

private:
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // input already looked at; without a new CR LF there is nothing new to cut
};

// A position field: a finite decimal number, rounded to whole twips.
std::optional<int> position(const QString &field);
// A slot or area field: a plain decimal whole number.
std::optional<int> number(const QString &field);

// One server message; CR and LF are taken out of the fields so none can start a message of its own.
QByteArray message(QStringView keyword, std::initializer_list<QString> fields = {});

} // namespace ChatWire
