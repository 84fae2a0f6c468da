#pragma once

#include <QString>

// The web site's pages, in Korean, as UTF-8 HTML that declares its character set.
namespace Pages {

// Shown in the login window's small notice view (about 195 x 105 pixels): no margins, small type.
QString notice();
QString board(const QString &table);
QString registration();
QString home(const QString &siteUrl);
QString loggedIn(const QString &name, const QString &targetUrl);
QString loginRefused();
QString notFound();

} // namespace Pages
