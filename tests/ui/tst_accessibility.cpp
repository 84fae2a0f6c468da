/*
 * Checks the client's accessibility through Qt's accessibility API. One Client, built once in
 * initTestCase, wires the real windows over an empty temporary tree, connects them to a local
 * ScriptedServer and sends a street with one avatar before any test runs. A global update handler,
 * listen, turns events about the street's painted children and the chat log into words in heard();
 * tests clear that list, serve a block and compare it. Every test shares that one client and its
 * street in declaration order, so rows and tests build on what earlier ones left, such as kim's
 * move to the right.
 */
#include "codepage.h"
#include "command.h"
#include "settingsstore.h"
#include "streetview.h"
#include "wire.h"
#include "wiredclient.h"
#include "zvbus.h"
#include "zvsetting.h"

#include "chatinput.h"
#include "chatlog.h"
#include "streetview.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <functional>
#include <memory>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

using namespace Qt::StringLiterals;

namespace {

// Every window of the client over an empty resource tree, connected to a chat server on 127.0.0.1,
// with a street on screen.
struct Client : TemporaryTree, WiredClient
{
    // store is declared before setting, so it exists when setting is built with it; both follow
    // the WiredClient base, whose state and engine they take.
    Client() : WiredClient(tree.path()), setting(state, store, engine), bus(telecom)
    {
        // Only district 0 gets a name; the rows in namesAndRoles_data expect a district without
        // one to read by its number instead.
        bus.setDistrictNames({{0, u"햇살광장"_s}});
    }

    bool start()
    {
        if (!connectTo(chat) || !QTest::qWaitFor([this] { return login.isVisible(); }))
            return false;
        // Opens street 12, named 항구 거리, places kim (level 3) in slot 3 at 3000/4000 and sets the
        // counter caption to #1, the caption the next wait looks for.
        chat.send(CodePage::encode(u"\r\n$Map\r\n12\r\n항구 거리\r\n001\r\nTrue\r\nFalse"
                                   u"\r\n$Avatar\r\n3\r\nkim\r\n3\r\n3000\r\n4000\r\n1\r\na\r\nb\r\nc\r\nd\r\ne\r\n0"
                                   u"\r\n$Bn\r\n#1\r\n"_s));
        // The caption is set by the last message of the block, so once it reads #1 the street and
        // the avatar before it have been handled.
        if (!QTest::qWaitFor([this] { return navgtr.counterLabel()->text() == u"#1"_s; }))
            return false;
        navgtr.show();
        setting.show();
        bus.show();
        return QTest::qWaitForWindowExposed(&navgtr) && QTest::qWaitForWindowExposed(&bus);
    }

    // Sends a block and waits until it has been handled (a counter caption closes it) and the street
    // painted after it.
    bool serve(const QString &block)
    {
        // served starts at 1, so the first call makes "#2" and a caption left over from an earlier
        // block never matches the new mark.
        const QString mark = u"#%1"_s.arg(++served);
        // '|' becomes CRLF only after the counter is appended, so a row's block cannot hold a
        // literal '|'. For example, "|$Item|5|9|장미|6300|3300" is sent as CRLF-separated lines
        // ending in "$Bn" and "#2".
        chat.send(CodePage::encode(QString(block + u"|$Bn|"_s + mark).replace(u'|', u"\r\n"_s)));
        // The caption shows that the client reached the end of the block, and the idle draw engine
        // shows that the street was painted after it, so the street's children reflect the new
        // state.
        return QTest::qWaitFor([&] { return navgtr.counterLabel()->text() == mark && !drawEngine.isPending(); });
    }

    QWidget *window(const QString &name)
    {
        // at() throws std::out_of_range for an unknown name, so a mistyped window in a data row
        // fails instead of yielding null.
        const std::map<QString, QWidget *> windows{
            {u"login"_s, &login}, {u"main"_s, &navgtr}, {u"options"_s, &setting}, {u"bus"_s, &bus}};
        return windows.at(name);
    }

