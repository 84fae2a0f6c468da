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
// window without a border or scroll bars. The page view, and with it the web engine, is made by the
// first load: starting the engine takes longer than everything else the login window needs.
class NoticeView : public QWidget
{
    Q_OBJECT
public:
    explicit NoticeView(QWidget *parent = nullptr);

    // What the web engine must be told before the application object exists: it paints in software,
    // as the street does, so no OpenGL context is made or shared and no driver is loaded. Keeps
    // whatever the environment already chose. Unless `verbose`, the engine keeps its log lines to itself.
    static void prepareEngine(bool verbose = false);

    void load(const QUrl &url);
    QUrl url() const { return m_url; }
    // Whether the page view exists yet.
    bool hasPage() const { return m_view != nullptr; }

    // Lets the page go for good, and with it the web engine's renderer process; nobody sees the
    // page once the street shows. Loads after this do nothing.
    void release();
    bool isReleased() const { return m_released; }

Q_SIGNALS:
    // A page finished loading (ok false when it failed) and the restyling was asked for.
    void loaded(bool ok);

private:
    void makePage();

    QWidget *m_view = nullptr;
    QUrl m_url;
    bool m_released = false;
};
