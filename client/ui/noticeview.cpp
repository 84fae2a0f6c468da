#include "noticeview.h"

#include "accessibility.h"
#include "http.h"

#include <QCoreApplication>
#include <QVBoxLayout>

#include <unistd.h>

#ifdef VELKO_HAVE_WEBENGINE
#include <QQuickWindow>
#include <QWebEnginePage>
#include <QWebEngineView>
#endif

namespace {

// Border off and no scroll bars, whatever the page brought with it.
const QString kRestyle =
    QStringLiteral("(function(){var b=document.body;if(!b)return;b.style.border='0';b.setAttribute('scroll','no');"
                   "b.style.overflow='hidden';document.documentElement.style.overflow='hidden';})();");

#ifdef VELKO_HAVE_WEBENGINE
// The web engine's sandbox does not run as root, and the engine ends the program rather than run
// without it unless told to. There the page is shown as plain rich text, as in a build without
// the engine, rather than a server's page rendered unconfined with root's rights.
bool g_useEngine = true;
#endif

} // namespace

QVariant SealedBrowser::loadResource(int, const QUrl &)
{
    return QByteArray();
}

NoticeView::NoticeView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // A page to read, under the name its owner gives it, before and after the page view exists.
    Accessibility::describe(this, {.role = QAccessible::Document});
}

void NoticeView::prepareEngine(bool verbose)
{
#ifdef VELKO_HAVE_WEBENGINE
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        g_useEngine = false;
        qInfo("running as root: the notice page is shown as plain text, without the web engine");
        return;
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts, false);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // X11's OpenGL binding (Wayland loads one only when asked) and the engine's own compositor.
    // Whatever the environment already chose stays.
    const auto setUnlessSet = [](const char *name, const QByteArray &value) {
        if (!qEnvironmentVariableIsSet(name))
            qputenv(name, value);
    };
    setUnlessSet("QT_XCB_GL_INTEGRATION", "none");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const auto add = [&flags](const QByteArray &flag) {
        if (!flags.contains(flag.split('=').constFirst()))
            flags += (flags.isEmpty() ? "" : " ") + flag;
    };
    add("--disable-gpu");
    // The engine logs to the terminal by itself; on a quiet run only what ends it.
    if (!verbose)
        add("--log-level=3");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
#endif
}

void NoticeView::makePage()
{
#ifdef VELKO_HAVE_WEBENGINE
    if (g_useEngine) {
        auto *view = new QWebEngineView(this);
        view->setContextMenuPolicy(Qt::NoContextMenu);
        connect(view, &QWebEngineView::loadFinished, this, [this, view](bool ok) {
            view->page()->runJavaScript(kRestyle);
            Q_EMIT loaded(ok);
        });
        m_view = view;
    }
#endif
    if (!m_view) {
        auto *view = new SealedBrowser(this);
        view->setFrameShape(QFrame::NoFrame);
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setOpenLinks(false);
        m_view = view;
    }
    m_view->setAccessibleName(accessibleName());
    layout()->addWidget(m_view);
    m_view->show();
}

void NoticeView::load(const QUrl &url)
{
    if (m_released)
        return;
    if (!m_view)
        makePage();
    m_url = url;
#ifdef VELKO_HAVE_WEBENGINE
    if (auto *view = qobject_cast<QWebEngineView *>(m_view)) {
        view->load(url);
        return;
    }
#endif
    const auto page = Http().get(url.toString());
    static_cast<SealedBrowser *>(m_view)->setHtml(page.value_or(QString()));
    Q_EMIT loaded(page.has_value());
}

void NoticeView::release()
{
    m_released = true;
    if (!m_view)
        return;
    // Later, not now: a load may be reporting through the view further up the stack. The page's
    // profile is the default one, which keeps its cache and cookies in memory only.
    m_view->hide();
    m_view->deleteLater();
    m_view = nullptr;
}