    // Matches the #1 caption that start() waits for.
    int served = 1;
    SettingsStore store;
    ZvSetting setting;
    ZvBus bus;
    ScriptedServer chat;
};

// What a listening screen reader was told about the street's children and the log's text, in words:
// "came <name>", "went <name>", "renamed <name>", "says <name>: <description>", "focus <name>",
// "log <inserted text>".
QStringList &heard()
{
    // Function-local static, because listen is a plain function pointer with no object to hold the
    // list; it lasts for the whole run, so each test clears it before it listens.
    static QStringList events;
    return events;
}

// Receives every accessibility update once it is installed. It keeps text inserted into the widget
// named GameChat, plus events about interfaces that have no QObject of their own and whose parent
// is the GameSpace widget. Everything else is dropped.
void listen(QAccessibleEvent *event)
{
    QAccessibleInterface *iface = event->accessibleInterface();
    if (!iface)
        return;
    // A TextInserted event is a QAccessibleTextInsertEvent. One chat line arrives as several
    // inserts: a paragraph separator, then "kim : ", then the words.
    if (event->type() == QAccessible::TextInserted && iface->object() &&
        iface->object()->objectName() == u"GameChat"_s) {
        heard() << u"log "_s + static_cast<QAccessibleTextInsertEvent *>(event)->textInserted();
        return;
    }
    // The street's painted children have no object of their own.
    if (iface->object() || !iface->parent() || !iface->parent()->object() ||
        iface->parent()->object()->objectName() != u"GameSpace"_s)
        return;
    // The name is read when the event arrives, so a destroyed child must still answer it, as the
    // "went" rows expect.
    const QString name = iface->text(QAccessible::Name);
    switch (event->type()) {
    case QAccessible::ObjectCreated:
        heard() << u"came "_s + name;
        break;
    case QAccessible::ObjectDestroyed:
        heard() << u"went "_s + name;
        break;
    case QAccessible::NameChanged:
        heard() << u"renamed "_s + name;
        break;
    case QAccessible::DescriptionChanged:
        // The description is read at event time too; when a bubble clears it is empty, which gives
        // "says <name>: " with nothing after the colon.
        heard() << u"says %1: %2"_s.arg(name, iface->text(QAccessible::Description));
        break;
    case QAccessible::Focus:
        heard() << u"focus "_s + name;
        break;
    default:
        break;
    }
}

// Roles that only hold or lay out other objects, or decorate: they need no name of their own.
bool isContainer(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Window:
    case QAccessible::Grouping:
    case QAccessible::Whitespace:
    case QAccessible::LayeredPane:
        return true;
    default:
        return false;
    }
}

// Whatever the user can click must say what it is.
bool isClickable(const QObject *object)
{
    const auto *widget = qobject_cast<const QWidget *>(object);
    // Matches by class name string. Any other widget counts as clickable only through its
    // pointing-hand cursor.
    return widget && (widget->inherits("Command") || widget->inherits("FaceButton") ||
                      widget->cursor().shape() == Qt::PointingHandCursor);
}

// Walks depth first and appends one entry per fault. path grows one "/Class:objectName" segment
// per level, or "/area" for a painted child that has no object.
void collectUnnamed(QAccessibleInterface *iface, const QString &path, QStringList &faults)
{
    // Stops at an invalid or invisible interface without visiting its children, so hidden parts of
    // a window are not checked.
    if (!iface || !iface->isValid() || iface->state().invisible)
        return;
    const QAccessible::Role role = iface->role();
    const QString name = iface->text(QAccessible::Name);
    const QString here = path + u'/' +
                         (iface->object() ? QString::fromLatin1(iface->object()->metaObject()->className()) + u':' +
                                                iface->object()->objectName()
                                          : u"area"_s);
    // For example, an unnamed StaticText label is a fault, while an unnamed Pane passes unless its
    // widget shows a pointing-hand cursor.
    if (name.isEmpty() && (!isContainer(role) || isClickable(iface->object())))
        faults << u"%1 (role %2)"_s.arg(here).arg(int(role), 0, 16);
    if (isClickable(iface->object()) && isContainer(role))
        faults << u"%1 is clickable but reads as role %2"_s.arg(here).arg(int(role), 0, 16);
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), here, faults);
}

// Looks only at direct children and returns the first exact name match, or null if none matches.
QAccessibleInterface *childNamed(QAccessibleInterface *iface, const QString &name)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        if (QAccessibleInterface *child = iface->child(i); child && child->text(QAccessible::Name) == name)
            return child;
    }
    return nullptr;
}

