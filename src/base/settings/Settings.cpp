#include "settings/Settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <atomic>
#include <vector>

#include "settings/AtomicFileWriter.h"
#include "settings/SettingsLock.h"

namespace varnel {

namespace {

// One line of a section body: a key line, or a line kept only for its text
// (blank line or whole-line comment).
struct Entry {
    bool isKey = false;
    QString key;
    SettingValue value;
    QString comment; // trailing "# ..." of a key line, or the whole kept line
    QString gap;     // blanks between value and trailing comment
};

struct Section {
    QString name;
    QString headerComment;
    QString headerGap;
    std::vector<Entry> entries;

    Entry* find(const QString& key)
    {
        for (Entry& e : entries)
            if (e.isKey && e.key == key)
                return &e;
        return nullptr;
    }
    const Entry* find(const QString& key) const { return const_cast<Section*>(this)->find(key); }
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// Splits "rest" into the part before a '#' outside quotes and the comment.
// Only a value that begins with a quote has quotes; bare values never hold '#'.
void splitComment(const QString& rest, QString* body, QString* gap, QString* comment)
{
    int hash = rest.indexOf(QLatin1Char('#'));
    if (hash < 0) {
        *body = rest;
        gap->clear();
        comment->clear();
        return;
    }
    QString before = rest.left(hash);
    int end = before.size();
    while (end > 0 && isBlank(before.at(end - 1)))
        --end;
    *body = before.left(end);
    *gap = before.mid(end);
    *comment = rest.mid(hash);
}

[[noreturn]] void parseFail(const QString& path, int lineNo, const QString& why)
{
    throw SettingsError(QStringLiteral("settings file %1 line %2: %3")
                            .arg(path.isEmpty() ? QStringLiteral("(text)") : path)
                            .arg(lineNo)
                            .arg(why));
}

const QString kTripleSingle = QStringLiteral("'''");
const QString kTripleDouble = QStringLiteral("\"\"\"");

// The closing triple quote: the first `quote` at or after `from` that only
// blanks or a comment follow, as the format's reference reader takes it.
int closingTriple(const QString& s, const QString& quote, int from, QString* gap, QString* comment)
{
    for (int at = s.indexOf(quote, from); at >= 0; at = s.indexOf(quote, at + 1)) {
        const QString after = s.mid(at + quote.size());
        int i = 0;
        while (i < after.size() && isBlank(after.at(i)))
            ++i;
        if (i == after.size() || after.at(i) == QLatin1Char('#')) {
            *gap = after.left(i);
            *comment = after.mid(i);
            return at;
        }
    }
    return -1;
}

// A value that begins with a triple quote; may run over the following lines,
// which are taken verbatim up to the one that holds the closing quote.
SettingValue parseTriple(const QString& s, const QStringList& lines, int* index, const QString& path, QString* gap,
                         QString* comment)
{
    const QString quote = s.left(3);
    SettingValue v;
    const int close = closingTriple(s, quote, 3, gap, comment);
    if (close >= 0) {
        v.text = s.mid(3, close - 3);
        return v;
    }
    if (s.indexOf(quote, 3) >= 0)
        parseFail(path, *index + 1, QStringLiteral("text after the closing triple quote"));
    const int first = *index;
    QString text = s.mid(3);
    while (++*index < lines.size()) {
        QString line = lines.at(*index);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!line.contains(quote)) {
            text += QLatin1Char('\n') + line;
            continue;
        }
        const int end = closingTriple(line, quote, 0, gap, comment);
        if (end < 0)
            parseFail(path, *index + 1, QStringLiteral("text after the closing triple quote"));
        v.text = text + QLatin1Char('\n') + line.left(end);
        return v;
    }
    parseFail(path, first + 1, QStringLiteral("unterminated triple-quoted value"));
}

// `*index` is the key line; a value over several lines leaves it at the last.
SettingValue parseValue(const QString& raw, const QStringList& lines, int* index, const QString& path, QString* gap,
                        QString* comment)
{
    const int lineNo = *index + 1;
    SettingValue v;
    QString s = raw;
    int start = 0;
    while (start < s.size() && isBlank(s.at(start)))
        ++start;
    s = s.mid(start);

    if (s.startsWith(kTripleSingle) || s.startsWith(kTripleDouble))
        return parseTriple(s, lines, index, path, gap, comment);

    if (!s.isEmpty() && (s.at(0) == QLatin1Char('"') || s.at(0) == QLatin1Char('\''))) {
        const QChar q = s.at(0);
        const int close = s.indexOf(q, 1);
        if (close < 0)
            parseFail(path, lineNo, QStringLiteral("unterminated quoted value"));
        v.text = s.mid(1, close - 1);
        const QString after = s.mid(close + 1);
        QString body;
        splitComment(after, &body, gap, comment);
        if (!body.trimmed().isEmpty())
            parseFail(path, lineNo, QStringLiteral("text after the closing quote"));
        // The gap is everything between the closing quote and the comment.
        *gap = after.left(after.size() - comment->size());
        return v;
    }

    QString body;
    splitComment(s, &body, gap, comment);
    body = body.trimmed();
    if (body.contains(QLatin1Char(','))) {
        v.isList = true;
        QStringList parts = body.split(QLatin1Char(','));
        for (QString& p : parts)
            p = p.trimmed();
        // "item," is a one-item list: a trailing comma adds no item.
        if (parts.size() > 1 && parts.last().isEmpty())
            parts.removeLast();
        v.items = parts;
    } else {
        v.text = body;
    }
    return v;
}

bool needsQuotes(const QString& t)
{
    if (t.isEmpty() || t.contains(QLatin1Char(',')) || t.contains(QLatin1Char('#')))
        return true;
    // A bare value is trimmed when read, so white space at an edge needs quotes.
    auto edge = [](QChar c) { return c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\''); };
    return edge(t.front()) || edge(t.back());
}

// Triple quotes, where the format's reference writer uses them: a text with a
// line break, and a text in quotes that holds both quote characters.
bool needsTriple(const QString& t)
{
    const bool bothQuotes = t.contains(QLatin1Char('"')) && t.contains(QLatin1Char('\''));
    return t.contains(QLatin1Char('\n')) || (needsQuotes(t) && bothQuotes);
}

// The triple quote that the text does not hold; empty when it holds both.
QString tripleFor(const QString& t)
{
    if (!t.contains(kTripleSingle))
        return kTripleSingle;
    if (!t.contains(kTripleDouble))
        return kTripleDouble;
    return QString();
}

QString formatText(const QString& t)
{
    if (needsTriple(t)) {
        const QString q = tripleFor(t);
        return q + t + q;
    }
    if (!needsQuotes(t))
        return t;
    if (t.contains(QLatin1Char('"')))
        return QLatin1Char('\'') + t + QLatin1Char('\'');
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString formatValue(const SettingValue& v)
{
    if (!v.isList)
        return formatText(v.text);
    if (v.items.isEmpty())
        return QStringLiteral("\"\"");
    if (v.items.size() == 1)
        return v.items.front() + QLatin1Char(',');
    return v.items.join(QStringLiteral(", "));
}

bool hasLineBreak(const QString& t)
{
    return t.contains(QLatin1Char('\n')) || t.contains(QLatin1Char('\r'));
}

// A text must read back as itself once written.
void checkText(const QString& section, const QString& key, const QString& t)
{
    if (needsTriple(t) && tripleFor(t).isEmpty())
        throw SettingsError(QStringLiteral("settings value %1 %2: needs triple quotes but holds both ''' and \"\"\"")
                                .arg(section, key));
    // Readers drop a carriage return at the end of a line.
    if (t.contains(QStringLiteral("\r\n")))
        throw SettingsError(
            QStringLiteral("settings value %1 %2: a carriage return before a line break cannot be stored")
                .arg(section, key));
}

void checkListItem(const QString& section, const QString& key, const QString& item)
{
    if (item.isEmpty() || hasLineBreak(item) || item.contains(QLatin1Char(',')) || item.contains(QLatin1Char('#')) ||
        item.trimmed() != item || item.startsWith(QLatin1Char('"')) || item.startsWith(QLatin1Char('\'')))
        throw SettingsError(
            QStringLiteral("settings list %1 %2: item \"%3\" cannot be stored in a list").arg(section, key, item));
}

void checkKey(const QString& key)
{
    if (key.isEmpty() || key.trimmed() != key || key.contains(QLatin1Char('=')) || key.contains(QLatin1Char('#')) ||
        key.startsWith(QLatin1Char('[')) || hasLineBreak(key))
        throw SettingsError(QStringLiteral("settings key \"%1\" is not a valid key").arg(key));
}

std::atomic<Settings*> g_shared{nullptr};

} // namespace

struct Settings::Impl {
    QString path;
    QStringList preamble; // lines before the first section header
    std::vector<Section> sections;

