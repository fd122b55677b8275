// The navigation rules every paged view follows, as one table.
#include <gtest/gtest.h>

#include "display/PageNavigation.h"

using varnel::paging::Move;
using varnel::paging::navigate;

namespace {

struct Case {
    const char* name;
    const char* action;
    const char* pageText;
    int total;
    Move::Kind kind;
    int page;           // for Reload
    const char* notice; // for Notice, and Refused
};

const Case kCases[] = {
    {"home from a later page", "home", "3", 5, Move::Reload, 1, ""},
    {"home on page 1 still reloads", "home", "1", 5, Move::Reload, 1, ""},
    {"pre on page 1", "pre", "1", 5, Move::Notice, 0, "已经是第一页了"},
    {"pre from page 3", "pre", "3", 5, Move::Reload, 2, ""},
    {"pre after final with nothing to show", "pre", "0", 0, Move::Notice, 0, "已经是第一页了"},
    {"next from page 1", "next", "1", 3, Move::Reload, 2, ""},
    {"next on the last page", "next", "3", 3, Move::Notice, 0, "已经是最后一页了"},
    {"next with nothing to show", "next", "1", 0, Move::Notice, 0, "已经是最后一页了"},
    {"final", "final", "1", 3, Move::Reload, 3, ""},
    {"final with nothing to show", "final", "1", 0, Move::Reload, 0, ""},
    {"jump to the last page", "confirm", "3", 3, Move::Reload, 3, ""},
    {"jump inside", "confirm", "2", 3, Move::Reload, 2, ""},
    {"jump past the end", "confirm", "4", 3, Move::Notice, 0, "跳转页码超出范围"},
    {"jump to 0", "confirm", "0", 3, Move::Notice, 0, "跳转页码超出范围"},
    {"jump to -1", "confirm", "-1", 3, Move::Notice, 0, "跳转页码超出范围"},
    {"jump with nothing to show", "confirm", "1", 0, Move::Notice, 0, "跳转页码超出范围"},
    {"jump with spaces around", "confirm", " 2 ", 3, Move::Reload, 2, ""},
    {"jump past any int", "confirm", "99999999999", 3, Move::Notice, 0, "跳转页码超出范围"},
    {"jump below any int", "confirm", "-99999999999", 3, Move::Notice, 0, "跳转页码超出范围"},
    {"jump of letters", "confirm", "abc", 3, Move::Refused, 0, "请输入页码"},
    {"letters on the current page", "next", "x", 3, Move::Refused, 0, ""},
    {"empty jump entry", "confirm", "", 3, Move::Refused, 0, "请输入页码"},
    {"jump of a fraction", "confirm", "1.5", 3, Move::Refused, 0, "请输入页码"},
    {"export is not a move", "export", "1", 3, Move::Ignored, 0, ""},
};

TEST(PageNavigation, FollowsTheRulesForEveryAction)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Move m = navigate(QString::fromUtf8(c.action), QString::fromUtf8(c.pageText), c.total);
        EXPECT_EQ(m.kind, c.kind);
        if (c.kind == Move::Reload) {
            EXPECT_EQ(m.page, c.page);
        }
        if (c.kind == Move::Notice) {
            EXPECT_EQ(m.notice.toStdString(), c.notice);
        }
        if (c.kind == Move::Refused) {
            EXPECT_FALSE(m.error.isEmpty());
            EXPECT_EQ(m.notice.toStdString(), c.notice);
        }
    }
}

} // namespace
