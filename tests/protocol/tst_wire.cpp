/*
 * Tests the line protocol in four parts. It checks the exact CR LF-framed text of each client
 * message, the seven-significant-digit text of floats, the reading of flag words, and the scanner
 * that splits arriving server text into keyword messages with their fields. Each scanner row gives
 * a timed sequence of arrivals, what each arrival yields, what stays carried after the last one,
 * when that carry falls due, and what flush makes of it. A last case checks the bound on carried
 * text. Helpers turn "|" into CR LF and render each scanned message as keyword(fields), so
 * expectations read as plain strings.
 */
#include "wire.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// "<CR><LF>" in a readable table: write "|" for CR LF.
QString crlf(QString text)
{
    // Every "|" becomes CR LF, so "|$Talk|hi" becomes "\r\n$Talk\r\nhi"; as a result, a literal
    // "|" cannot be written in these tables.
    return text.replace(u'|', u"\r\n"_s);
}

// A scanned message as text: "$Talk(255,kim,hi)"; fields missing from the block are left out.
QStringList describe(const Wire::ScannedBlock &block)
{
    QStringList out;
    for (const auto &m : block.messages) {
        QStringList fields;
        // Fields are numbered from 1 up to fieldCount, so a message without fields renders as
        // "$Flash()". Each field is dereferenced, so the block must hold every index up to the
        // count.
        for (std::uint32_t i = 1; i <= m.fieldCount; ++i)
            fields << block.field(m, int(i))->toString();
        out << Wire::keywordText(m.kind).toString() + u'(' + fields.join(u',') + u')';
    }
    return out;
}

// Marks a row where nothing stays carried, so dueAt must be empty.
constexpr int kNone = -1;
// Two offsets are added to the last arrival's time to get the expected due moment: the general
// carry wait and the wait for a held login answer. Rows below expect the first to pass between 900
// and 1200 ms, and the second between 40 and 60 ms.
constexpr int kWait = int(Wire::Scanner::kCarryWaitMs);
constexpr int kLoginWait = int(Wire::Scanner::kLoginWaitMs);

} // namespace

class TstWire : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void clientMessagesHaveTheirExactForm_data();
    void clientMessagesHaveTheirExactForm();
    void singlePrecisionText_data();
    void singlePrecisionText();
    void flags_data();
    void flags();
    void scan_data();
    void scan();
    void cutMessageIsCarriedOnlyUpToTheBound();
};

void TstWire::clientMessagesHaveTheirExactForm_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    // Each message begins with CR LF before its keyword and puts CR LF between fields, with no
    // line end after the last field; the bus map below is the exception.
    QTest::newRow("login") << Wire::login(u"kim", u"pa ss") << crlf(u"|$Login|kim|pa ss"_s);
    QTest::newRow("login, empty password") << Wire::login(u"kim", u"") << crlf(u"|$Login|kim|"_s);
    QTest::newRow("walk") << Wire::walk(1500, 750) << crlf(u"|$Avatar|1500|750"_s);
    QTest::newRow("talk") << Wire::talk(u"hi") << crlf(u"|$Talk|hi"_s);
    QTest::newRow("talk, spaces kept") << Wire::talk(u"  ") << crlf(u"|$Talk|  "_s);
    // CR and LF are removed from field text rather than replaced, so "a\r\n$Flash\nb\rc" becomes
    // "a$Flashbc" and no keyword can ever start a line.
    QTest::newRow("talk, line breaks cannot start a message")
        << Wire::talk(u"a\r\n$Flash\nb\rc") << crlf(u"|$Talk|a$Flashbc"_s);
    QTest::newRow("login fields lose line breaks") << Wire::login(u"k\r\nim", u"p\nw") << crlf(u"|$Login|kim|pw"_s);
    // The position texts go out exactly as stored, not reformatted as numbers.
    QTest::newRow("hold, stored texts unchanged") << Wire::hold(7, u"300", u"225") << crlf(u"|$Hold|7|300|225"_s);
    QTest::newRow("cast on") << Wire::castOn() << crlf(u"|$Cast_On"_s);
    QTest::newRow("cast off") << Wire::castOff() << crlf(u"|$Cast_Off"_s);
    QTest::newRow("sale") << Wire::sale() << crlf(u"|$Sale"_s);
    QTest::newRow("enter") << Wire::enter() << crlf(u"|$Enter"_s);
    QTest::newRow("exit") << Wire::exit() << crlf(u"|$Exit"_s);
    // Unlike the other messages here, the bus map ends with CR LF, which leaves an empty last
    // field.
    QTest::newRow("bus ends with CR LF") << Wire::busMap(3) << crlf(u"|$Map|Bus|3|"_s);
    QTest::newRow("bus 17") << Wire::busMap(17) << crlf(u"|$Map|Bus|17|"_s);
}

