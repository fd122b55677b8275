#include "display/PageNavigation.h"

#include <QRegularExpression>
#include <limits>

namespace varnel::paging {

namespace {

Move reload(int page)
{
    Move m;
    m.kind = Move::Reload;
    m.page = page;
    return m;
}

Move notice(const char* text)
{
    Move m;
    m.kind = Move::Notice;
    m.notice = QString::fromUtf8(text);
    return m;
}

} // namespace

Move navigate(const QString& action, const QString& pageText, int total)
{
    static const QRegularExpression whole(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    if (!whole.match(pageText).hasMatch()) {
        Move m;
        m.kind = Move::Refused;
        m.error = QStringLiteral("page text '%1' is not a whole number").arg(pageText);
        // What the operator typed into the jump entry: told, like the other notices.
        if (action == QLatin1String("confirm"))
            m.notice = QStringLiteral("请输入页码");
        return m;
    }
    // A whole number too long for an int is still a page that does not exist.
    bool fits = false;
    int n = pageText.trimmed().toInt(&fits);
    if (!fits)
        n = pageText.trimmed().startsWith(QLatin1Char('-')) ? std::numeric_limits<int>::min()
                                                            : std::numeric_limits<int>::max();
    if (action == QLatin1String("home"))
        return reload(1);
    if (action == QLatin1String("pre"))
        // Page 0 is where "尾页" leads when there is nothing to show; there is no page before it.
        return n <= 1 ? notice("已经是第一页了") : reload(n - 1);
    if (action == QLatin1String("next"))
        return (n == total || total == 0) ? notice("已经是最后一页了") : reload(n + 1);
    if (action == QLatin1String("final"))
        return reload(total);
    if (action == QLatin1String("confirm"))
        return (n > total || n < 1) ? notice("跳转页码超出范围") : reload(n);
    return Move();
}

} // namespace varnel::paging
