#include "desktop.h"

#include "notifications.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

QtDesktop::QtDesktop(QString caption) : m_caption(std::move(caption)) {}

QtDesktop::~QtDesktop() = default;

namespace {

QMessageBox::Icon boxIcon(Desktop::Icon icon)
{
    switch (icon) {
    case Desktop::Icon::Information:
        return QMessageBox::Information;
    case Desktop::Icon::Exclamation:
        return QMessageBox::Warning;
    case Desktop::Icon::Critical:
        return QMessageBox::Critical;
    case Desktop::Icon::Question:
        return QMessageBox::Question;
    case Desktop::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The window a box speaks for: the active one, or else the program's main window on screen (one
// that belongs to no other). A box of its own would be one more look-alike entry in the task bar.
QWidget *ownerWindow()
{
    if (QWidget *active = QApplication::activeWindow())
        return active;
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto main = std::find_if(windows.cbegin(), windows.cend(), [](const QWidget *window) {
        return window->isVisible() && !qobject_cast<const QDialog *>(window) && window->windowType() != Qt::Dialog &&
               !(window->windowHandle() && window->windowHandle()->transientParent());
    });
    return main == windows.cend() ? nullptr : *main;
}

} // namespace

QPoint placeOnScreen(QSize frame, const QRect &available)
{
    QRect placed(QPoint(), frame);
    placed.moveCenter(available.center());
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    return placed.topLeft();
}

void placeOnScreen(QWidget &window)
{
    const QScreen *screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window's position is its frame's; before the window manager has framed it the frame is
    // the window itself.
    window.move(placeOnScreen(window.frameGeometry().size(), screen->availableGeometry()));
}

void sayWhyItEnds(const QString &why)
{
    qCritical().noquote() << why;
}

void QtDesktop::messageBox(const QString &text, Icon icon)
{
    titledBox(text, m_caption, icon, false);
}

bool QtDesktop::titledBox(const QString &text, const QString &title, Icon icon, bool yesNo)
{
    if (programEnded())
        return false;
    // The box belongs to its window, which may go while it is open (and takes the box with it).
    const QPointer<QMessageBox> box = new QMessageBox(ownerWindow());
    box->setWindowTitle(title);
    // Texts come from servers: shown as they are, never as markup that could name a file.
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box->setIcon(boxIcon(icon));
    const int answer = box->exec();
    delete box.data();
    return !yesNo || answer == QMessageBox::Yes;
}

std::optional<QString> QtDesktop::inputBox(const QString &prompt, const QString &initial)
{
    return titledInput(prompt, m_caption, initial);
}

std::optional<QString> QtDesktop::titledInput(const QString &prompt, const QString &title, const QString &initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(ownerWindow(), title, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void QtDesktop::endProgram(int code)
{
    markEnded(code);
    // Leaves every event loop, nested ones included; no closing handler of a window runs.
    QCoreApplication::exit(code);
}

bool QtDesktop::startProcess(const QString &program, const QStringList &arguments,
                             const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!environment.isEmpty()) {
        QProcessEnvironment merged = QProcessEnvironment::systemEnvironment();
        merged.insert(environment);
        process.setProcessEnvironment(merged);
    }
    return process.startDetached();
}

bool QtDesktop::openBrowser(const QUrl &url)
{
    // A browser named in the environment wins over the desktop's default.
    const QString browser = qEnvironmentVariable("BROWSER");
    QStringList command = QProcess::splitCommand(browser);
    if (!command.isEmpty()) {
        const QString program = command.takeFirst();
        return QProcess::startDetached(program, command << url.toString(QUrl::FullyEncoded));
    }
    return QDesktopServices::openUrl(url);
}

void QtDesktop::flashWindow(QWidget *window)
{
    if (window)
        QApplication::alert(window, 1000);
}

bool QtDesktop::isProgramActive() const
{
    return QApplication::activeWindow() != nullptr;
}

void QtDesktop::notify(const QString &title, const QString &body, std::function<void()> activated)
{
    if (!m_notifications) {
        m_notifications = std::make_unique<DesktopNotifications>();
        QObject::connect(m_notifications.get(), &DesktopNotifications::activated, [this] {
            if (m_activated)
                m_activated();
        });
    }
    m_activated = std::move(activated);
    m_notifications->show(title, body);
}