void TstWire::clientMessagesHaveTheirExactForm()
{
    QFETCH(QString, message);
    QFETCH(QString, expected);
    QCOMPARE(message, expected);
}

void TstWire::singlePrecisionText_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 1500.0f << u"1500"_s;
    QTest::newRow("zero") << 0.0f << u"0"_s;
    // Negative zero is printed without its sign.
    QTest::newRow("negative zero") << -0.0f << u"0"_s;
    QTest::newRow("negative") << -45.0f << u"-45"_s;
    QTest::newRow("fraction") << 7.5f << u"7.5"_s;
    QTest::newRow("seven digits") << 1234.567f << u"1234.567"_s;
    // The value is rounded to seven significant digits: 1.2345678 becomes 1.234568.
    QTest::newRow("rounded to seven digits") << 1.2345678f << u"1.234568"_s;
    QTest::newRow("small") << 0.25f << u"0.25"_s;
    // In single precision, 123456789 is stored as 123456792; at seven significant digits and with
    // no exponent, it reads 123456800.
    QTest::newRow("large, no exponent") << 123456789.0f << u"123456800"_s;
}

void TstWire::singlePrecisionText()
{
    QFETCH(float, value);
    QFETCH(QString, text);
    QCOMPARE(Wire::singleText(value), text);
}

void TstWire::flags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("flag"); // 1 true, 0 false, -1 unreadable
    QTest::newRow("True") << u"True"_s << 1;
    QTest::newRow("false, lower case") << u"false"_s << 0;
    QTest::newRow("TRUE") << u"TRUE"_s << 1;
    QTest::newRow("1") << u"1"_s << 1;
    QTest::newRow("0") << u"0"_s << 0;
    // Any nonzero number reads as true, negative ones included; true and false are matched in any
    // case, and every other word is unreadable.
    QTest::newRow("-3") << u"-3"_s << 1;
    QTest::newRow("yes") << u"yes"_s << -1;
    QTest::newRow("empty") << QString() << -1;
}

void TstWire::flags()
{
    QFETCH(QString, text);
    QFETCH(int, flag);
    const auto read = Wire::readFlag(text);
    // An empty optional maps to -1, so all three outcomes fit the one int column.
    QCOMPARE(read.has_value() ? int(*read) : -1, flag);
}