    Section* section(const QString& name)
    {
        for (Section& s : sections)
            if (s.name == name)
                return &s;
        return nullptr;
    }
    const Section* section(const QString& name) const { return const_cast<Impl*>(this)->section(name); }

    const Entry& entry(const QString& sec, const QString& key) const
    {
        const Section* s = section(sec);
        if (!s)
            throw SettingsError(QStringLiteral("settings section [%1] is missing").arg(sec));
        const Entry* e = s->find(key);
        if (!e)
            throw SettingsError(QStringLiteral("settings key %1 in [%2] is missing").arg(key, sec));
        return *e;
    }

    void put(const QString& sec, const QString& key, const SettingValue& v)
    {
        Section* s = section(sec);
        if (!s)
            throw SettingsError(QStringLiteral("settings section [%1] is missing").arg(sec));
        if (Entry* e = s->find(key)) {
            e->value = v;
            return;
        }
        checkKey(key);
        // New keys go after the section's last key, ahead of trailing comments
        // that usually introduce the next section.
        auto pos = s->entries.begin();
        for (auto it = s->entries.begin(); it != s->entries.end(); ++it)
            if (it->isKey)
                pos = it + 1;
        Entry e;
        e.isKey = true;
        e.key = key;
        e.value = v;
        s->entries.insert(pos, e);
    }

