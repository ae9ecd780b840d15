#pragma once

#include "SettingsFileGuard.h"

#include <QString>
#include <QVariant>
#include <QVector>

class QSettings;

// The main window's keys in "Sorvik.ini": almost every key is the object name
// of the control whose value it stores. The window walks these tables and
// moves values between the file and its controls; the conversions and
// defaults live here so they can be checked without a window.
class WindowSettings
{
public:
    static constexpr const char *LOGIN_ID_KEY = "LoginID";
    static constexpr const char *LOGIN_PW_KEY = "LoginPW";
    // The camera the remembered login belongs to: its password's key in the
    // desktop keyring names it ("stream/<address>").
    static constexpr const char *LOGIN_CAMERA_KEY = "LoginCamera";
    // Address shown before anything was saved (a private IPv4 address).
    static constexpr const char *DEFAULT_IP = "192.168.0.100";

    enum Kind {
        KIND_TEXT,    // QLineEdit text
        KIND_INDEX,   // QComboBox current index
        KIND_INT,     // QSpinBox value
        KIND_BOOL     // QCheckBox checked state
    };

    struct Field {
        QString key;            // also the control's object name
        Kind kind;
        QVariant defaultValue;
    };

    // Every control key in the order the file is written. startDir is the
    // process's working directory at start-up (the save folder's default).
    static QVector<Field> saveOrder(const QString &startDir);
    // The same keys in the order they are read back into the controls.
    static QVector<Field> loadOrder(const QString &startDir);

    // The stored value converted to the field's kind; a missing or
    // unconvertible value gives the field's default.
    static QVariant read(const QSettings &settings, const Field &field);
};
