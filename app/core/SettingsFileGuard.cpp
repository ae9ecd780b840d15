/*
 * Reads the settings file line by line, joins continued values and drops every key whose value Qt
 * would read as a serialized type, along with that value's continuation lines. All other bytes are
 * kept as they were. When something is dropped, the untouched original is written to the backup
 * first. Only then is the file replaced through QSaveFile, so a failure at either step leaves the
 * file as it was.
 */
#include "SettingsFileGuard.h"

#include <QFile>
#include <QSaveFile>

namespace {

const char *const BACKUP_SUFFIX = ".bad";

// Returns the value of one hex digit in either case, or -1 for any other character, which ends a
// \x run.
int hexDigit(QChar c)
{
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return c.unicode() - '0';
    if (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        return c.unicode() - 'a' + 10;
    if (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        return c.unicode() - 'A' + 10;
    return -1;
}

// Undoes the INI escapes the way Qt's reader does (quotes, \x hex, octal and
// the one-letter escapes) and splits at commas outside quotes, which is how
// one value becomes a list whose every element is decoded on its own.
QStringList unescapedElements(const QString &raw)
{
    QStringList elements;
    QString current;
    bool quoted = false;
    bool sawComma = false;
    const int n = raw.size();
    int i = 0;
    // Blanks are skipped only at the start and after a separating comma; blanks inside an element
    // or at its end stay.
    auto skipBlanks = [&]() {
        while (i < n && (raw.at(i) == QLatin1Char(' ') || raw.at(i) == QLatin1Char('\t')))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        const QChar c = raw.at(i);
        // Quotes only toggle state and are not kept, so a comma between quotes stays inside its
        // element.
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            ++i;
        } else if (c == QLatin1Char('\\') && i + 1 < n) {
            // This branch is reached only when a character follows the backslash; a backslash that
            // ends the text is kept as plain text.
            const QChar e = raw.at(i + 1);
            i += 2;
            if (e == QLatin1Char('x')) {
                uint v = 0;
                int digits = 0;
                // At most 8 hex digits are read and only the low 16 bits are kept, so an '@'
                // written as an escape is still seen as an '@'.
                while (i < n && hexDigit(raw.at(i)) >= 0 && digits < 8) {
                    v = v * 16 + uint(hexDigit(raw.at(i)));
                    ++i;
                    ++digits;
                }
                current += QChar(ushort(v & 0xFFFF));
            } else if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                // The octal run counts the digit right after the backslash and reads up to 11
                // digits in all, keeping the low 16 bits as with hex.
                uint v = uint(e.unicode() - '0');
                int digits = 1;
                while (i < n && raw.at(i) >= QLatin1Char('0') && raw.at(i) <= QLatin1Char('7')
                       && digits < 11) {
                    v = v * 8 + uint(raw.at(i).unicode() - '0');
                    ++i;
                    ++digits;
                }
                current += QChar(ushort(v & 0xFFFF));
            } else {
                // One-letter escapes never produce '@'; keep a stand-in.
                current += QLatin1Char(' ');
            }
        } else if (c == QLatin1Char(',') && !quoted) {
            elements << current;
            current.clear();
            sawComma = true;
            ++i;
            skipBlanks();
        } else {
            current += c;
            ++i;
        }
    }
    // The last element is added when a comma came before, when text remains, or when nothing was
    // added at all. So "" gives one empty element, and "a," gives "a" and "".
    if (sawComma || !current.isEmpty() || elements.isEmpty())
        elements << current;
    return elements;
}

} // namespace

bool isSerializedIniValue(const QString &rawValue)
{
    const QStringList elements = unescapedElements(rawValue);
    for (const QString &element : elements) {
        // Qt writes a text that starts with '@' as "@@..."; a single '@'
        // only ever starts a serialized value.
        const QString e = element.trimmed();
        // Elements are checked after trimming: "@Variant(...)" and "x, @Size(1 2)" count, "@@text"
        // does not.
        if (e.startsWith(QLatin1Char('@')) && !e.startsWith(QLatin1String("@@")))
            return true;
    }
    return false;
}

