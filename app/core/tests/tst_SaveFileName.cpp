#include <QtTest>

#include "SaveFileName.h"

class TestSaveFileName : public QObject
{
    Q_OBJECT

private slots:
    void name_data();
    void name();
    void path();
};

void TestSaveFileName::name_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");
    QTest::newRow("png") << QDateTime(QDate(2024, 1, 31), QTime(14, 25, 1, 7)) << "PNG"
                         << "SRVK_240131_142501_007.png";
    QTest::newRow("jpg afternoon 24h") << QDateTime(QDate(2026, 12, 13), QTime(23, 5, 9, 999))
                                       << "JPG" << "SRVK_261213_230509_999.jpg";
    QTest::newRow("mp4 midnight") << QDateTime(QDate(2025, 7, 4), QTime(0, 0, 0, 0)) << "mp4"
                                  << "SRVK_250704_000000_000.mp4";
}

void TestSaveFileName::name()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, extension);
    QFETCH(QString, name);
    QCOMPARE(timestampedFileName(when, extension), name);
}

void TestSaveFileName::path()
{
    QCOMPARE(saveFilePath(QStringLiteral("/data/shots"), QStringLiteral("a.png")),
             QStringLiteral("/data/shots/a.png"));
    // An empty folder is the working directory, not the root.
    QCOMPARE(saveFilePath(QString(), QStringLiteral("a.png")),
             QDir::current().filePath(QStringLiteral("a.png")));
}

QTEST_GUILESS_MAIN(TestSaveFileName)
#include "tst_SaveFileName.moc"
