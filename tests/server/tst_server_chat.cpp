/*
 * Runs the chat service end to end through ServerFixture. ChatClient instances connect to the chat
 * port, send messages built by Wire, and wait for replies, which the client's scanner cuts into a
 * keyword and fields. A single fixture member serves all test slots; tests that need other
 * settings (more accounts, bots) build a fixture of their own. The helpers in the anonymous
 * namespace build predicates on field positions, which join and waitFor use to pick out the
 * message a test waits for.
 */
#include "codepage.h"
#include "serverfixture.h"
#include "streetitems.h"
#include "wire.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::Literals::StringLiterals;

namespace {

using Client = std::unique_ptr<ChatClient>;

// Connected, logged in and past the street's welcome, which closes the login block.
Client join(ServerFixture &fixture, const QString &id, const QString &password)
{
    // A null return on any failed step lets callers test the result with QVERIFY(client).
    auto client = std::make_unique<ChatClient>();
    if (!client->connectTo(fixture.server().chatPort()) || !client->login(id, password))
        return nullptr;
    // The welcome is a $Talk whose name field is "[]", the mark of a notice from the service (see
    // noticeContaining). Waiting for it reads the whole login block, so the block's messages are
    // in seen() when join returns.
    if (!client->waitFor(u"$Talk"_s, [](const Seen &s) { return s.fields.value(1) == u"[]"; }))
        return nullptr;
    return client;
}

auto named(const QString &name)
{
    // Field 1 holds the display name in $Avatar and $Talk messages.
    return [name](const Seen &s) {
        return s.fields.value(1) == name;
    };
}

auto inSlot(const QString &slot)
{
    return [slot](const Seen &s) {
        // Field 0 holds the slot in $Avatar, $cAvatar, $Item and $cItem messages.
        return s.fields.value(0) == slot;
    };
}

auto noticeContaining(const QString &text)
{
    return [text](const Seen &s) {
        // A notice has "[]" where a user's name would be, and its text in field 2.
        return s.fields.value(1) == u"[]" && s.fields.value(2).contains(text);
    };
}

bool sawAny(const ChatClient &client, const QString &keyword, qsizetype from = 0)
{
    const QList<Seen> &seen = client.seen();
    // Looks at every message from index `from` on, whatever the read position; `from` must not
    // exceed seen().size().
    return std::any_of(seen.begin() + from, seen.end(), [&](const Seen &s) { return s.keyword == keyword; });
}

} // namespace

