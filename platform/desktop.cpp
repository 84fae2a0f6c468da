#include "desktop.h"

#include "notifications.h"

#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QWidget>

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

} // namespace

void QtDesktop::messageBox(const QString &text, Icon icon)
{
    titledBox(text, m_caption, icon, false);
}

bool QtDesktop::titledBox(const QString &text, const QString &title, Icon icon, bool yesNo)
{
    if (programEnded())
        return false;
    QMessageBox box;
    box.setWindowTitle(title);
    // Texts come from servers: shown as they are, never as markup that could name a file.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box.setIcon(boxIcon(icon));
    const int answer = box.exec();
    return !yesNo || answer == QMessageBox::Yes;
}

std::optional<QString> QtDesktop::inputBox(const QString &prompt, const QString &initial)
{
    return titledInput(prompt, m_caption, initial);
}

std::optional<QString> QtDesktop::titledInput(const QString &prompt, const QString &title, const QString &initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, title, prompt, QLineEdit::Normal, initial, &ok);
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
