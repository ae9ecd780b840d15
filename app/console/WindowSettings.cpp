/*
 * Describes the main window's keys in "Sorvik.ini" as tables of key, kind and default, and turns a
 * stored value back into its kind. saveOrder holds the one list of keys and defaults. loadOrder
 * picks the same entries by name in another order, so both directions share those defaults. read
 * gives a field's default whenever the file lacks the key or holds a value that does not convert.
 */
#include "WindowSettings.h"

#include <QHash>
#include <QSettings>

QVector<WindowSettings::Field> WindowSettings::saveOrder(const QString &startDir)
{
    const QString empty;
    // Position in this list is the order the keys are written; loadOrder copies its entries from
    // here, so a default changed here also changes what loading falls back to.
    return {
        {"lineEditIP", KIND_TEXT, QString::fromLatin1(DEFAULT_IP)},
        {"lineEditPort", KIND_TEXT, QStringLiteral("32000")},
        {"comboBoxChannel", KIND_INDEX, 0},
        {"spinBoxCacheSize", KIND_INT, 0},
        {"lineEditFolder", KIND_TEXT, startDir},
        {"comboBoxSaveExt", KIND_INDEX, 0},
        {"comboBoxImageOperation", KIND_INDEX, 0},
        {"comboBoxCaliMode", KIND_INDEX, 0},
        {"comboBoxCaliExecute", KIND_INDEX, 0},
        {"comboBoxAGCMode", KIND_INDEX, 0},
        {"comboBoxColorPalette", KIND_INDEX, 0},
        {"comboBoxParameterSet", KIND_INDEX, 0},
        {"lineEditCaliInterval", KIND_TEXT, QStringLiteral("300")},
        {"lineEditAGCAdaptFrame", KIND_TEXT, QStringLiteral("15")},
        {"lineEditAGCMinTemp", KIND_TEXT, QStringLiteral("10")},
        {"lineEditAGCMaxTemp", KIND_TEXT, QStringLiteral("35")},
        {"lineEditIDELevel", KIND_TEXT, QStringLiteral("15")},
        {"lineEditZoomPosition", KIND_TEXT, QStringLiteral("0")},
        {"lineEditFocusPosition", KIND_TEXT, QStringLiteral("0")},
        {"lineEditEmissivity", KIND_TEXT, QStringLiteral("0.95")},
        {"lineEditTempUserOffset", KIND_TEXT, QStringLiteral("0")},
        {"lineEditAFFocusOffset", KIND_TEXT, empty},
        {"checkBoxMirror", KIND_BOOL, false},
        {"checkBoxFlip", KIND_BOOL, false},
        {"checkBoxInvert", KIND_BOOL, false},
        {"checkBoxTempInfo", KIND_BOOL, false},
        {"checkBoxColorBar", KIND_BOOL, false},
        {"checkBoxCenterMark", KIND_BOOL, false},
        {"checkBoxMinMaxMark", KIND_BOOL, false},
        {"checkBoxDataTxMode", KIND_BOOL, false},
        {"checkBoxZoomStopAndAF", KIND_BOOL, false},
        {"lineEditCmd", KIND_TEXT, empty},
        {"lineEditParam", KIND_TEXT, empty},
    };
}

QVector<WindowSettings::Field> WindowSettings::loadOrder(const QString &startDir)
{
    // The read order differs from the write order: spinBoxCacheSize comes before comboBoxChannel,
    // and lineEditAFFocusOffset is read last. Every name here must match a key in saveOrder.
    static const char *const order[] = {
        "lineEditIP", "lineEditPort", "spinBoxCacheSize", "comboBoxChannel", "lineEditFolder",
        "comboBoxSaveExt", "comboBoxImageOperation", "comboBoxCaliMode", "comboBoxCaliExecute",
        "comboBoxAGCMode", "comboBoxColorPalette", "comboBoxParameterSet", "lineEditCaliInterval",
        "lineEditAGCAdaptFrame", "lineEditAGCMinTemp", "lineEditAGCMaxTemp", "lineEditIDELevel",
        "lineEditZoomPosition", "lineEditFocusPosition", "lineEditEmissivity",
        "lineEditTempUserOffset", "checkBoxMirror", "checkBoxFlip", "checkBoxInvert",
        "checkBoxTempInfo", "checkBoxColorBar", "checkBoxCenterMark", "checkBoxMinMaxMark",
        "checkBoxDataTxMode", "checkBoxZoomStopAndAF", "lineEditCmd", "lineEditParam",
        "lineEditAFFocusOffset",
    };
    const QVector<Field> fields = saveOrder(startDir);
    QHash<QString, Field> byKey;
    // Entries are indexed by key so the read order can pick them. A name absent from saveOrder
    // would come back as a default-constructed Field with an empty key.
    for (const Field &f : fields)
        byKey.insert(f.key, f);
    QVector<Field> out;
    out.reserve(fields.size());
    for (const char *key : order)
        out.append(byKey.value(QString::fromLatin1(key)));
    return out;
}

QVariant WindowSettings::read(const QSettings &settings, const Field &field)
{
    const QVariant stored = settings.value(field.key);
    // A key missing from the file gives the default; on a first start, for example, lineEditPort
    // reads as "32000".
    if (!stored.isValid())
        return field.defaultValue;

    switch (field.kind) {
    case KIND_TEXT:
        return stored.toString();
    case KIND_INDEX:
    case KIND_INT: {
        // A value that is not a whole number, such as "abc" or "2.5", fails the conversion and
        // yields the field's default.
        bool ok = false;
        const int value = stored.toInt(&ok);
        return ok ? QVariant(value) : field.defaultValue;
    }
    case KIND_BOOL: {
        // Values read back from an INI file usually arrive as text, so text forms are accepted
        // too: " TRUE " and "1" give true, "0" gives false, and anything else, such as "yes",
        // gives the default.
        if (stored.type() == QVariant::Bool)
            return stored.toBool();
        const QString text = stored.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return field.defaultValue;
    }
    }
    // Reached only for a kind outside the four handled above.
    return field.defaultValue;
}