class TestServerChat : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The fixture is built together with the test object, before this slot runs; if it did not
    // start, no other slot can mean anything.
    void initTestCase() { QVERIFY(m_fixture.isRunning()); }

    void twoClientsSeeEachOtherArriveWalkAndTalk()
    {
        Client a = join(m_fixture, u"demo"_s, u"demo1234"_s);
        QVERIFY(a);
        Client b = join(m_fixture, u"guest"_s, u"guest1234"_s);
        QVERIFY(b);

        // The newcomer's login block shows who is already there; the others see the newcomer arrive.
        const auto seenByB = std::find_if(b->seen().begin(), b->seen().end(), [](const Seen &s) {
            return s.keyword == u"$Avatar" && s.fields.value(1) == u"데모";
        });
        QVERIFY(seenByB != b->seen().end());
        const auto arrived = a->waitFor(u"$Avatar"_s, named(u"손님"_s));
        QVERIFY(arrived);
        // Of the twelve fields, the test uses 0 as the slot, 1 as the name, 3 and 4 as the
        // position, 5 as the body, 6 to 10 as the pictures of layers 1 to 5, and 11 after a sale.
        QCOMPARE(arrived->fields.size(), 12);
        const QString slotB = arrived->fields[0];
        QVERIFY(slotB != seenByB->fields[0]);
        QCOMPARE(arrived->fields[2], u"1"_s);

        // The look is made of pictures that exist in the tree.
        const QString body = arrived->fields[5];
        QVERIFY(body == u"2" || body == u"5");
        for (int layer = 1; layer <= 5; ++layer) {
            const QString picture =
                m_fixture.dir(u"Street/C/%1/%2/%3.zvs"_s.arg(body).arg(layer).arg(arrived->fields[5 + layer]));
            QVERIFY2(QFile::exists(picture), qPrintable(picture));
        }

        b->send(Wire::walk(3000, 4500));
        const auto walked = [&](const Seen &s) {
            return s.fields.value(0) == slotB && s.fields.value(3) == u"3000" && s.fields.value(4) == u"4500";
        };
        // The walk goes to the watcher and also back to the walker itself.
        QVERIFY(a->waitFor(u"$Avatar"_s, walked));
        QVERIFY(b->waitFor(u"$Avatar"_s, walked));

        // A click in the sky walks only as far as the street reaches.
        b->send(Wire::walk(100, 10));
        const auto clamped = a->waitFor(u"$Avatar"_s, inSlot(slotB));
        QVERIFY(clamped);
        // y = 10 lies above the street. The service moves the target so that y ends below that
        // line (above 3000) and x stays above 100.
        QVERIFY(clamped->fields[3].toInt() > 100 && clamped->fields[4].toInt() > 3000);

        // Marks where b's messages stood before the talk, so the flash check below looks only at
        // what came after it.
        const qsizetype bBeforeTalk = b->seen().size();
        b->send(Wire::talk(u"데모님 안녕하세요"_s));
        const auto heard = a->waitFor(u"$Talk"_s, named(u"손님"_s));
        QVERIFY(heard);
        QCOMPARE(heard->fields[2], u"데모님 안녕하세요"_s);
        bool isNumber = false;
        // Field 0 of a $Talk is the speaker's colour, a number.
        heard->fields[0].toInt(&isNumber);
        QVERIFY(isNumber);
        QVERIFY(b->waitFor(u"$Talk"_s, named(u"손님"_s)));
        // Being named in the chat flashes the named user's window, nobody else's.
        QVERIFY(a->waitFor(u"$Flash"_s));
        // The talk names a's display name, so only a's window flashes.
        QVERIFY(!sawAny(*b, u"$Flash"_s, bBeforeTalk));

        // Each user talks in a colour of their own.
        a->send(Wire::talk(u"반가워요"_s));
        const auto answer = b->waitFor(u"$Talk"_s, named(u"데모"_s));
        QVERIFY(answer);
        // The two speakers' colour numbers differ.
        QVERIFY(answer->fields[0] != heard->fields[0]);

        b->socket().disconnectFromHost();
        // A $cAvatar with b's slot removes b from a's street once b's line closes.
        QVERIFY(a->waitFor(u"$cAvatar"_s, inSlot(slotB)));
    }

    void wrongLoginsAreRefused()
    {
        ChatClient client;
        QVERIFY(client.connectTo(m_fixture.server().chatPort()));
        // Each entry is "id|password": "demo|" sends an empty password, and "|" an empty id and an
        // empty password.
        const QStringList wrong{u"demo|demo12345"_s, u"nobody|demo1234"_s, u"demo|"_s, u"|"_s};
        for (const QString &attempt : wrong)
            QVERIFY2(!client.login(attempt.section(u'|', 0, 0), attempt.section(u'|', 1)), qPrintable(attempt));
        // A refused login is answered with $LoginFail alone, with no map and no avatars.
        QVERIFY(!sawAny(client, u"$Map"_s));
        QVERIFY(!sawAny(client, u"$Avatar"_s));
        // Nothing but a login is heard before one succeeds.
        client.send(Wire::talk(u"hello"_s) + Wire::busMap(3));
        // One guess too many and the line is closed.
        QVERIFY(!client.login(u"demo"_s, u"guess"_s));
        QVERIFY(client.waitForDisconnect());
        // The talk sent before any login went nowhere, even though the line was still open at that
        // time.
        QVERIFY(!sawAny(client, u"$Talk"_s));
    }

    void eachLoginGetsItsAnswer_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes"); // sent with a pause between them
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("closed");

        // The bytes a client puts on the line for a login message.
        const QByteArray good = CodePage::encode(Wire::login(u"demo", u"demo1234"));
        const QByteArray bad = CodePage::encode(Wire::login(u"demo", u"wrong"));
        const QString fail = u"$LoginFail"_s;
        // The first write ends inside the id. The pause is longer than the fixture's 25 ms quiet
        // time, so the cut login counts as ended and fails; the whole one after it succeeds on the
        // same line.
        QTest::newRow("a login cut short, then a whole one")
            << QList<QByteArray>{"\r\n$Login\r\nde", good} << QStringList{fail, u"$Login"_s} << false;
        QTest::newRow("an id alone") << QList<QByteArray>{"\r\n$Login\r\ndemo"} << QStringList{fail} << false;
        // Three failures in one write, each answered, and then a success: failures below five keep
        // the line open.
        QTest::newRow("wrong logins and a good one in one write")
            << QList<QByteArray>{bad.repeated(3) + good} << QStringList{fail, fail, fail, u"$Login"_s} << false;
        // The fifth failure is told before the line closes; nothing behind it is checked.
        QTest::newRow("fifty wrong logins and a good one in one write")
            << QList<QByteArray>{bad.repeated(50) + good} << QStringList(5, fail) << true;
        QTest::newRow("five wrong logins one by one") << QList<QByteArray>(5, bad) << QStringList(5, fail) << true;
    }

    void eachLoginGetsItsAnswer()
    {
        QFETCH(QList<QByteArray>, writes);
        QFETCH(QStringList, answers);
        QFETCH(bool, closed);

        ChatClient client;
        QVERIFY(client.connectTo(m_fixture.server().chatPort()));
        for (const QByteArray &bytes : writes) {
            client.sendBytes(bytes);
            // Longer than the quiet time, so each write is taken as it stands before the next
            // arrives.
            QTest::qWait(100);
        }
        const auto answered = [&] {
            QStringList got;
            for (const Seen &s : client.seen()) {
                if (s.keyword == u"$Login" || s.keyword == u"$LoginFail")
                    got.append(s.keyword);
            }
            return got;
        };
        // Retries until the answers match or 10 s pass.
        QTRY_COMPARE_WITH_TIMEOUT(answered(), answers, 10000);
        if (closed) {
            QVERIFY(client.waitForDisconnect());
        } else {
            // A short wait proves that the line stays open and, with the comparison below, that no
            // answer came late.
            QTest::qWait(100);
            QCOMPARE(client.socket().state(), QAbstractSocket::ConnectedState);
        }
        QCOMPARE(answered(), answers);
    }

    void secondLoginTakesOverTheAccount()
    {
        Client first = join(m_fixture, u"haneul"_s, u"haneul1234"_s);
        QVERIFY(first);
        Client watcher = join(m_fixture, u"guest"_s, u"guest1234"_s);
        QVERIFY(watcher);
        // The same account logs in from a second line while the first is still on the street.
        Client second = join(m_fixture, u"haneul"_s, u"haneul1234"_s);
        QVERIFY(second);
        // The older client is told why, and then the line closes the ordinary way.
        QVERIFY(first->waitFor(u"$Talk"_s, noticeContaining(u"같은 아이디"_s)));
        QVERIFY(first->waitForDisconnect());
        // RemoteHostClosedError means the service closed the line rather than aborting it.
        QCOMPARE(first->socket().error(), QAbstractSocket::RemoteHostClosedError);
        // namesOn(0) lists the names on the square, so this proves that the takeover left one
        // avatar for the account, not two.
        QTRY_COMPARE(m_fixture.server().chat()->namesOn(0).count(u"하늘"_s), 1);
        QVERIFY(!sawAny(*second, u"$LoginFail"_s));
    }

    void misbehavingClientsDisturbNoOne()
    {
        Client a = join(m_fixture, u"demo"_s, u"demo1234"_s);
        QVERIFY(a);

        // Random bytes sprinkled with keywords and line breaks.
        ChatClient noisy;
        QVERIFY(noisy.connectTo(m_fixture.server().chatPort()));
        QByteArray noise;
        const QByteArray pieces[] = {"\r\n", "$Avatar", "$Hold", "$Map\r\nBus\r\n", "$Login\r\n", "\xb0", "\r"};
        auto *rng = QRandomGenerator::global();
        for (int i = 0; i < 4000; ++i)
            noise += rng->bounded(3) ? QByteArray(1, char(rng->bounded(256))) : pieces[rng->bounded(7)];
        noisy.sendBytes(noise);

        // A logged-in user who vanishes in the middle of a message.
        Client half = join(m_fixture, u"guest"_s, u"guest1234"_s);
        QVERIFY(half);
        const auto halfArrived = a->waitFor(u"$Avatar"_s, named(u"손님"_s));
        QVERIFY(halfArrived);
        // A message header and part of a field, then an abort, leaving the service with an
        // unfinished message from a logged-in user.
        half->sendBytes("\r\n$Avatar\r\n12");
        QTest::qWait(5);
        half->socket().abort();

        // A line that never ends.
        ChatClient flood;
        QVERIFY(flood.connectTo(m_fixture.server().chatPort()));
        // 100 KiB without any separator; the service has to close this line.
        flood.sendBytes(QByteArray(100 * 1024, 'x'));
        QVERIFY(flood.waitForDisconnect());

        // Someone who connects and goes without a word.
        {
            ChatClient silent;
            QVERIFY(silent.connectTo(m_fixture.server().chatPort()));
            // Leaving the block destroys silent and closes the line in the middle of a login.
            silent.sendBytes("\r\n$Login\r\nde");
        }

        // The aborted user's avatar is removed from a's street.
        QVERIFY(a->waitFor(u"$cAvatar"_s, inSlot(halfArrived->fields[0])));
        a->send(Wire::talk(u"아직 여기 있어요"_s));
        const auto echo = a->waitFor(u"$Talk"_s, named(u"데모"_s));
        QVERIFY(echo);
        QCOMPARE(echo->fields[2], u"아직 여기 있어요"_s);
        // The noisy line may be kept or closed; either is allowed, as long as a's talk still went
        // round above.
        QVERIFY(noisy.socket().state() == QAbstractSocket::ConnectedState || noisy.waitForDisconnect());
        // "haneul" may still be logged in from another slot of this test case; join succeeds
        // either way, because a second login takes over the account.
        QVERIFY(join(m_fixture, u"haneul"_s, u"haneul1234"_s));
    }

    void busTravelChangesTheMap()
    {
        Client a = join(m_fixture, u"demo"_s, u"demo1234"_s);
        QVERIFY(a);
        const auto first =
            std::find_if(a->seen().begin(), a->seen().end(), [](const Seen &s) { return s.keyword == u"$Map"; });
        QVERIFY(first != a->seen().end());
        // Map fields: number, street name, a three-digit music number, and two flags; the island
        // row below shows that the first flag tells whether the street has a bus stop.
        QCOMPARE(first->fields, (QStringList{u"0"_s, u"햇살광장"_s, u"000"_s, u"True"_s, u"False"_s}));
        Client b = join(m_fixture, u"guest"_s, u"guest1234"_s);
        QVERIFY(b);
        const auto aOnSquare = b->seen().end() != std::find_if(b->seen().begin(), b->seen().end(), [](const Seen &s) {
                                   return s.keyword == u"$Avatar" && s.fields.value(1) == u"데모";
                               });
        QVERIFY(aOnSquare);
        // a's slot as b saw it on the square, for the $cAvatar b should get when a leaves.
        const QString slotA = std::find_if(b->seen().begin(), b->seen().end(), [](const Seen &s) {
                                  return s.keyword == u"$Avatar" && s.fields.value(1) == u"데모";
                              })->fields[0];

        a->send(Wire::busMap(3));
        const auto harbour = a->waitFor(u"$Map"_s);
        QVERIFY(harbour);
        QCOMPARE(harbour->fields, (QStringList{u"3"_s, u"별빛항구"_s, u"003"_s, u"True"_s, u"False"_s}));
        QVERIFY(a->waitFor(u"$Avatar"_s, named(u"데모"_s)));
        // b stays on the square and only sees a leave, never a's new map (checked at the end).
        QVERIFY(b->waitFor(u"$cAvatar"_s, inSlot(slotA)));

        // Islands have no bus stop; their exit leads back to the harbour.
        a->send(Wire::busMap(9));
        const auto island = a->waitFor(u"$Map"_s);
        QVERIFY(island);
        QCOMPARE(island->fields, (QStringList{u"9"_s, u"등대섬"_s, u"009"_s, u"False"_s, u"True"_s}));
        // From the island the bus is refused with a notice; only the exit leads off.
        a->send(Wire::busMap(0));
        QVERIFY(a->waitFor(u"$Talk"_s, noticeContaining(u"버스 정류장이 없어요"_s)));
        a->send(Wire::exit());
        const auto back = a->waitFor(u"$Map"_s);
        QVERIFY(back);
        QCOMPARE(back->fields.value(0), u"3"_s);

        // No bus goes to a district that does not exist; a street without its own music borrows one.
        a->send(Wire::busMap(14));
        QVERIFY(a->waitFor(u"$Talk"_s, noticeContaining(u"버스는 없어요"_s)));
        a->send(Wire::busMap(5));
        const auto market = a->waitFor(u"$Map"_s);
        QVERIFY(market);
        // This street has no music of its own, so field 2 is that of one of the streets that do:
        // 000, 003 or 009.
        QVERIFY(QStringList({u"000"_s, u"003"_s, u"009"_s}).contains(market->fields.value(2)));
        // b's read position is still where its last wait left it on the square, so any map change
        // for b would show up here.
        QVERIFY(!sawAny(*b, u"$Map"_s, b->position()));
    }

    void itemsArePickedUpOnceAndSold()
    {
        Client a = join(m_fixture, u"demo"_s, u"demo1234"_s);
        QVERIFY(a);
        Client b = join(m_fixture, u"guest"_s, u"guest1234"_s);
        QVERIFY(b);
        // The item was shown to b as part of its login block.
        const auto item =
            std::find_if(b->seen().begin(), b->seen().end(), [](const Seen &s) { return s.keyword == u"$Item"; });
        QVERIFY(item != b->seen().end());
        const Seen picked = *item;
        // Fields: slot, picture number, display name, and two position fields that the hold
        // message sends back.
        QCOMPARE(picked.fields.size(), 5);
        QVERIFY(picked.fields[1] == u"4" || picked.fields[1] == u"9");
        // Shown under the name of what its picture shows.
        const ItemInfo *info = StreetItems::byPicture(picked.fields[1]);
        QVERIFY(info);
        QCOMPARE(picked.fields[2], StreetItems::name(*info));

        // Holding takes the slot and the item's own position fields.
        b->send(Wire::hold(picked.fields[0].toInt(), picked.fields[3], picked.fields[4]));
        QVERIFY(a->waitFor(u"$cItem"_s, inSlot(picked.fields[0])));
        QVERIFY(b->waitFor(u"$cItem"_s, inSlot(picked.fields[0])));
        QVERIFY(b->waitFor(u"$Talk"_s, noticeContaining(picked.fields[2])));

        // Marks a's messages before its own attempt, so the $cItem seen earlier is not counted.
        const qsizetype before = a->seen().size();
        a->send(Wire::hold(picked.fields[0].toInt(), picked.fields[3], picked.fields[4]));
        // Whoever holds second is told that someone came first, and no removal follows.
        QVERIFY(a->waitFor(u"$Talk"_s, noticeContaining(u"먼저"_s)));
        QVERIFY(!sawAny(*a, u"$cItem"_s, before));

        b->send(Wire::sale());
        // $Bn carries the coins in field 0.
        const auto coins = b->waitFor(u"$Bn"_s, [](const Seen &s) { return s.fields.value(0).toInt() > 0; });
        QVERIFY(coins);
        QVERIFY(b->waitFor(u"$Avatar"_s,
                           [](const Seen &s) { return s.fields.value(1) == u"손님" && s.fields.value(11) == u"1"; }));
        b->send(Wire::sale());
        QVERIFY(b->waitFor(u"$Talk"_s, noticeContaining(u"팔 물건이 없어요"_s)));
    }

    void manyClientsAtOnce()
    {
        constexpr int kClients = 30;
        // Positional fields of Layout: no bots, no data in the update folder, 30 extra accounts
        // user1 to user30.
        ServerFixture crowded(ServerFixture::Layout{false, false, kClients});
        QVERIFY(crowded.isRunning());
        std::vector<Client> clients;
        for (int i = 1; i <= kClients; ++i) {
            clients.push_back(std::make_unique<ChatClient>());
            QVERIFY(clients.back()->connectTo(crowded.server().chatPort()));
            // The logins are sent one after another without waiting, so all thirty are in progress
            // at once.
            clients.back()->send(Wire::login(u"user%1"_s.arg(i), u"pw%1"_s.arg(i)));
        }
        for (const Client &client : clients)
            QVERIFY(client->waitFor(u"$Login"_s, {}, 15000));
        // Every client ends up on the square, map 0.
        QTRY_COMPARE_WITH_TIMEOUT(crowded.server().chat()->namesOn(0).size(), kClients, 15000);
        clients.front()->send(Wire::talk(u"모두 안녕"_s));
        for (const Client &client : clients)
            QVERIFY(client->waitFor(u"$Talk"_s, named(u"주민1"_s)));
    }

    void botsKeepTheStreetsAlive()
    {
        // Only the first field is set: bots on, everything else as by default.
        ServerFixture lively(ServerFixture::Layout{true});
        QVERIFY(lively.isRunning());
        Client a = join(lively, u"demo"_s, u"demo1234"_s);
        QVERIFY(a);
        QStringList regulars;
        for (const Seen &s : a->seen()) {
            if (s.keyword == u"$Avatar" && s.fields.value(1) != u"데모")
                regulars.append(s.fields.value(0) + u'|' + s.fields.value(3) + u'|' + s.fields.value(4));
        }
        QVERIFY(regulars.size() >= 2);
        const auto moved = [&](const Seen &s) {
            const QString key = s.fields.value(0) + u'|' + s.fields.value(3) + u'|' + s.fields.value(4);
            return s.fields.value(1) != u"데모" && !regulars.contains(key);
        };
        QVERIFY(a->waitFor(u"$Avatar"_s, moved, 10000));
        // Skips everything seen so far, so the talk below must come after the movement.
        a->skipSeen();
        // Someone greets the newcomer by name, or at least says something.
        QVERIFY(a->waitFor(
            u"$Talk"_s, [](const Seen &s) { return s.fields.value(1) != u"[]" && s.fields.value(1) != u"데모"; },
            10000));
    }

private:
    // Lives as long as the test object, so all slots that use it share one running service.
    ServerFixture m_fixture;
};

QTEST_GUILESS_MAIN(TestServerChat)
#include "tst_server_chat.moc"
