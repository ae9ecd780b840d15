// Plain parts of the window: the settings table and the log lines.
#include "LogLines.h"
#include "WindowSettings.h"

#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

// Qt Test case for the settings table and the log-line helpers, with no window built; QtTest runs
// each private slot as a test, and a slot ending in _data supplies the rows that QFETCH reads in
// the slot of the same name without that suffix.
class TestSettingsAndLog : public QObject
{
    Q_OBJECT

private slots:
    void saveAndLoadOrdersHoldTheSameKeys()
    {
        // Both orders take the folder's default as their argument; "/start" here is what the
        // folder field falls back to in missingValuesGiveDefaults.
        const auto save = WindowSettings::saveOrder(QStringLiteral("/start"));
        const auto load = WindowSettings::loadOrder(QStringLiteral("/start"));
        QCOMPARE(save.size(), 33);
        QCOMPARE(load.size(), save.size());
        QSet<QString> saveKeys, loadKeys;
        // The two lists are walked with one index, which relies on the equal sizes just checked;
        // only the load order's keys are tested for being empty.
        for (int i = 0; i < save.size(); ++i) {
            saveKeys.insert(save[i].key);
            loadKeys.insert(load[i].key);
            QVERIFY2(!load[i].key.isEmpty(), "load order names a key the table lacks");
        }
        // Equal sets show that both orders hold the same fields; a set as large as the list also
        // shows that no key appears twice, since a repeated key would leave fewer than 33 members
        // in the set.
        QCOMPARE(loadKeys, saveKeys);
        QCOMPARE(saveKeys.size(), save.size());
        // The two orders differ where the file format says so.
        QCOMPARE(save[2].key, QStringLiteral("comboBoxChannel"));
        QCOMPARE(load[2].key, QStringLiteral("spinBoxCacheSize"));
        QCOMPARE(save[21].key, QStringLiteral("lineEditAFFocusOffset"));
        QCOMPARE(load.last().key, QStringLiteral("lineEditAFFocusOffset"));
    }