SettingsRepair dropSerializedSettings(const QString &path)
{
    SettingsRepair result;
    QFile file(path);
    // A missing file is not an error: the result reports no change and no error.
    if (!file.exists())
        return result;
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    const QByteArray original = file.readAll();
    file.close();

    // Splitting on '\n' leaves each line's '\r' in place, so kept CR LF lines are written back
    // unchanged.
    const QList<QByteArray> lines = original.split('\n');
    QByteArray kept;
    kept.reserve(original.size());
    QString section;
    bool dropping = false;   // inside a dropped value continued over lines
    for (int li = 0; li < lines.size(); ++li) {
        const QByteArray &line = lines.at(li);
        const bool last = li == lines.size() - 1;
        QByteArray body = line;
        if (body.endsWith('\r'))
            body.chop(1);
        // A value continues on the next line after an odd run of backslashes.
        int slashes = 0;
        // A line ending in one backslash continues; one ending in two (an escaped backslash) does
        // not.
        for (int k = body.size() - 1; k >= 0 && body.at(k) == '\\'; --k)
            ++slashes;
        const bool continues = slashes % 2 == 1;

        // Continuation lines of a dropped value are skipped too, until a line that does not end in
        // an odd run.
        if (dropping) {
            dropping = continues;
            continue;
        }
        const QString text = QString::fromUtf8(body).trimmed();
        if (text.startsWith(QLatin1Char('['))) {
            section = text.mid(1, text.indexOf(QLatin1Char(']')) - 1);
        } else if (!text.startsWith(QLatin1Char(';')) && !text.startsWith(QLatin1Char('#'))) {
            const int eq = text.indexOf(QLatin1Char('='));
            // A line with '=' first, or with no '=', is kept without being judged.
            if (eq > 0) {
                QString raw = text.mid(eq + 1);
                // Join the continuation lines to judge the whole value.
                for (int lj = li + 1, s = slashes; s % 2 == 1 && lj < lines.size(); ++lj) {
                    // The trailing backslash is cut before the next line is joined, and the run is
                    // counted again on each joined line to see whether the value goes on.
                    raw.chop(1);
                    QByteArray next = lines.at(lj);
                    if (next.endsWith('\r'))
                        next.chop(1);
                    raw += QString::fromUtf8(next);
                    s = 0;
                    for (int k = next.size() - 1; k >= 0 && next.at(k) == '\\'; --k)
                        ++s;
                }
                if (isSerializedIniValue(raw)) {
                    const QString key = text.left(eq).trimmed();
                    // Keys of General, or before any section, are named bare; all others are named
                    // "Section/key".
                    result.droppedKeys << (section.isEmpty() || section == QLatin1String("General")
                                               ? key
                                               : section + QLatin1Char('/') + key);
                    dropping = continues;
                    continue;
                }
            }
        }
        kept += line;
        // No newline follows the last element, so the file keeps its original ending. A file
        // ending in '\n' splits with an empty last element, and that '\n' is restored.
        if (!last)
            kept += '\n';
    }

    if (result.droppedKeys.isEmpty())
        return result;

    result.backupPath = path + QLatin1String(BACKUP_SUFFIX);
    QFile backup(result.backupPath);
    // The backup is written and flushed before anything is replaced. On failure, error is set and
    // the original stays untouched.
    if (!backup.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || backup.write(original) != original.size() || !backup.flush()) {
        result.error = backup.errorString();
        return result;
    }
    backup.close();

    QSaveFile out(path);
    // QSaveFile replaces the file only on commit(), so a failed write leaves the original whole.
    // changed is set only after the commit succeeds.
    if (!out.open(QIODevice::WriteOnly) || out.write(kept) != kept.size() || !out.commit()) {
        result.error = out.errorString();
        return result;
    }
    result.changed = true;
    return result;
}
