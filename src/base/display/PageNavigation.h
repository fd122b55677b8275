#pragma once
// The rules by which every paged view answers its pager: which page a click
// leads to, or which notice it shows instead. No widgets, so the rules are
// tested once as a table and every view follows them alike.
#include <QString>

namespace varnel::paging {

struct Move {
    enum Kind {
        Reload,  // show `page`
        Notice,  // show `notice`, stay on the page
        Refused, // the page text is not a whole number: log `error`, show
                 // `notice` when there is one (a jump entry), stay
        Ignored, // an action the rules do not know
    };
    Kind kind = Ignored;
    int page = 0;
    QString notice;
    QString error;
};

// `action` is "home", "pre", "next", "final" or "confirm"; `pageText` the
// page text the pager sent (the current page, or the jump entry as typed);
// `total` the pager's page count (0 when there is nothing to show).
Move navigate(const QString& action, const QString& pageText, int total);

} // namespace varnel::paging
