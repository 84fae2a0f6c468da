/*
 * Builds each page of the local web site as one complete HTML string. page wraps a title, a style
 * sheet and a body into a UTF-8 document. sitePage adds the shared green header and heading, and
 * every page here except the small notice goes through it. Text passed in by callers (titles,
 * names, URLs) is HTML-escaped before it goes in, and bodies and styles are inserted as they are.
 */
#include "pages.h"

using namespace Qt::Literals::StringLiterals;

namespace Pages {

namespace {

// Only the title is escaped here, so style and body must already be valid HTML, because they are
// pasted in verbatim.
QString page(const QString &title, const QString &style, const QString &body)
{
    return u"<!DOCTYPE html>\n<html lang=\"ko\"><head><meta charset=\"utf-8\"><title>"_s + title.toHtmlEscaped() +
           u"</title><style>"_s + style + u"</style></head><body>"_s + body + u"</body></html>\n"_s;
}

const QString kSiteStyle = u"body{font-family:sans-serif;background:#f4f1e8;color:#333;margin:0}"
                           "header{background:#2f5d3a;color:#fff;padding:12px 20px;font-size:20px}"
                           "main{padding:16px 20px;max-width:640px}li{margin:6px 0}a{color:#2f5d3a}"_s;

QString sitePage(const QString &title, const QString &body)
{
    return page(title, kSiteStyle,
                u"<header>젤바네</header><main><h2>"_s + title.toHtmlEscaped() + u"</h2>"_s + body + u"</main>"_s);
}

} // namespace

QString notice()
{
    return page(u"젤바네 소식"_s,
                u"body{margin:0;padding:3px 5px;font:11px/1.45 sans-serif;color:#35513b;background:#fbf8ef;"
                "overflow:hidden}b{color:#c0612b}p{margin:0}"_s,
                u"<p><b>젤바네 소식</b></p>"
                "<p>· 햇살광장 분수대가 다시 물을 뿜어요.</p>"
                "<p>· 섬 나들이는 버스를 타고 떠나요.</p>"
                "<p>· 길에서 주운 물건은 판매 단추로!</p>"
                "<p>· 처음이라면 demo / demo1234</p>"_s);
}

QString board(const QString &table)
{
    // Only the exact table name zv_notice gets the notice heading. Any other value, the empty one
    // included, shows the board heading, and the list below is the same either way.
    const QString heading = table == u"zv_notice" ? u"공지사항"_s : u"게시판"_s;
    return sitePage(heading, u"<ul>"
                             "<li>[안내] 젤바네 동네 지도가 새로 그려졌어요.</li>"
                             "<li>[행사] 주말에는 별빛항구에서 불꽃놀이가 열려요.</li>"
                             "<li>[안내] 섬에서는 나가기 단추를 누르면 항구로 돌아와요.</li>"
                             "<li>[부탁] 서로 고운 말을 써 주세요.</li>"
                             "</ul>"_s);
}

QString registration()
{
    return sitePage(u"회원가입"_s, u"<p>이 동네는 연습용으로 열려 있어요. 새 가입은 받지 않고, 아래 계정으로 "
                                   "들어오실 수 있어요.</p><ul><li>demo / demo1234</li><li>guest / guest1234</li>"
                                   "<li>haneul / haneul1234</li></ul>"_s);
}

QString home(const QString &siteUrl)
{
    return sitePage(u"젤바네에 어서 오세요"_s,
                    u"<p>그림 속 도시 젤바네의 홈페이지예요.</p><ul><li><a href=\""_s + siteUrl.toHtmlEscaped() +
                        u"bbs/board.php?bo_table=zv_notice\">공지사항</a></li><li><a href=\""_s +
                        siteUrl.toHtmlEscaped() + u"zelvane/register.php\">회원가입</a></li></ul>"_s);
}

QString loggedIn(const QString &name, const QString &targetUrl)
{
    // Escaping the name and the target keeps a name or URL that contains < or " from changing the
    // page's markup.
    return sitePage(u"로그인되었습니다"_s,
                    u"<p><b>"_s + name.toHtmlEscaped() +
                        u"</b>님, 반가워요! 벨코에서 오신 그대로 로그인되었어요.</p><p><a href=\""_s +
                        targetUrl.toHtmlEscaped() + u"\">계속하기</a></p>"_s);
}

QString loginRefused()
{
    return sitePage(u"로그인할 수 없어요"_s,
                    u"<p>로그인 코드가 올바르지 않거나 이미 쓰였어요. 벨코에서 다시 눌러 주세요.</p>"_s);
}

QString notFound()
{
    return sitePage(u"페이지를 찾을 수 없어요"_s, u"<p>주소를 다시 확인해 주세요.</p>"_s);
}

} // namespace Pages
