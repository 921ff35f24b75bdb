#include "core/HtmlPage.h"

#include <QString>
#include <QStringEncoder>
#include <initializer_list>

namespace core {

std::string htmlHead(int n, std::string_view background, std::string_view text)
{
    // Code page 932, the encoding of the systems the page is meant for.
    QStringEncoder toAnsi("Shift_JIS");
    const QByteArray title = toAnsi(QStringLiteral("%1×%1の魔法陣").arg(n));

    std::string head;
    const auto line = [&head](std::initializer_list<std::string_view> parts) {
        for (const auto part : parts)
            head += part;
        head += "\r\n";
    };
    line({"<html>"});
    line({"<head>"});
    line({});
    line({"<meta name=\"GENERATOR\" content=\"Kelvane\">"});
    line({"<title>", std::string_view(title.constData(), static_cast<std::size_t>(title.size())), "</title>"});
    line({"</head>"});
    line({});
    line({"<body>"});
    line({});
    line({"<body bgcolor=\"", background, "\" text=\"", text, "\">"});
    line({"<div align=\"center\"><center>"});
    line({"<table border=\"2\">"});
    return head;
}

std::string_view htmlTail()
{
    return "</table>\r\n</center>\r\n</div>\r\n</body>\r\n</html>\r\n";
}

}  // namespace core