// The object may be the top window itself, as with "ZvLogin"; otherwise findChild searches all
// descendants. An empty child returns the widget's own interface. Any miss returns null, which the
// callers' QVERIFY catches.
QAccessibleInterface *find(Client &c, const QString &window, const QString &object, const QString &child)
{
    QWidget *top = c.window(window);
    QWidget *widget = top->objectName() == object ? top : top->findChild<QWidget *>(object);
    QAccessibleInterface *iface = widget ? QAccessible::queryAccessibleInterface(widget) : nullptr;
    return iface && !child.isEmpty() ? childNamed(iface, child) : iface;
}

void sendKey(QWidget *target, QEvent::Type type, int key, bool autoRepeat = false)
{
    // Enter carries KeypadModifier, as the keypad key does. autoRepeat marks the repeats of a held
    // key.
    QKeyEvent event(type, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier, QString(), autoRepeat);
    // sendEvent delivers straight to target, whatever has focus, so the button still gets the
    // release after focus moves away.
    QApplication::sendEvent(target, &event);
}

} // namespace

class TstAccessibility : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Test mode points standard locations at test folders, so the settings file removed next
        // is not the user's.
        QStandardPaths::setTestModeEnabled(true);
        // The temporary SettingsStore only supplies the file name; removing the file makes the
        // client start from default settings.
        QFile::remove(SettingsStore().fileName());
        // A listener, as a screen reader would be: the widgets send it their events, which makes their
        // interfaces early, while the windows are being built. (Without a platform bridge, as off
        // screen, isActive() stays false.)
        QAccessible::installUpdateHandler(listen);
        QAccessible::setActive(true);
        // As with a screen reader attached: the widgets' own text events are sent only then.
        QPlatformAccessibility *platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        // Without a platform accessibility bridge the widgets would not send their text events, so
        // the run stops here.
        QVERIFY(platform);
        platform->setActive(true);
        QVERIFY(QAccessible::isActive());
        // One client serves every test function in declaration order, so each test sees the street
        // and focus as the previous ones left them.
        m_client = std::make_unique<Client>();
        QVERIFY(m_client->start());
    }
    void cleanupTestCase() { m_client.reset(); }

    void everyControlIsNamed_data();
    void everyControlIsNamed();
    void namesAndRoles_data();
    void namesAndRoles();
    // Uses the same four window rows.
    void hiddenHelpersStayHidden_data() { everyControlIsNamed_data(); }
    void hiddenHelpersStayHidden();
    void streetSaysWhereAndHowMany();
    void streetTellsWhoAndWhat_data();
    void streetTellsWhoAndWhat();
    void bubbleIsTheSpeakersText();
    void keyboardOnTheStreetIsHeard();
    void busDistrictsByKeyboard();
    void logLinesAreHeardAndTheCaretStays_data();
    void logLinesAreHeardAndTheCaretStays();
    void tabFollowsTheLoginForm();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void pressActionActsAsAClick_data();
    void pressActionActsAsAClick();

private:
    std::unique_ptr<Client> m_client;
};

void TstAccessibility::everyControlIsNamed_data()
{
    QTest::addColumn<QString>("window");
    // Each row is tagged and keyed by the name that Client::window maps.
    for (const char *window : {"login", "main", "options", "bus"})
        QTest::newRow(window) << QString::fromLatin1(window);
}

void TstAccessibility::everyControlIsNamed()
{
    QFETCH(QString, window);
    QWidget *top = m_client->window(window);
    // collectUnnamed skips invisible interfaces, so a hidden window would pass without being
    // checked.
    QVERIFY(top->isVisible());
    QStringList faults;
    collectUnnamed(QAccessible::queryAccessibleInterface(top), QString(), faults);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u"\n"_s)));
}

