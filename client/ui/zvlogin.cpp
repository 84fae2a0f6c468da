#include "zvlogin.h"

#include "wire.h"
#include "zvtelecom.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ZvLogin::ZvLogin(ZvTelecom &telecom, QWidget *parent)
    : QWidget(parent), m_telecom(telecom), m_userId(new QLineEdit(this)), m_userPw(new QLineEdit(this)),
      m_loginButton(new QPushButton(QStringLiteral("로그인"), this))
{
    setWindowTitle(QStringLiteral("벨코"));
    m_userId->setObjectName(QStringLiteral("user_id"));
    m_userPw->setObjectName(QStringLiteral("user_pw"));
    m_userPw->setEchoMode(QLineEdit::Password);
    m_loginButton->setObjectName(QStringLiteral("login_button"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_userId);
    layout->addWidget(m_userPw);
    layout->addWidget(m_loginButton);
    connect(m_userId, &QLineEdit::returnPressed, m_userPw, qOverload<>(&QWidget::setFocus));
    connect(m_userPw, &QLineEdit::returnPressed, this, &ZvLogin::sendLogin);
    connect(m_loginButton, &QPushButton::clicked, this, &ZvLogin::sendLogin);
    // Nothing can be sent before the connection is up, so nothing is offered.
    setInputsEnabled(false);
}

void ZvLogin::setConnected()
{
    setInputsEnabled(true);
    show();
    m_userId->setFocus();
}

void ZvLogin::sendLogin()
{
    if (!m_loginButton->isEnabled())
        return;
    if (m_telecom.send(Wire::login(m_userId->text(), m_userPw->text())))
        setInputsEnabled(false);
}

void ZvLogin::setInputsEnabled(bool on)
{
    m_userId->setEnabled(on);
    m_userPw->setEnabled(on);
    m_loginButton->setEnabled(on);
}

void ZvLogin::closeEvent(QCloseEvent *event)
{
    event->accept();
    m_telecom.closeAndEnd();
}