void TstWire::scan_data()
{
    // Arrivals in order ("|" is CR LF; "@1200 " in front: it comes 1200 ms after the first, else
    // at the same time as the one before), the messages each one yields (";" between arrivals),
    // what is left waiting for the next arrival, when that is handled as it stands (ms after the
    // last arrival, kNone when nothing waits), and what the wait's end makes of it.
    QTest::addColumn<QStringList>("arrivals");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QString>("waiting");
    QTest::addColumn<int>("due");
    QTest::addColumn<QStringList>("flushed");

    // A keyword line starts a message and takes the lines after it as fields. Here Flash takes
    // none and Talk takes three.
    QTest::newRow("two messages") << QStringList{u"|$Flash|$Talk|255|kim|hi"_s}
                                  << QStringList{u"$Flash()"_s, u"$Talk(255,kim,hi)"_s} << QString() << kNone
                                  << QStringList{};
    // Without the leading CR LF, the very first line of the text still counts as a keyword line.
    QTest::newRow("no leading CR LF") << QStringList{u"$Flash|$Eft|3"_s} << QStringList{u"$Flash()"_s, u"$Eft(3)"_s}
                                      << QString() << kNone << QStringList{};
    // Only exact, case-sensitive keywords at the start of a line count. A lower-case word, a
    // leading space, a prefix or a longer word all yield nothing, and their following lines are
    // skipped.
    QTest::newRow("keywords are exact") << QStringList{u"|$talk|x| $Talk|y|$Flas|$FlashX"_s} << QStringList{}
                                        << QString() << kNone << QStringList{};
    // Talk takes three fields, so "$Flash" in the third place is plain field text and not a new
    // message.
    QTest::newRow("fields are never keywords")
        << QStringList{u"|$Talk|255|kim|$Flash"_s} << QStringList{u"$Talk(255,kim,$Flash)"_s} << QString() << kNone
        << QStringList{};
    // An unknown keyword claims no fields, so each line after it is checked as a possible keyword.
    QTest::newRow("unknown keyword's fields are examined")
        << QStringList{u"|$Whisper|$Flash|x"_s} << QStringList{u"$Flash()"_s} << QString() << kNone << QStringList{};
    // Only the CR LF pair splits fields; a lone CR or LF stays inside the field.
    QTest::newRow("lone CR and LF are text")
        << QStringList{u"|$Bn|a\rb\nc|$Flash"_s} << QStringList{u"$Bn(a\rb\nc)"_s, u"$Flash()"_s} << QString() << kNone
        << QStringList{};
    // An empty line between two CR LF pairs is a field of its own.
    QTest::newRow("empty field is a field")
        << QStringList{u"|$Talk|255||hi"_s} << QStringList{u"$Talk(255,,hi)"_s} << QString() << kNone << QStringList{};
    // A trailing CR LF might be followed by the rest of the last field, so the message is carried
    // for kWait. When flushed, the empty last field is dropped and the message has no fields.
    QTest::newRow("trailing CR LF: the empty last field waits a moment")
        << QStringList{u"|$Bn|"_s} << QStringList{} << u"$Bn\r\n"_s << kWait << QStringList{u"$Bn()"_s};
    // The second arrival's "hi" fills the carried empty field, giving one Talk with three fields
    // rather than an empty field and a stray line.
    QTest::newRow("trailing CR LF: the field follows")
        << QStringList{u"|$Talk|255|kim|"_s, u"hi|$Flash"_s}
        << QStringList{u";"_s, u"$Talk(255,kim,hi)"_s, u"$Flash()"_s} << QString() << kNone << QStringList{};
    // Field counts per keyword can be read from the expected output, for example Map 5, Avatar 12,
    // Item 5, Talk 3, and none for Login, Flash and cAvatar's neighbours LoginFail and Login.
    QTest::newRow("every server message")
        << QStringList{u"|$LoginFail|$Login|$Map|12|Harbour|007|True|0|$Bgm|007|$Eft|5|$Sound|2|$Enter|False"
                       u"|$Bn|3|$Avatar|1|kim|3|3000|4000|1|a|b|c|d|e|1|$Item|4|9|Rose|300|225|$cItem|4"
                       u"|$cAvatar|1|$Flash|$Talk|255||hello"_s}
        << QStringList{u"$LoginFail()"_s,
                       u"$Login()"_s,
                       u"$Map(12,Harbour,007,True,0)"_s,
                       u"$Bgm(007)"_s,
                       u"$Eft(5)"_s,
                       u"$Sound(2)"_s,
                       u"$Enter(False)"_s,
                       u"$Bn(3)"_s,
                       u"$Avatar(1,kim,3,3000,4000,1,a,b,c,d,e,1)"_s,
                       u"$Item(4,9,Rose,300,225)"_s,
                       u"$cItem(4)"_s,
                       u"$cAvatar(1)"_s,
                       u"$Flash()"_s,
                       u"$Talk(255,,hello)"_s}
        << QString() << kNone << QStringList{};

    // A message cut by the end of an arrival waits for the rest instead of being handled without it.
    QTest::newRow("avatar cut after its fifth field")
        << QStringList{u"|$Flash|$Avatar|1|kim|3|3000|4000"_s, u"|1|a|b|c|d|e|1|$Eft|3"_s}
        << QStringList{u"$Flash()"_s, u";"_s, u"$Avatar(1,kim,3,3000,4000,1,a,b,c,d,e,1)"_s, u"$Eft(3)"_s} << QString()
        << kNone << QStringList{};
    // The partial field "ki" is carried and joined with "m" from the next arrival.
    QTest::newRow("cut inside a field") << QStringList{u"|$Talk|255|ki"_s, u"m|hello"_s}
                                        << QStringList{u";"_s, u"$Talk(255,kim,hello)"_s} << QString() << kNone
                                        << QStringList{};
    // A CR at the end of an arrival is held, because it may be the first half of a field
    // separator.
    QTest::newRow("cut between CR and LF")
        << QStringList{u"|$Talk|255\r"_s, u"\nkim|hi"_s} << QStringList{u";"_s, u"$Talk(255,kim,hi)"_s} << QString()
        << kNone << QStringList{};
    // A message can be carried across more than one arrival; only the third arrival completes it.
    QTest::newRow("cut over three arrivals")
        << QStringList{u"|$Item|4"_s, u"|9|Ro"_s, u"se|300|225"_s}
        << QStringList{u";"_s, u";"_s, u"$Item(4,9,Rose,300,225)"_s} << QString() << kNone << QStringList{};
    // The Avatar has 2 of its 12 fields, so it stays carried. carried() shows the raw text from
    // the keyword on, and flush hands the message over with the fields it has.
    QTest::newRow("cut message waits") << QStringList{u"|$Eft|1|$Avatar|1|kim"_s} << QStringList{u"$Eft(1)"_s}
                                       << u"$Avatar\r\n1\r\nkim"_s << kWait << QStringList{u"$Avatar(1,kim)"_s};
    // A keyword with none of its fields is carried too.
    QTest::newRow("keyword alone at the end waits")
        << QStringList{u"|$Talk"_s, u"|1|a|b"_s} << QStringList{u";"_s, u"$Talk(1,a,b)"_s} << QString() << kNone
        << QStringList{};
    // A complete message's last field cannot be told from a cut one: it is handled as it stands.
    QTest::newRow("complete count is handled")
        << QStringList{u"|$Talk|255|kim|hel"_s, u"lo|$Flash"_s}
        << QStringList{u"$Talk(255,kim,hel)"_s, u";"_s, u"$Flash()"_s} << QString() << kNone << QStringList{};
    // "$Flasx" matches no keyword. The trailing "$Flas" is carried as a possible keyword start,
    // but "x" makes it an unknown word, so it is dropped along with "y".
    QTest::newRow("unrecognised words are skipped")
        << QStringList{u"|$Flasx|$Eft|2|$Flas"_s, u"x|y"_s} << QStringList{u"$Eft(2)"_s, u";"_s} << QString() << kNone
        << QStringList{};

    // Cuts between messages and inside keywords.
    QTest::newRow("cut between the CR and LF that end a message")
        << QStringList{u"|$Talk|255|kim|hi\r"_s, u"\n$Flash"_s}
        << QStringList{u";"_s, u"$Talk(255,kim,hi)"_s, u"$Flash()"_s} << QString() << kNone << QStringList{};
    // The CR after a field-less keyword is held just like one after a field.
    QTest::newRow("cut between the CR and LF after a keyword")
        << QStringList{u"|$Flash\r"_s, u"\n$Eft|1"_s} << QStringList{u";"_s, u"$Flash()"_s, u"$Eft(1)"_s} << QString()
        << kNone << QStringList{};
    // The partial "$Ava" is carried because it could begin a keyword; joined with "tar", it makes
    // a full Avatar.
    QTest::newRow("cut inside a keyword")
        << QStringList{u"|$Eft|1|$Ava"_s, u"tar|1|kim|3|3000|4000|1|a|b|c|d|e|1"_s}
        << QStringList{u"$Eft(1)"_s, u";"_s, u"$Avatar(1,kim,3,3000,4000,1,a,b,c,d,e,1)"_s} << QString() << kNone
        << QStringList{};
    // "$Login" at the very end of an arrival is held, because it may be the start of "$LoginFail".
    QTest::newRow("a keyword that a longer one starts with")
        << QStringList{u"|$Login"_s, u"Fail|$Flash"_s} << QStringList{u";"_s, u"$LoginFail()"_s, u"$Flash()"_s}
        << QString() << kNone << QStringList{};
    // Once a CR LF follows it, "$Login" cannot grow any longer, so it is handed over at once.
    QTest::newRow("a closed keyword is handled at once")
        << QStringList{u"|$Login|$Flash"_s} << QStringList{u"$Login()"_s, u"$Flash()"_s} << QString() << kNone
        << QStringList{};
    // The held Login falls due after the login wait, not the general one.
    QTest::newRow("a held keyword is handled when nothing follows")
        << QStringList{u"|$Flash|$Login"_s} << QStringList{u"$Flash()"_s} << u"$Login"_s << kLoginWait
        << QStringList{u"$Login()"_s};
    // A fragment that never becomes a keyword is dropped on flush.
    QTest::newRow("a held part of a keyword is skipped when nothing follows")
        << QStringList{u"|$Ava"_s} << QStringList{} << u"$Ava"_s << kWait << QStringList{};
    // A final CR that no LF ever follows is kept in the field text.
    QTest::newRow("a held CR stays text when nothing follows")
        << QStringList{u"|$Talk|255|kim|hi\r"_s} << QStringList{} << u"$Talk\r\n255\r\nkim\r\nhi\r"_s << kWait
        << QStringList{u"$Talk(255,kim,hi\r)"_s};

    // What is held waits a second for the rest, then goes as it stands and the next arrival on its own.
    QTest::newRow("login answer alone waits only a moment")
        << QStringList{u"|$LoginFail|$Login"_s} << QStringList{u"$LoginFail()"_s} << u"$Login"_s << kLoginWait
        << QStringList{u"$Login()"_s};
    // "@N" times count from the first arrival at 0. At 40 ms the login wait has not passed, so the
    // two pieces join into LoginFail. At 60 ms (next row), the held Login goes out alone and
    // "Fail" is a stray line.
    QTest::newRow("login answer completed within its moment")
        << QStringList{u"|$Login"_s, u"@40 Fail|$Flash"_s} << QStringList{u";"_s, u"$LoginFail()"_s, u"$Flash()"_s}
        << QString() << kNone << QStringList{};
    QTest::newRow("login answer after its moment")
        << QStringList{u"|$Login"_s, u"@60 Fail|$Flash"_s} << QStringList{u";"_s, u"$Login()"_s, u"$Flash()"_s}
        << QString() << kNone << QStringList{};
    // Five seconds later, the overdue Login is handed over at the start of the next arrival, ahead
    // of that arrival's own messages.
    QTest::newRow("held login answer read after a box")
        << QStringList{u"|$LoginFail|$Login"_s, u"@5000 |$Bn|1"_s}
        << QStringList{u"$LoginFail()"_s, u";"_s, u"$Login()"_s, u"$Bn(1)"_s} << QString() << kNone << QStringList{};
    // Once the wait has passed, the carried message goes with what it has and the next arrival is
    // scanned fresh.
    QTest::newRow("counter without its caption, 3 s before the next")
        << QStringList{u"|$Bn"_s, u"@3000 |$Talk|255|kim|hi"_s}
        << QStringList{u";"_s, u"$Bn()"_s, u"$Talk(255,kim,hi)"_s} << QString() << kNone << QStringList{};
    QTest::newRow("counter with an empty caption, 3 s before the next")
        << QStringList{u"|$Bn|"_s, u"@3000 |$Talk|255|kim|hi"_s}
        << QStringList{u";"_s, u"$Bn()"_s, u"$Talk(255,kim,hi)"_s} << QString() << kNone << QStringList{};
    QTest::newRow("item with four of its fields, 3 s before the next")
        << QStringList{u"|$Item|4|9|Rose|300"_s, u"@3000 |$Flash"_s}
        << QStringList{u";"_s, u"$Item(4,9,Rose,300)"_s, u"$Flash()"_s} << QString() << kNone << QStringList{};
    QTest::newRow("talk without its text, 3 s before the next")
        << QStringList{u"|$Talk|255|kim"_s, u"@3000 |$Talk|255|lee|hello"_s}
        << QStringList{u";"_s, u"$Talk(255,kim)"_s, u"$Talk(255,lee,hello)"_s} << QString() << kNone << QStringList{};
    // A 300 ms gap is within the wait, so the pieces still join.
    QTest::newRow("cut inside a keyword, 300 ms apart")
        << QStringList{u"|$Eft|1|$Ava"_s, u"@300 tar|1|kim|3|3000|4000|1|a|b|c|d|e|1"_s}
        << QStringList{u"$Eft(1)"_s, u";"_s, u"$Avatar(1,kim,3,3000,4000,1,a,b,c,d,e,1)"_s} << QString() << kNone
        << QStringList{};
    QTest::newRow("cut between the separating CR and LF, 300 ms apart")
        << QStringList{u"|$Talk|255|kim|hi\r"_s, u"@300 \n$Avatar|1|kim|3|3000|4000|1|a|b|c|d|e|1"_s}
        << QStringList{u";"_s, u"$Talk(255,kim,hi)"_s, u"$Avatar(1,kim,3,3000,4000,1,a,b,c,d,e,1)"_s} << QString()
        << kNone << QStringList{};
    QTest::newRow("cut inside a field, 900 ms apart")
        << QStringList{u"|$Avatar|1|kim|3|30"_s, u"@900 00|4000|1|a|b|c|d|e|1"_s}
        << QStringList{u";"_s, u"$Avatar(1,kim,3,3000,4000,1,a,b,c,d,e,1)"_s} << QString() << kNone << QStringList{};
    QTest::newRow("cut between the separating CR and LF, 900 ms apart")
        << QStringList{u"|$Flash\r"_s, u"@900 \n$Eft|1"_s} << QStringList{u";"_s, u"$Flash()"_s, u"$Eft(1)"_s}
        << QString() << kNone << QStringList{};
    // Each gap is under the wait when measured from the arrival before it, so all three parts stay
    // joined. The due moment then counts from 1800 ms.
    QTest::newRow("each part within a second of the one before")
        << QStringList{u"|$Item|4"_s, u"@900 |9|Ro"_s, u"@1800 se|300"_s} << QStringList{u";"_s, u";"_s}
        << u"$Item\r\n4\r\n9\r\nRose\r\n300"_s << kWait << QStringList{u"$Item(4,9,Rose,300)"_s};
    // After 1.2 s the carried "$Ava" is given up; "tar" and the lines after it do not start with a
    // keyword, so they yield nothing.
    QTest::newRow("cut inside a keyword, 1.2 s apart: handled as two")
        << QStringList{u"|$Eft|1|$Ava"_s, u"@1200 tar|1|kim|3|3000|4000|1|a|b|c|d|e|1"_s}
        << QStringList{u"$Eft(1)"_s, u";"_s} << QString() << kNone << QStringList{};
    QTest::newRow("cut inside a message, 1.2 s apart: handled as two")
        << QStringList{u"|$Talk|255|kim"_s, u"@1200 |hi|$Flash"_s}
        << QStringList{u";"_s, u"$Talk(255,kim)"_s, u"$Flash()"_s} << QString() << kNone << QStringList{};
    // Once the wait has passed, the held CR stays in the field. The lone LF then leaves "\n$Flash"
    // as one unrecognised line, so only Eft follows.
    QTest::newRow("cut between CR and LF, 1.2 s apart: handled as two")
        << QStringList{u"|$Bn|7\r"_s, u"@1200 \n$Flash|$Eft|2"_s} << QStringList{u";"_s, u"$Bn(7\r)"_s, u"$Eft(2)"_s}
        << QString() << kNone << QStringList{};
    // Splitting on an empty string with empty parts skipped breaks the text into single
    // characters. That gives 26 arrivals (each "|" counts as two), and the last arrival below
    // makes 27, hence 26 separators.
    QStringList dribbled = u"|$Item|4|9|Rose|300|"_s.replace(u'|', u"\r\n"_s).split(QString(), Qt::SkipEmptyParts);
    dribbled << u"225|$Flash"_s;
    QTest::newRow("dribbled one character at a time")
        << dribbled << (QStringList(26, u";"_s) << u"$Item(4,9,Rose,300,225)"_s << u"$Flash()"_s) << QString() << kNone
        << QStringList{};
}