void TstAccessibility::hiddenHelpersStayHidden()
{
    // The frame's "MoveEnable" box, the login's off-window button and the frame's edge bands hold
    // or do things for the program; a screen reader would find an unnamed box saying "False".
    QFETCH(QString, window);
    QStringList exposed;
    // Held in a std::function so the lambda can call itself through the captured reference. Unlike
    // collectUnnamed, it descends into invisible interfaces too, so hidden helpers are caught.
    const std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *iface) {
        if (!iface || !iface->isValid())
            return;
        const QObject *object = iface->object();
        // text(0, -1) reads the whole text of the editable box.
        const QString text = iface->textInterface() ? iface->textInterface()->text(0, -1) : QString();
        // Flags a helper by object name or class, and also any editable text reading "False", even
        // one without an object.
        if ((object && (object->objectName() == u"MoveEnable" || object->objectName() == u"login_button" ||
                        object->inherits("EdgeSensor"))) ||
            (iface->role() == QAccessible::EditableText && text == u"False"))
            exposed << (object ? QString::fromLatin1(object->metaObject()->className()) + u':' + object->objectName()
                               : text);
        for (int i = 0; i < iface->childCount(); ++i)
            walk(iface->child(i));
    };
    QWidget *top = m_client->window(window);
    walk(QAccessible::queryAccessibleInterface(top));
    QVERIFY2(exposed.isEmpty(), qPrintable(exposed.join(u", "_s)));
    // The skinned windows keep the box for their frame.
    QCOMPARE(bool(top->findChild<QLineEdit *>(u"MoveEnable"_s)), window != u"main");
}

void TstAccessibility::namesAndRoles_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("child"); // an area inside the object, by name; empty: the object itself
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("state"); // "password", "read-only" or "" for an editable box or anything else

    // child, name and state default to "", which means the object itself, and an editable box or
    // any other control.
    const auto row = [](const char *tag, const char *window, const char *object, const QString &child,
                        const QString &name, QAccessible::Role role, const char *state = "") {
        QTest::newRow(tag) << QString::fromLatin1(window) << QString::fromLatin1(object) << child << name << int(role)
                           << QString::fromLatin1(state);
    };
    row("login window", "login", "ZvLogin", {}, u"벨코"_s, QAccessible::Window);
    row("id", "login", "user_id", {}, u"아이디"_s, QAccessible::EditableText);
    row("password", "login", "user_pw", {}, u"비밀번호"_s, QAccessible::EditableText, "password");
    row("login", "login", "view_login", {}, u"로그인"_s, QAccessible::PushButton);
    row("join", "login", "view_join", {}, u"회원가입"_s, QAccessible::PushButton);
    row("options", "login", "button_setting", {}, u"환경설정"_s, QAccessible::PushButton);
    row("minimise", "login", "minimise_button", {}, u"최소화"_s, QAccessible::PushButton);
    row("close", "login", "close_button", {}, u"닫기"_s, QAccessible::PushButton);
    row("board", "login", "zvh_go", {}, u"공지 게시판"_s, QAccessible::PushButton);
    row("notice", "login", "notice_browser", {}, u"공지사항"_s, QAccessible::Document);
    row("main window", "main", "ZvNavgtr", {}, u"Velko"_s, QAccessible::Window);
    row("main options", "main", "interface_button_0", {}, u"환경설정"_s, QAccessible::PushButton);
    row("home page", "main", "interface_button_1", {}, u"홈페이지"_s, QAccessible::PushButton);
    row("broadcast", "main", "interface_button_2", {}, u"방송 켜기"_s, QAccessible::PushButton);
    row("sale", "main", "interface_button_3", {}, u"판매"_s, QAccessible::PushButton);
    row("chat log", "main", "GameChat", {}, u"대화 기록"_s, QAccessible::EditableText, "read-only");
    row("chat input", "main", "ChatInput", {}, u"대화 입력"_s, QAccessible::EditableText);
    row("street", "main", "GameSpace", {}, u"거리"_s, QAccessible::Graphic);
    row("counter", "main", "Interface_Bn", {}, u"모은 별 #1"_s, QAccessible::StaticText);
    // The bus sign and the districts are painted areas, found by name among their widget's direct
    // children.
    row("bus sign", "main", "GameSpace", u"버스"_s, u"버스"_s, QAccessible::PushButton);
    row("sound box", "options", "Check1", {}, u"효과음 켜기"_s, QAccessible::CheckBox);
    row("clear log", "options", "clear_chat", {}, u"대화기록 삭제"_s, QAccessible::PushButton);
    row("options close", "options", "view_close", {}, u"닫기"_s, QAccessible::PushButton);
    row("bus map", "bus", "Picture1", {}, u"버스 지도"_s, QAccessible::Graphic);
    row("named district", "bus", "Picture1", u"햇살광장"_s, u"햇살광장"_s, QAccessible::PushButton);
    // A district with no name given in setDistrictNames reads as "<number>번 지역".
    row("district without a name", "bus", "Picture1", u"17번 지역"_s, u"17번 지역"_s, QAccessible::PushButton);
}

