#pragma once

#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

// A page view for pages of a server that loads nothing else: images, style sheets and other
// resources a page names are never fetched, above all no local file.
class SealedBrowser : public QTextBrowser
{
    Q_OBJECT
public:
    using QTextBrowser::QTextBrowser;

    // An empty answer rather than none, so the document does not go looking for the file itself.
    QVariant loadResource(int type, const QUrl &name) override;
};

// The embedded view of the site's notice page. After each load the page is restyled to sit in the
// window without a border or scroll bars.
class NoticeView : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeView(QWidget *parent = nullptr);

    void load(const QUrl &url);
    QUrl url() const { return m_url; }

Q_SIGNALS:
    // A page finished loading (ok false when it failed) and the restyling was asked for.
    void loaded(bool ok);

private:
    QWidget *m_view = nullptr;
    QUrl m_url;
};
