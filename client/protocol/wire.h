#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <vector>

// The chat server's line protocol. A message is CR LF, a keyword, then CR LF before each field; it
// has no terminator and ends where the next message's CR LF begins. Nothing is escaped.
namespace Wire {

inline constexpr QStringView kCrLf = u"\r\n";

// ---- client to server -------------------------------------------------------------------------

// A field as sent: CR and LF are taken out so no field can start a message of its own.
QString field(QStringView text);
// The text form of a position the client computes: a single-precision value with up to seven
// significant digits, no exponent, no thousands separator, no decimal point when whole.
QString singleText(float value);

QString login(QStringView id, QStringView password);
QString walk(float x, float y);
QString talk(QStringView line);
QString hold(int slot, QStringView x, QStringView y);
QString castOn();
QString castOff();
QString sale();
QString enter();
QString exit();
// The one message with a CR LF after its last field.
QString busMap(int area);

// ---- server to client -------------------------------------------------------------------------

enum class Kind : std::uint8_t
{
    LoginFail,
    Login,
    Map,
    Bgm,
    Eft,
    Sound,
    Enter,
    Bn,
    Avatar,
    Item,
    CItem,
    CAvatar,
    Flash,
    Talk,
};

// The keyword of a server message: exact, case-sensitive equality with the whole element.
std::optional<Kind> keyword(QStringView element);
QStringView keywordText(Kind kind);
// Elements the message occupies, keyword included.
int length(Kind kind);

// "True"/"False" in any letter case, or a decimal number (0 is false). Nothing when the text is
// neither; callers treat such a flag as true.
std::optional<bool> readFlag(QStringView text);

struct Message
{
    Kind kind;
    std::uint32_t firstField; // index into ScannedBlock::fields
    std::uint32_t fieldCount; // fields present in the block, at most length(kind) - 1
};

// The messages found in one arrival. Fields are views into `text`.
struct ScannedBlock
{
    QString text;
    std::vector<QStringView> fields;
    std::vector<Message> messages;

    // Field n (1-based, after the keyword) of a message, or nothing when the block ended before it.
    std::optional<QStringView> field(const Message &message, int n) const;
};

// Cuts arrivals into messages. Every element is examined in order: an empty one is passed over,
// a keyword takes the elements of its message as fields, anything else is skipped.
//
// An arrival may end anywhere, so its last element (the one no CR LF closes) is not always what
// it seems:
// - a recognised message that the arrival cuts short (fewer elements than its length) is kept and
//   completed by the next arrival rather than handled without its fields;
// - a tail whose meaning the next characters may change is held until the next arrival or until
//   the owner calls flush() after a short wait: a last element ending in CR (half a separator),
//   one that a keyword starts with ("$Ava", or "$Login" of "$LoginFail"), and an empty or
//   CR-ended last field of a message that is otherwise complete.
// Every other message is handled at once. At most kMaxCarry characters are kept; beyond that the
// text is handled as it stands and the rest is skipped. When the carry grows, only what is new is
// scanned again.
class Scanner
{
public:
    static constexpr qsizetype kMaxCarry = qsizetype(1) << 20;

    ScannedBlock feed(QString arrival);
    // Handles what is kept as if no more were coming: a cut message with the fields it has, a tail
    // as it stands.
    ScannedBlock flush();

    // The start of a cut message, or a held tail, waiting for the rest.
    const QString &carried() const { return m_carry; }
    // True while the carry is a tail held only to see how it goes on (see above): the owner flushes
    // it when nothing follows soon.
    bool holdsTail() const { return m_tail; }

private:
    struct Span
    {
        qsizetype start;
        qsizetype size;
    };

    ScannedBlock scan(QString text, bool final);
    // Keeps the block's text from `from` on; `resume` is where scanning picks up again. False when
    // too long.
    bool hold(ScannedBlock &block, qsizetype from, qsizetype resume, std::optional<Kind> kind,
              const std::vector<Span> &fields, bool tail);

    QString m_carry;
    qsizetype m_resume = 0;     // start of the element still being completed, in m_carry
    qsizetype m_searchFrom = 0; // where its separator may first lie (it was searched up to there)
    std::optional<Kind> m_kind; // the message whose fields are being gathered, from m_carry's start
    std::vector<Span> m_fields; // its complete fields so far, in m_carry
    bool m_tail = false;
};

} // namespace Wire