void TstAccessibility::namesAndRoles()
{
    QFETCH(QString, window);
    QFETCH(QString, object);
    QFETCH(QString, child);
    QFETCH(QString, name);
    QFETCH(int, role);
    QFETCH(QString, state);
    QAccessibleInterface *iface = find(*m_client, window, object, child);
    QVERIFY(iface);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(int(iface->role()), role);
    // Both flags are checked on every row, so a row with an empty state expects neither flag to be
    // set.
    QCOMPARE(bool(iface->state().passwordEdit), state == u"password");
    QCOMPARE(bool(iface->state().readOnly), state == u"read-only");
    // Every push button, widget or painted area, must offer the press action.
    if (role == QAccessible::PushButton) {
        QAccessibleActionInterface *actions = iface->actionInterface();
        QVERIFY(actions && actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // An area lies where it is painted, inside its widget.
        QVERIFY(iface->parent() && iface->parent()->rect().contains(iface->rect()));
    }
}

void TstAccessibility::streetSaysWhereAndHowMany()
{
    QAccessibleInterface *street = find(*m_client, u"main"_s, u"GameSpace"_s, {});
    QVERIFY(street);
    // The map name from start's block, then the head count: kim alone gives "1명".
    QCOMPARE(street->text(QAccessible::Description), u"항구 거리, 1명"_s);
    // The bus sign is there to be read and pressed only while it shows.
    m_client->navgtr.setBusSignVisible(false);
    QAccessibleInterface *bus = childNamed(street, u"버스"_s);
    QVERIFY(!bus || bus->state().invisible);
    m_client->navgtr.setBusSignVisible(true);
    bus = childNamed(street, u"버스"_s);
    QVERIFY(bus && !bus->state().invisible);
}

void TstAccessibility::streetTellsWhoAndWhat_data()
{
    QTest::addColumn<QString>("block"); // from the server, "|" between lines
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QStringList>("children"); // the street's painted children, in order, "name (role)"
    // The rows follow each other on one street, where kim (level 3) stands at 3000/4000.
    const QString kim = u"kim, 레벨 3, 왼쪽 멀리 (text)"_s;
    const QString lee = u"lee, 레벨 7, 오른쪽 가까이 (text)"_s;
    const QString rose = u"장미, 가운데 멀리 (button)"_s;
    // The position words follow x and y: kim at 3000/4000 is 왼쪽 멀리, and lee at 10500/6000 is 오른쪽
    // 가까이.
    QTest::newRow("someone comes") << u"|$Avatar|40|lee|7|10500|6000|1|a|b|c|d|e|0"_s
                                   << QStringList{u"came lee, 레벨 7, 오른쪽 가까이"_s} << QStringList{kim, lee};
    QTest::newRow("an item is dropped") << u"|$Item|5|9|장미|6300|3300"_s << QStringList{u"came 장미, 가운데 멀리"_s}
                                        << QStringList{kim, lee, rose};
    // A talk is heard as three log inserts, then as a description change on the speaker.
    QTest::newRow("a line is said") << u"|$Talk|255|kim|안녕하세요"_s
                                    << QStringList{u"log \u2029"_s, u"log kim : "_s, u"log 안녕하세요"_s,
                                                   u"says kim, 레벨 3, 왼쪽 멀리: 안녕하세요"_s}
                                    << QStringList{kim, lee, rose};
    // A move is told as a rename of the same child, not as a removal followed by a new one.
    QTest::newRow("someone moves") << u"|$Avatar|3|kim|3|11000|6000|1|a|b|c|d|e|0"_s
                                   << QStringList{u"renamed kim, 레벨 3, 오른쪽 가까이"_s}
                                   << QStringList{u"kim, 레벨 3, 오른쪽 가까이 (text)"_s, lee, rose};
    // $cAvatar and $cItem take a slot number, 40 for lee and 5 for the rose.
    QTest::newRow("someone goes, the item is picked up")
        << u"|$cAvatar|40|$cItem|5"_s << QStringList{u"went lee, 레벨 7, 오른쪽 가까이"_s, u"went 장미, 가운데 멀리"_s}
        << QStringList{u"kim, 레벨 3, 오른쪽 가까이 (text)"_s};
}

void TstAccessibility::streetTellsWhoAndWhat()
{
    QFETCH(QString, block);
    QFETCH(QStringList, events);
    QFETCH(QStringList, children);
    Client &c = *m_client;
    QAccessibleInterface *street = find(c, u"main"_s, u"GameSpace"_s, {});
    QVERIFY(street);
    // The people and items are the same objects for as long as they are there: told of, not rebuilt.
    const auto kimOf = [street] {
        for (int i = 0; i < street->childCount(); ++i) {
            if (street->child(i)->text(QAccessible::Name).startsWith(u"kim,"_s))
                return street->child(i);
        }
        // The cast gives both returns one type, so the lambda's return type can be deduced.
        return static_cast<QAccessibleInterface *>(nullptr);
    };
    QAccessibleInterface *kimBefore = kimOf();
    QVERIFY(kimBefore);
    // Cleared after kim is found, so only the events from this block are compared.
    heard().clear();
    QVERIFY(c.serve(block));
    QCOMPARE(heard(), events);

    QStringList read;
    // Only the last children.size() children are compared, so children before them, such as the
    // bus sign, are ignored. For example, with 3 expected out of 4 children, i runs from 1 to 3.
    const int first = street->childCount() - int(children.size());
    for (int i = first; i < street->childCount(); ++i) {
        QAccessibleInterface *child = street->child(i);
        QVERIFY(child && child->isValid());
        // indexOfChild must agree with child(i) in both directions.
        QCOMPARE(street->indexOfChild(child), i);
        const bool button = child->role() == QAccessible::PushButton;
        QVERIFY(button || child->role() == QAccessible::StaticText);
        read << u"%1 (%2)"_s.arg(child->text(QAccessible::Name), button ? u"button"_s : u"text"_s);
        // Items are reached by the keyboard and pressed; people are read.
        QCOMPARE(bool(child->state().focusable), button);
        QCOMPARE(child->actionInterface() &&
                     child->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()),
                 button);
        QVERIFY(street->rect().intersects(child->rect()));
    }
    QCOMPARE(read, children);
    // The same interface pointer before and after the block shows that kim was kept, not rebuilt.
    QCOMPARE(kimOf(), kimBefore);
}

