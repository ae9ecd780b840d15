#include "SettingsFileGuard.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class tst_SettingsFileGuard : public QObject
{
    Q_OBJECT

private slots:
    void serializedValues_data();
    void serializedValues();
    void hugeVariantListNoLongerReachesQt();
    void plainFileLeftAlone();
    void missingFileLeftAlone();
    void continuedValueDroppedWhole();

private:
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(f.write(bytes), qint64(bytes.size()));
    }
};

void tst_SettingsFileGuard::serializedValues_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("serialized");

    QTest::newRow("variant") << "@Variant(\\0\\0\\0\\t)" << true;
    QTest::newRow("rect") << "@Rect(1 2 3 4)" << true;
    QTest::newRow("leading blanks") << "   @ByteArray(x)" << true;
    QTest::newRow("quoted") << "\"@Variant(x)\"" << true;
    QTest::newRow("hex escape for @") << "\\x40Variant(x)" << true;
    QTest::newRow("octal escape for @") << "\\100Variant(x)" << true;
    QTest::newRow("second list element") << "a, @Variant(x)" << true;
    QTest::newRow("escaped at sign") << "@@mail" << false;
    QTest::newRow("at sign inside text") << "/home/op@site/shots" << false;
    QTest::newRow("quoted comma keeps one element") << "\"a, @x\"" << false;
    QTest::newRow("number") << "640" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("cipher text") << "AQIDBAUGBwgJCgsMDQ4P" << false;
}

void tst_SettingsFileGuard::serializedValues()
{
    QFETCH(QString, raw);
    QFETCH(bool, serialized);
    QCOMPARE(isSerializedIniValue(raw), serialized);
}

// A saved list claiming about 810 million elements: Qt reserves room for the
// claimed count and aborts the program with std::bad_alloc when any key of
// the section is read.
void tst_SettingsFileGuard::hugeVariantListNoLongerReachesQt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath("Sorvik.ini");
    const QByteArray original = QByteArray("[General]\nlineEditIP=192.168.0.100\nEf5=@Variant(")
                                + QByteArray("\0\0\0\t\x30\x50\x57\x78", 8)
                                + ")\nRealW=800\n[ROI]\nArea0En=true\n";
    write(path, original);

    const SettingsRepair repair = dropSerializedSettings(path);
    QVERIFY2(repair.error.isEmpty(), qPrintable(repair.error));
    QVERIFY(repair.changed);
    QCOMPARE(repair.droppedKeys, QStringList{"Ef5"});
    QCOMPARE(readAll(repair.backupPath), original);

    QSettings settings(path, QSettings::IniFormat);
    QCOMPARE(settings.value("lineEditIP").toString(), QString("192.168.0.100"));
    QCOMPARE(settings.value("RealW").toInt(), 800);
    QCOMPARE(settings.value("ROI/Area0En").toBool(), true);
    QVERIFY(!settings.contains("Ef5"));
}

void tst_SettingsFileGuard::plainFileLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Sorvik.ini");
    {
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue("lineEditFolder", "/data/op@site, shots");
        settings.setValue("lineEditEmissivity", "0.95");
        settings.setValue("comboBoxAGCMode", 2);
        settings.setValue("checkBoxMirror", true);
        settings.setValue("mark", "@home");   // Qt writes it as "@@home"
    }
    const QByteArray before = readAll(path);
    const SettingsRepair repair = dropSerializedSettings(path);
    QVERIFY(!repair.changed);
    QVERIFY(repair.droppedKeys.isEmpty());
    QVERIFY(repair.error.isEmpty());
    QCOMPARE(readAll(path), before);
    QVERIFY(!QFile::exists(path + ".bad"));
}

void tst_SettingsFileGuard::missingFileLeftAlone()
{
    QTemporaryDir dir;
    const SettingsRepair repair = dropSerializedSettings(dir.filePath("Sorvik.ini"));
    QVERIFY(!repair.changed);
    QVERIFY(repair.error.isEmpty());
    QVERIFY(!QFile::exists(dir.filePath("Sorvik.ini")));
}

void tst_SettingsFileGuard::continuedValueDroppedWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Sorvik.ini");
    write(path, "[General]\na=1\nbad=x, \\\n@Variant(\\0\\0)\nb=2\n");
    const SettingsRepair repair = dropSerializedSettings(path);
    QVERIFY(repair.changed);
    QCOMPARE(repair.droppedKeys, QStringList{"bad"});
    QCOMPARE(readAll(path), QByteArray("[General]\na=1\nb=2\n"));
}

QTEST_GUILESS_MAIN(tst_SettingsFileGuard)
#include "tst_SettingsFileGuard.moc"