void TstWire::scan()
{
    QFETCH(QStringList, arrivals);
    QFETCH(QStringList, messages);
    QFETCH(QString, waiting);
    QFETCH(int, due);
    QFETCH(QStringList, flushed);

    Wire::Scanner scanner;
    QStringList got;
    qint64 now = 0;
    for (qsizetype i = 0; i < arrivals.size(); ++i) {
        // A ";" marks the start of each later arrival, so the expected list shows which arrival
        // yielded which message.
        if (i > 0)
            got << u";"_s;
        QString arrival = arrivals[i];
        // "@N " sets the clock to N ms; an arrival without it keeps the previous time.
        if (arrival.startsWith(u'@')) {
            const qsizetype blank = arrival.indexOf(u' ');
            // The number sits between the '@' and the first blank; the arrival text starts after
            // that blank.
            now = arrival.mid(1, blank - 1).toLongLong();
            arrival = arrival.mid(blank + 1);
        }
        got << describe(scanner.feed(crlf(arrival), now));
    }
    QCOMPARE(got, messages);
    QCOMPARE(scanner.carried(), waiting);
    // The due offset in each row is relative to the last arrival's time.
    QCOMPARE(scanner.dueAt(), due == kNone ? std::optional<qint64>() : std::optional<qint64>(now + due));
    // flush hands over whatever is carried and must leave nothing behind.
    QCOMPARE(describe(scanner.flush()), flushed);
    QVERIFY(scanner.carried().isEmpty());
}

void TstWire::cutMessageIsCarriedOnlyUpToTheBound()
{
    // A cut message larger than the bound is handled with what it has, as if nothing were carried,
    // and the rest of it in the next arrival is skipped element by element.
    Wire::Scanner scanner;
    // The field alone fills the bound, so the cut message, with its keyword, exceeds it.
    const QString huge(Wire::Scanner::kMaxCarry, u'x');
    const auto first = scanner.feed(u"\r\n$Talk\r\n255\r\n"_s + huge);
    QCOMPARE(describe(first), QStringList{u"$Talk(255,"_s + huge + u")"_s});
    QVERIFY(scanner.carried().isEmpty());
    // "more" would continue the dropped field, so it is skipped; the Eft after it is still read,
    // because its one field completes it.
    const auto second = scanner.feed(u"more\r\n$Eft\r\n1"_s);
    QCOMPARE(describe(second), QStringList{u"$Eft(1)"_s});
}

QTEST_APPLESS_MAIN(TstWire)
#include "tst_wire.moc"
