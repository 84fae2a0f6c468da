#include "desktop.h"

#include <QApplication>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMessageBox>
#include <QProcess>
#include <QWidget>

QtDesktop::QtDesktop(QString caption) : m_caption(std::move(caption)) {}

void QtDesktop::messageBox(const QString &text, Icon icon)
{
    if (programEnded())
        return;
    QMessageBox box;
    box.setWindowTitle(m_caption);
    // Texts come from servers: shown as they are, never as markup that could name a file.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Critical:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    box.exec();
}

std::optional<QString> QtDesktop::inputBox(const QString &prompt, const QString &initial)
{
    bool ok = false;
    const QString text = QInputDialog::getText(nullptr, m_caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

void QtDesktop::endProgram(int code)
{
    markEnded();
    // Leaves every event loop, nested ones included; no closing handler of a window runs.
    QCoreApplication::exit(code);
}

bool QtDesktop::startProcess(const QString &program, const QStringList &arguments)
{
    return QProcess::startDetached(program, arguments);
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
