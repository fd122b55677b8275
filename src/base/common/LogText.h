#pragma once
// Text from outside (URIs, version frames, cloud replies) may hold line breaks
// and other control characters. In a log they would split one event over
// several lines or hide part of it, so they are written as escapes instead.
#include <QString>

namespace varnel {

// Line feed, carriage return and tab written as \n, \r and \t, any other
// control character (C0, DEL, C1) as \xhh, and the Unicode line and
// paragraph separators as \u2028 / \u2029.
// Everything else, backslashes included, is left as it is.
QString escapeControls(const QString& text);

// The user name and password of every URL in `text` ("https://user:pw@host")
// written as "***" ("https://***@host"), so that no log line keeps a
// credential. Everything from the "//" to the last "@" before the next "/"
// or blank counts as such: a password with an unescaped "@" or "?" is hidden
// whole.
QString redactUrlCredentials(const QString& text);

} // namespace varnel
