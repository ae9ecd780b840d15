#pragma once

#include <QString>
#include <QStringList>

// The program's settings file, in the working folder: the window's fields,
// the region rows, the alarm, clip and MQTT options.
constexpr const char *kSettingsFileName = "Sorvik.ini";

// "Sorvik.ini" holds only plain texts, numbers and booleans. Qt's INI reader
// also understands serialized values ("@Variant(...)", "@DateTime(...)", ...)
// and decodes every value of a section as soon as one key is read; a damaged
// or hostile serialized value can claim a container of hundreds of millions of
// elements and abort the program before a window shows. The console never
// writes such values, so they are taken out of the file before it is read.

struct SettingsRepair
{
    bool changed = false;      // the file was rewritten
    QStringList droppedKeys;   // "Section/key" of every value taken out
    QString backupPath;        // the untouched original, kept beside the file
    QString error;             // why the file could not be checked or rewritten
};

// True when Qt's INI reader would treat the raw value text (everything after
// the first '=' of a line) as a serialized value in any of its list elements.
bool isSerializedIniValue(const QString &rawValue);

// Removes every serialized value from the INI file at `path`. The original is
// first copied to `path` + ".bad" so nothing the operator had is lost. A file
// that does not exist, or has no such value, is left alone.
SettingsRepair dropSerializedSettings(const QString &path);