    void parse(const QString& text)
    {
        QStringList lines = text.split(QLatin1Char('\n'));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        Section* current = nullptr;
        for (int index = 0; index < lines.size(); ++index) {
            const int lineNo = index + 1;
            QString line = lines.at(index);
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            const QString trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#'))) {
                if (current) {
                    Entry e;
                    e.comment = line;
                    current->entries.push_back(e);
                } else {
                    preamble << line;
                }
                continue;
            }
            if (trimmed.startsWith(QLatin1Char('['))) {
                const int close = trimmed.indexOf(QLatin1Char(']'));
                if (close < 0)
                    parseFail(path, lineNo, QStringLiteral("section header without \"]\""));
                const QString name = trimmed.mid(1, close - 1).trimmed();
                if (name.isEmpty())
                    parseFail(path, lineNo, QStringLiteral("empty section name"));
                if (section(name))
                    parseFail(path, lineNo, QStringLiteral("section [%1] appears twice").arg(name));
                Section s;
                s.name = name;
                QString body;
                splitComment(trimmed.mid(close + 1), &body, &s.headerGap, &s.headerComment);
                if (!body.trimmed().isEmpty())
                    parseFail(path, lineNo, QStringLiteral("text after the section header"));
                s.headerGap = trimmed.mid(close + 1).left(trimmed.size() - close - 1 - s.headerComment.size());
                sections.push_back(s);
                current = &sections.back();
                continue;
            }
            if (!current)
                parseFail(path, lineNo, QStringLiteral("key line before any section header"));
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                parseFail(path, lineNo, QStringLiteral("line is neither a section, a key nor a comment"));
            Entry e;
            e.isKey = true;
            e.key = line.left(eq).trimmed();
            if (e.key.isEmpty())
                parseFail(path, lineNo, QStringLiteral("empty key"));
            if (current->find(e.key))
                parseFail(path, lineNo, QStringLiteral("key %1 appears twice in [%2]").arg(e.key, current->name));
            e.value = parseValue(line.mid(eq + 1), lines, &index, path, &e.gap, &e.comment);
            current->entries.push_back(e);
        }
    }
};

Settings::Settings() : d(std::make_unique<Impl>()) {}
Settings::~Settings() = default;

std::unique_ptr<Settings> Settings::load(const QString& path)
{
    SettingsLocker lock;
    auto s = std::make_unique<Settings>();
    s->d->path = path;
    QFile f(path);
    if (!f.exists())
        return s;
    if (!f.open(QIODevice::ReadOnly))
        throw SettingsError(QStringLiteral("settings file %1 cannot be read: %2").arg(path, f.errorString()));
    QByteArray bytes = f.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    QTextCodec::ConverterState state;
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(bytes.constData(), bytes.size(), &state);
    if (state.invalidChars > 0)
        throw SettingsError(QStringLiteral("settings file %1 is not valid UTF-8").arg(path));
    s->d->parse(text);
    return s;
}

std::unique_ptr<Settings> Settings::fromText(const QString& text, const QString& path)
{
    SettingsLocker lock;
    auto s = std::make_unique<Settings>();
    s->d->path = path;
    s->d->parse(text);
    return s;
}

QString Settings::path() const
{
    SettingsLocker lock;
    return d->path;
}

bool Settings::hasSection(const QString& section) const
{
    SettingsLocker lock;
    return d->section(section) != nullptr;
}