    // Each row names a field and what read returns for it when the file has no such key: text
    // fields give strings, combo and spin boxes the integer 0, check boxes false, and the A/F
    // offset a null string.
    void missingValuesGiveDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("port") << "lineEditPort" << QVariant(QStringLiteral("32000"));
        QTest::newRow("ip") << "lineEditIP" << QVariant(QStringLiteral("192.168.0.100"));
        QTest::newRow("folder") << "lineEditFolder" << QVariant(QStringLiteral("/start"));
        QTest::newRow("emissivity") << "lineEditEmissivity" << QVariant(QStringLiteral("0.95"));
        QTest::newRow("cali interval") << "lineEditCaliInterval" << QVariant(QStringLiteral("300"));
        QTest::newRow("adapt frame") << "lineEditAGCAdaptFrame" << QVariant(QStringLiteral("15"));
        QTest::newRow("min temp") << "lineEditAGCMinTemp" << QVariant(QStringLiteral("10"));
        QTest::newRow("max temp") << "lineEditAGCMaxTemp" << QVariant(QStringLiteral("35"));
        QTest::newRow("ide") << "lineEditIDELevel" << QVariant(QStringLiteral("15"));
        QTest::newRow("offset") << "lineEditTempUserOffset" << QVariant(QStringLiteral("0"));
        QTest::newRow("af offset") << "lineEditAFFocusOffset" << QVariant(QString());
        QTest::newRow("channel") << "comboBoxChannel" << QVariant(0);
        QTest::newRow("cache") << "spinBoxCacheSize" << QVariant(0);
        QTest::newRow("mirror") << "checkBoxMirror" << QVariant(false);
    }

    void missingValuesGiveDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        // The file is never written, so QSettings sees an empty store and every read falls back to
        // the field's default; the temporary folder is removed when the test returns.
        QTemporaryDir dir;
        QSettings settings(dir.filePath("Sorvik.ini"), QSettings::IniFormat);
        // Fields are found by key in a linear search; a key missing from the table ends in QFAIL
        // instead of passing silently.
        for (const auto &field : WindowSettings::saveOrder(QStringLiteral("/start"))) {
            if (field.key == key) {
                QCOMPARE(WindowSettings::read(settings, field), expected);
                return;
            }
        }
        QFAIL("key not in the table");
    }

    // Rows give the raw text stored in the file and what read makes of it. Indexes are not clamped
    // to the combo's list (9 stays 9; the window then shows no selection), text that is neither a
    // number nor a bool falls back to 0 or false, and line-edit text comes back verbatim even
    // outside its validator's range.
    void storedValuesConvert_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("index") << "comboBoxAGCMode" << "3" << QVariant(3);
        QTest::newRow("index out of list kept") << "comboBoxAGCMode" << "9" << QVariant(9);
        QTest::newRow("index garbage") << "comboBoxAGCMode" << "x" << QVariant(0);
        QTest::newRow("spin") << "spinBoxCacheSize" << "250" << QVariant(250);
        QTest::newRow("bool true") << "checkBoxFlip" << "true" << QVariant(true);
        QTest::newRow("bool false") << "checkBoxFlip" << "false" << QVariant(false);
        QTest::newRow("bool garbage") << "checkBoxFlip" << "maybe" << QVariant(false);
        QTest::newRow("text as stored") << "lineEditIDELevel" << "99" << QVariant(QStringLiteral("99"));
    }

    void storedValuesConvert()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QVariant, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath("Sorvik.ini");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // QSettings' INI format reads keys under [General] as top-level keys, so field.key
            // finds them with no group prefix.
            file.write(QStringLiteral("[General]\n%1=%2\n").arg(key, stored).toUtf8());
        }
        QSettings settings(path, QSettings::IniFormat);
        // Searches the load order here and the save order in missingValuesGiveDefaults, so entries
        // from both lists go through read.
        for (const auto &field : WindowSettings::loadOrder(QStringLiteral("/start"))) {
            if (field.key == key) {
                QCOMPARE(WindowSettings::read(settings, field), expected);
                return;
            }
        }
        QFAIL("key not in the table");
    }

    // The stamp is the time as hh:mm:ss.zzz, zero-padded, in brackets with one trailing space: 15
    // characters in each row here, e.g. 9:05:03 and 7 ms give "[09:05:03.007] ". The window tests
    // rely on that length when they cut stamps off with mid(15).
    void stampFormat_data()
    {
        QTest::addColumn<QTime>("time");
        QTest::addColumn<QString>("stamp");
        QTest::newRow("padded") << QTime(9, 5, 3, 7) << "[09:05:03.007] ";
        QTest::newRow("late") << QTime(23, 59, 59, 999) << "[23:59:59.999] ";
        QTest::newRow("midnight") << QTime(0, 0, 0, 0) << "[00:00:00.000] ";
    }

    void stampFormat()
    {
        QFETCH(QTime, time);
        QFETCH(QString, stamp);
        QCOMPARE(LogLines::stamp(time), stamp);
    }

    // Three appends give three blocks, one per call, the empty message included. The error flag
    // picks red 255,0,0 over white; every fragment of a line is checked, so the colour must cover
    // the whole line and not only its start. The empty third block has no fragments, so only the
    // first two are walked.
    void linesAreColouredWhole()
    {
        QTextDocument doc;
        LogLines::append(&doc, QStringLiteral("first"), false);
        LogLines::append(&doc, QStringLiteral("broken"), true);
        LogLines::append(&doc, QString(), false);
        QCOMPARE(doc.blockCount(), 3);
        QCOMPARE(doc.findBlockByNumber(0).text(), QStringLiteral("first"));
        QCOMPARE(doc.findBlockByNumber(1).text(), QStringLiteral("broken"));
        QCOMPARE(doc.findBlockByNumber(2).text(), QString());
        const QColor expected[] = {QColor(255, 255, 255), QColor(255, 0, 0)};
        for (int n = 0; n < 2; ++n) {
            const QTextBlock block = doc.findBlockByNumber(n);
            for (auto it = block.begin(); !it.atEnd(); ++it)
                QCOMPARE(it.fragment().charFormat().foreground().color(), expected[n]);
        }
    }

    void trimKeepsFirstAndNewest()
    {
        QTextDocument doc;
        for (int i = 0; i < 1500; ++i) {
            // Every seventh line (0, 7, ..., 504, ...) is marked as an error and so is red.
            LogLines::append(&doc, QStringLiteral("line %1").arg(i), i % 7 == 0);
            LogLines::trim(&doc);
            QVERIFY(doc.blockCount() <= LogLines::MAX_LINES);
        }
        QCOMPARE(doc.blockCount(), 1000);
        QCOMPARE(doc.findBlockByNumber(0).text(), QStringLiteral("line 0"));
        QCOMPARE(doc.findBlockByNumber(1).text(), QStringLiteral("line 501"));
        QCOMPARE(doc.findBlockByNumber(999).text(), QStringLiteral("line 1499"));
        // Colours stay with their lines after trimming.
        const QTextBlock red = doc.findBlockByNumber(504 - 500);
        QCOMPARE(red.text(), QStringLiteral("line 504"));
        QCOMPARE(red.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
    }
};

// QTEST_MAIN supplies main and the application object; the moc include is needed because a
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestSettingsAndLog)
#include "tst_settingsandlog.moc"