void TstAccessibility::bubbleIsTheSpeakersText()
{
    Client &c = *m_client;
    QVERIFY(c.serve(u"|$Talk|255|kim|이 말은 두 줄로 나뉘어 보이는 꽤 긴 말입니다"_s));
    QAccessibleInterface *street = find(c, u"main"_s, u"GameSpace"_s, {});
    // After the previous test only kim is left among the painted people and items, so he is the
    // last child.
    QAccessibleInterface *kim = street->child(street->childCount() - 1);
    QCOMPARE(kim->text(QAccessible::Description), u"이 말은 두 줄로 나뉘어 보이는 꽤 긴 말입니다"_s);
    // Gone with the bubble.
    heard().clear();
    // Ticks are driven directly, as many as expiry needs, instead of waiting for the client's
    // timer.
    for (int i = 0; i < World::kChatHideTicksToExpire; ++i)
        c.world.chatHideTick();
    // qWaitFor lets the description clear on a later turn of the event loop.
    QVERIFY(QTest::qWaitFor([&] { return kim->text(QAccessible::Description).isEmpty(); }));
    // The bubble's end is heard as a description change to empty text.
    QCOMPARE(heard(), QStringList{u"says kim, 레벨 3, 오른쪽 가까이: "_s});
}

void TstAccessibility::keyboardOnTheStreetIsHeard()
{
    Client &c = *m_client;
    // Stone in slot 8, picture 9, at 1500/5700, which reads as 왼쪽 가까이.
    QVERIFY(c.serve(u"|$Item|8|9|돌|1500|5700"_s));
    c.navgtr.show();
    c.navgtr.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c.navgtr));
    StreetView *street = c.navgtr.gameSpace();
    street->setFocus(Qt::TabFocusReason);
    heard().clear();
    // kim is read but not focusable, so Tab lands on the stone, the only item left on the street.
    QTest::keyClick(street, Qt::Key_Tab);
    QCOMPARE(heard(), QStringList{u"focus 돌, 왼쪽 가까이"_s});
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(street);
    QAccessibleInterface *focus = iface->focusChild();
    QVERIFY(focus && focus->state().focused);
    QCOMPARE(focus->text(QAccessible::Name), u"돌, 왼쪽 가까이"_s);
    // The screen reader's press picks it up, as a click would.
    const qsizetype before = c.chat.received().size();
    focus->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    const QByteArray expected = CodePage::encode(Wire::hold(8, u"1500", u"5700"));
    QVERIFY(c.chat.waitForReceived(before + expected.size()));
    QCOMPARE(c.chat.received().mid(before), expected);
    // Removes the stone and hands focus back to the input, so later tests see the street and focus
    // as before.
    QVERIFY(c.serve(u"|$cItem|8"_s));
    c.navgtr.chatInput()->setFocus();
}