bool Settings::hasKey(const QString& section, const QString& key) const
{
    SettingsLocker lock;
    const Section* s = d->section(section);
    return s && s->find(key);
}

QStringList Settings::sections() const
{
    SettingsLocker lock;
    QStringList names;
    for (const Section& s : d->sections)
        names << s.name;
    return names;
}

QStringList Settings::keys(const QString& section) const
{
    SettingsLocker lock;
    QStringList names;
    if (const Section* s = d->section(section)) {
        for (const Entry& e : s->entries)
            if (e.isKey)
                names << e.key;
    }
    return names;
}

void Settings::addSection(const QString& section)
{
    SettingsLocker lock;
    if (d->section(section))
        return;
    if (section.isEmpty() || section.trimmed() != section || section.contains(QLatin1Char(']')) ||
        section.contains(QLatin1Char('#')) || hasLineBreak(section))
        throw SettingsError(QStringLiteral("settings section \"%1\" is not a valid name").arg(section));
    Section s;
    s.name = section;
    d->sections.push_back(s);
}

SettingValue Settings::value(const QString& section, const QString& key) const
{
    SettingsLocker lock;
    return d->entry(section, key).value;
}

QString Settings::text(const QString& section, const QString& key) const
{
    SettingsLocker lock;
    const SettingValue& v = d->entry(section, key).value;
    return v.isList ? v.items.join(QLatin1Char(',')) : v.text;
}

QStringList Settings::list(const QString& section, const QString& key) const
{
    SettingsLocker lock;
    const SettingValue& v = d->entry(section, key).value;
    if (v.isList)
        return v.items;
    if (v.text.isEmpty())
        return {};
    return {v.text};
}

qint64 Settings::integer(const QString& section, const QString& key) const
{
    SettingsLocker lock;
    const SettingValue& v = d->entry(section, key).value;
    bool ok = false;
    const qint64 n = v.isList ? 0 : v.text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        throw SettingsError(QStringLiteral("settings key %1 in [%2] is not a whole number: \"%3\"")
                                .arg(key, section, v.isList ? v.items.join(QLatin1Char(',')) : v.text));
    return n;
}

QString Settings::textOr(const QString& section, const QString& key, const QString& fallback) const
{
    SettingsLocker lock;
    if (!hasKey(section, key))
        return fallback;
    const QString t = text(section, key);
    return t.isEmpty() ? fallback : t;
}

void Settings::set(const QString& section, const QString& key, const QString& text)
{
    SettingsLocker lock;
    checkText(section, key, text);
    SettingValue v;
    v.text = text;
    d->put(section, key, v);
}

void Settings::set(const QString& section, const QString& key, qint64 number)
{
    set(section, key, QString::number(number));
}

void Settings::setList(const QString& section, const QString& key, const QStringList& items)
{
    SettingsLocker lock;
    for (const QString& item : items)
        checkListItem(section, key, item);
    SettingValue v;
    v.isList = true;
    v.items = items;
    d->put(section, key, v);
}

QString Settings::serialize() const
{
    SettingsLocker lock;
    QString out;
    for (const QString& line : d->preamble)
        out += line + QLatin1Char('\n');
    for (const Section& s : d->sections) {
        out += QLatin1Char('[') + s.name + QLatin1Char(']');
        if (!s.headerComment.isEmpty())
            out += (s.headerGap.isEmpty() ? QStringLiteral(" ") : s.headerGap) + s.headerComment;
        out += QLatin1Char('\n');
        for (const Entry& e : s.entries) {
            if (!e.isKey) {
                out += e.comment + QLatin1Char('\n');
                continue;
            }
            out += e.key + QStringLiteral(" = ") + formatValue(e.value);
            if (!e.comment.isEmpty())
                out += (e.gap.isEmpty() ? QStringLiteral(" ") : e.gap) + e.comment;
            out += QLatin1Char('\n');
        }
    }
    return out;
}

void Settings::writeBack()
{
    SettingsLocker lock;
    if (d->path.isEmpty())
        throw SettingsError(QStringLiteral("settings object has no file to write back to"));
    // It may name the cloud with its credentials: never readable by everyone.
    const QString error = AtomicFileWriter::write(d->path, serialize().toUtf8(), AtomicFileWriter::Access::Private);
    if (!error.isEmpty())
        throw SettingsError(QStringLiteral("settings file %1 could not be written back: %2").arg(d->path, error));
}

Settings* Settings::shared()
{
    return g_shared.load();
}

void Settings::setShared(Settings* settings)
{
    g_shared.store(settings);
}

} // namespace varnel
