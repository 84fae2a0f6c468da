#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;
class ZvTelecom;

// The first window: id, password and the login button. Its inputs open once the connection is up.
class ZvLogin : public QWidget
{
    Q_OBJECT
public:
    explicit ZvLogin(ZvTelecom &telecom, QWidget *parent = nullptr);

    QLineEdit *userId() const { return m_userId; }
    QLineEdit *userPw() const { return m_userPw; }
    QPushButton *loginButton() const { return m_loginButton; }

    // The connection is up: the inputs accept the user's login.
    void setConnected();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void sendLogin();
    void setInputsEnabled(bool on);

    ZvTelecom &m_telecom;
    QLineEdit *m_userId;
    QLineEdit *m_userPw;
    QPushButton *m_loginButton;
};
