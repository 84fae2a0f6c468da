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
// An arrival may end anywhere, so what stands at its end is not always what it seems. Held for the
// next arrival rather than handled at once: a last element ending in CR (half a separator), one
// that a keyword starts with ("$Ava"), and a recognised message cut before or inside its last field
// (fewer elements than its length, or a last field that is empty or ends in CR). The next arrival
// joins what is held when it comes within kCarryWaitMs; otherwise the held text is handled as it
// stands, with the fields it has, and the arrival on its own. A complete message is never held,
// except "$Login" ending an arrival, which "$LoginFail" may yet follow: the server's login answer
// usually ends an arrival exactly so, so that one waits only kLoginWaitMs.
//
// Times are milliseconds on any monotonic clock; the owner calls flush() once dueAt() has come.
// At most kMaxCarry characters are kept; beyond that the text is handled as it stands and the rest
// is skipped. When the carry grows, only what is new is scanned again.
class Scanner
{
public:
    static constexpr qsizetype kMaxCarry = qsizetype(1) << 20;
    // Longer than a lost segment's first retransmission (at least 200 ms) and a second one's.
    static constexpr qint64 kCarryWaitMs = 1000;
    static constexpr qint64 kLoginWaitMs = 50;

    // Scans what arrived at `now`, after the held text if it is still waiting, or else after
    // handling that as it stands.
    ScannedBlock feed(QString arrival, qint64 now = 0);
    // Handles what is kept as if no more were coming: a cut message with the fields it has, a tail
    // as it stands.
    ScannedBlock flush();

    // The start of a cut message, or a held tail, waiting for the rest.
    const QString &carried() const { return m_carry; }
    // When what is held is to be handled as it stands; nothing while nothing is held.
    std::optional<qint64> dueAt() const;

private:
    struct Span
    {
        qsizetype start;
        qsizetype size;
    };

    ScannedBlock scan(QString text, bool final, qint64 now);
    // Keeps the block's text from `from` on; `resume` is where scanning picks up again. False when
    // too long.
    bool hold(ScannedBlock &block, qsizetype from, qsizetype resume, std::optional<Kind> kind,
              const std::vector<Span> &fields, qint64 due);

    QString m_carry;
    qsizetype m_resume = 0;     // start of the element still being completed, in m_carry
    qsizetype m_searchFrom = 0; // where its separator may first lie (it was searched up to there)
    std::optional<Kind> m_kind; // the message whose fields are being gathered, from m_carry's start
    std::vector<Span> m_fields; // its complete fields so far, in m_carry
    qint64 m_due = 0;
};

} // namespace Wire