void TstAccessibility::busDistrictsByKeyboard()
{
    Client &c = *m_client;
    c.bus.show();
    c.bus.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c.bus));
    // The window opens on the first district; Tab goes on in the order a screen reader reads
    // them, the topmost first.
    const auto focusName = [] {
        return QAccessible::queryAccessibleInterface(QApplication::focusWidget())->text(QAccessible::Name);
    };
    // The first district is read before any Tab, giving three names for two presses.
    QStringList visited{focusName()};
    for (int i = 0; i < 2; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << focusName();
    }
    QCOMPARE(visited, (QStringList{u"18번 지역"_s, u"17번 지역"_s, u"13번 지역"_s}));
    const qsizetype before = c.chat.received().size();
    // Return on the focused district sends its number and closes the window.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    const QByteArray expected = CodePage::encode(Wire::busMap(13));
    QVERIFY(c.chat.waitForReceived(before + expected.size()));
    QCOMPARE(c.chat.received().mid(before), expected);
    QVERIFY(!c.bus.isVisible());
    // Shown again, because pressActionActsAsAClick presses a district in this window.
    c.bus.show();
}

void TstAccessibility::logLinesAreHeardAndTheCaretStays_data()
{
    QTest::addColumn<bool>("logFocused");
    QTest::newRow("typing") << false;
    QTest::newRow("reading back in the log") << true;
}

void TstAccessibility::logLinesAreHeardAndTheCaretStays()
{
    QFETCH(bool, logFocused);
    Client &c = *m_client;
    c.navgtr.show();
    c.navgtr.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&c.navgtr));
    ChatLog *log = c.navgtr.gameChat();
    // Two earlier lines give the log text that the caret can be placed inside.
    QVERIFY(c.serve(u"|$Talk|255|kim|첫 줄|$Talk|255|kim|둘째 줄"_s));
    if (logFocused) {
        log->setFocus(Qt::TabFocusReason);
        QTextCursor reading = log->textCursor();
        // Position 4 lies inside the earlier text, away from the end where new lines go.
        reading.setPosition(4);
        log->setTextCursor(reading);
    } else {
        c.navgtr.chatInput()->setFocus();
    }
    const int caret = log->textCursor().position();
    heard().clear();
    QVERIFY(c.serve(u"|$Talk|255|lee|새 줄"_s));
    QCOMPARE(heard(), (QStringList{u"log \u2029"_s, u"log lee : "_s, u"log 새 줄"_s}));
    QVERIFY(log->toPlainText().endsWith(u"lee : 새 줄"_s));
    // With the log focused, the reader's caret stays put; otherwise it follows the new line to the
    // end. characterCount() includes the final paragraph separator, hence the -1.
    QCOMPARE(log->textCursor().position(), logFocused ? caret : log->document()->characterCount() - 1);
    c.navgtr.chatInput()->setFocus();
}

void TstAccessibility::tabFollowsTheLoginForm()
{
    ZvLogin &login = m_client->login;
    login.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&login));
    login.userId()->setFocus();
    QStringList visited;
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, (QStringList{u"user_pw"_s, u"view_login"_s, u"view_join"_s, u"button_setting"_s}));
    // Backtab from button_setting returns to view_join.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget()->objectName(), u"view_join"_s);
}

