#include "noticeview.h"

#include <QVBoxLayout>

#ifdef VELKO_HAVE_WEBENGINE
#include <QWebEnginePage>
#include <QWebEngineView>
#else
#include "http.h"
#endif

namespace {

// Border off and no scroll bars, whatever the page brought with it.
const QString kRestyle =
    QStringLiteral("(function(){var b=document.body;if(!b)return;b.style.border='0';b.setAttribute('scroll','no');"
                   "b.style.overflow='hidden';document.documentElement.style.overflow='hidden';})();");

} // namespace

QVariant SealedBrowser::loadResource(int, const QUrl &)
{
    return QByteArray();
}

NoticeView::NoticeView(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
#ifdef VELKO_HAVE_WEBENGINE
    auto *view = new QWebEngineView(this);
    view->setContextMenuPolicy(Qt::NoContextMenu);
    connect(view, &QWebEngineView::loadFinished, this, [this, view](bool ok) {
        view->page()->runJavaScript(kRestyle);
        Q_EMIT loaded(ok);
    });
    m_view = view;
#else
    auto *view = new SealedBrowser(this);
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setOpenLinks(false);
    m_view = view;
#endif
    layout->addWidget(m_view);
}

void NoticeView::load(const QUrl &url)
{
    m_url = url;
#ifdef VELKO_HAVE_WEBENGINE
    static_cast<QWebEngineView *>(m_view)->load(url);
#else
    const auto page = Http().get(url.toString());
    static_cast<SealedBrowser *>(m_view)->setHtml(page.value_or(QString()));
    Q_EMIT loaded(page.has_value());
#endif
}
