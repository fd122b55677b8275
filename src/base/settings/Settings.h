#pragma once
// The settings file conf/config.ini loaded into memory.
//
// Format: [SECTION] headers, "key = value" lines, "#" outside quotes starts a
// comment. An unquoted value with a comma is a list; a quoted value is text.
// Write-back rewrites the whole file from memory (order and comments kept)
// through a temporary file renamed over the old one.
//
// Every method takes the process-wide settings lock itself; callers that do a
// read-modify-write hold a SettingsLocker around the whole sequence.
#include <QString>
#include <QStringList>
#include <memory>

#include "common/VarnelError.h"

namespace varnel {

class SettingsError : public VarnelError {
public:
    using VarnelError::VarnelError;
};

// A value as read: a text, or a list of texts.
struct SettingValue {
    bool isList = false;
    QString text;      // when !isList
    QStringList items; // when isList
};

class Settings {
public:
    Settings();
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Loads a file. A missing file gives an empty object; a file that cannot be
    // parsed throws SettingsError.
    static std::unique_ptr<Settings> load(const QString& path);
    // Parses text (for tests); `path` is where writeBack() goes.
    static std::unique_ptr<Settings> fromText(const QString& text, const QString& path = QString());

    QString path() const;

    bool hasSection(const QString& section) const;
    bool hasKey(const QString& section, const QString& key) const;
    // Section names and a section's keys, in file order (none for a missing section).
    QStringList sections() const;
    QStringList keys(const QString& section) const;
    // Appends an empty section at the end of the file; an existing one is kept as it is.
    void addSection(const QString& section);

    // Throws SettingsError when the section or key is missing.
    SettingValue value(const QString& section, const QString& key) const;
    // The value as one text; a list reads as its items joined by ",".
    QString text(const QString& section, const QString& key) const;
    // The value as a list; a text without comma is a one-item list, an empty text no items.
    QStringList list(const QString& section, const QString& key) const;
    // The value as a whole number; throws SettingsError when it is not one.
    qint64 integer(const QString& section, const QString& key) const;
    // Text of an optional key, or `fallback` when section or key is absent or empty.
    QString textOr(const QString& section, const QString& key, const QString& fallback) const;

    // Creates the key when missing (at the end of its section); throws when the section is missing.
    void set(const QString& section, const QString& key, const QString& text);
    void set(const QString& section, const QString& key, qint64 number);
    void setList(const QString& section, const QString& key, const QStringList& items);

    // Rewrites the whole file; throws SettingsError on failure (the old file stays intact).
    void writeBack();
    // The text writeBack() would write.
    QString serialize() const;

    // The process's shared settings object (null until start-up has loaded it).
    static Settings* shared();
    static void setShared(Settings* settings);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace varnel