void TstAccessibility::keysPressTheFocusedButton_data()
{
    QTest::addColumn<QString>(
        "keys"); // s: Space down, S: Space up, r: Space repeating, R: Return, E: Enter, f: focus lost
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("clicks");
    QTest::newRow("space") << u"sS"_s << true << 1;
    QTest::newRow("space held") << u"srrS"_s << true << 1;
    QTest::newRow("return") << u"R"_s << true << 1;
    QTest::newRow("keypad enter") << u"E"_s << true << 1;
    // Focus moves between press and release, so no click follows.
    QTest::newRow("space, the focus moves on") << u"sfS"_s << true << 0;
    QTest::newRow("disabled") << u"sSRE"_s << false << 0;
}

void TstAccessibility::keysPressTheFocusedButton()
{
    QFETCH(QString, keys);
    QFETCH(bool, enabled);
    QFETCH(int, clicks);
    // A host of the test's own, outside the shared client; it deletes both Commands when it goes
    // out of scope.
    QWidget host;
    auto *button = new Command(u"확인"_s, &host);
    auto *other = new Command(u"취소"_s, &host);
    // Moved so that the two buttons do not overlap.
    other->move(0, 40);
    button->setEnabled(enabled);
    host.show();
    host.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&host));
    button->setFocus(Qt::TabFocusReason);
    QSignalSpy clicked(button, &Command::clicked);
    QSignalSpy down(button, &Command::mouseDown);
    QSignalSpy up(button, &Command::mouseUp);
    for (const QChar key : keys) {
        switch (key.unicode()) {
        case u's':
            sendKey(button, QEvent::KeyPress, Qt::Key_Space);
            break;
        case u'r':
            sendKey(button, QEvent::KeyPress, Qt::Key_Space, true);
            break;
        case u'S':
            sendKey(button, QEvent::KeyRelease, Qt::Key_Space);
            break;
        case u'R':
            sendKey(button, QEvent::KeyPress, Qt::Key_Return);
            break;
        case u'E':
            sendKey(button, QEvent::KeyPress, Qt::Key_Enter);
            break;
        case u'f':
            other->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    QCOMPARE(clicked.count(), clicks);
    // A click from the keyboard is what a mouse's is: down, up, clicked.
    QCOMPARE(up.count(), clicks);
    // The button's look() ends at 1 in every row, whatever the keys did.
    QCOMPARE(button->look(), 1);

    // The screen reader's press is one click as well.
    clicked.clear();
    down.clear();
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(button);
    QCOMPARE(iface->role(), QAccessible::PushButton);
    QCOMPARE(bool(iface->state().disabled), !enabled);
    QCOMPARE(bool(iface->state().focusable), true);
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(clicked.count(), enabled ? 1 : 0);
    QCOMPARE(down.count(), enabled ? 1 : 0);
}

void TstAccessibility::pressActionActsAsAClick_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("child");
    QTest::addColumn<QString>("sent");
    // The sale button sends Wire::sale(); pressing the district named 햇살광장, which is district 0,
    // sends busMap(0).
    QTest::newRow("sale") << u"main"_s << u"interface_button_3"_s << QString() << Wire::sale();
    QTest::newRow("district") << u"bus"_s << u"Picture1"_s << u"햇살광장"_s << Wire::busMap(0);
}

void TstAccessibility::pressActionActsAsAClick()
{
    QFETCH(QString, window);
    QFETCH(QString, object);
    QFETCH(QString, child);
    QFETCH(QString, sent);
    QAccessibleInterface *iface = find(*m_client, window, object, child);
    QVERIFY(iface && iface->actionInterface());
    const qsizetype before = m_client->chat.received().size();
    iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    const QByteArray expected = CodePage::encode(sent);
    QVERIFY(m_client->chat.waitForReceived(before + expected.size()));
    // Waits briefly after the expected bytes arrive, so any extra bytes from the same press would
    // show in the comparison.
    QTest::qWait(50);
    QCOMPARE(m_client->chat.received().mid(before), expected);
}

// QTEST_MAIN creates the QApplication that the widgets need; the .moc include supplies the
// Q_OBJECT code for a class declared in this .cpp.
QTEST_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
