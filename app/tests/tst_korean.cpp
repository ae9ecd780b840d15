// The program under a Korean system locale: the installed translation is
// picked by the locale alone (no file in the working directory), and the
// main window, its tabs and the dialogs show Korean texts; the log lines
// that scripts read stay in English.
#include "AlarmClipFiles.h"
#include "AlarmClipSettings.h"
#include "AlarmClips.h"
#include "AlarmDesk.h"
#include "AlarmJournal.h"
#include "CameraSession.h"
#include "FrameSize.h"
#include "GraphTemperatures.h"
#include "LogInDlg.h"
#include "ModeSelDlg.h"
#include "ProgramStart.h"
#include "ROIDlg.h"
#include "SorvikDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

QString utf8(const char *text)
{
    return QString::fromUtf8(text);
}

bool hasHangul(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3)
            return true;
    }
    return false;
}

// Every log line of a session (its clips' included) and of an alarm desk.
struct LogTap
{
    QStringList lines;
    void listen(CameraSession &session)
    {
        QObject::connect(&session, &CameraSession::logLine, &session,
                         [this](const QString &text, bool) { lines << text; });
    }
    void listen(AlarmDesk &desk)
    {
        QObject::connect(&desk, &AlarmDesk::logLine, &desk, [this](const QString &text, bool) { lines << text; });
    }
    bool has(const QString &line) const { return lines.contains(line); }
    bool hasStart(const QString &start) const
    {
        for (const QString &l : lines) {
            if (l.startsWith(start))
                return true;
        }
        return false;
    }
    QString dump() const { return lines.join(QLatin1Char('\n')); }
};

// A status frame with the given alarm bits.
sDataRx alarmFrame(unsigned bits)
{
    unsigned char bytes[100] = {};
    bytes[0] = 0xFA;
    bytes[1] = 0xFB;
    bytes[94] = static_cast<unsigned char>(bits & 0xFF);
    bytes[95] = static_cast<unsigned char>((bits >> 8) & 0xFF);
    sDataRx data;
    static_assert(sizeof data == sizeof bytes, "the status record is 100 bytes");
    std::memcpy(&data, bytes, sizeof bytes);
    return data;
}

} // namespace

class TestKorean : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir scratch;
    QString startDir;

private slots:
    void initTestCase()
    {
        QCOMPARE(QLocale().language(), QLocale::Korean);
        QVERIFY2(QFileInfo::exists(translationsFolder() + QStringLiteral("/lang_ko.qm")),
                 qPrintable(translationsFolder()));
        // An empty working folder: nothing but the locale picks the translation.
        startDir = QDir::currentPath();
        QVERIFY(QDir::setCurrent(scratch.path()));
        QVERIFY(!QFileInfo::exists(QStringLiteral("lang_ko.qm")));
        QVERIFY(installLocaleTranslation(*qApp));
        realWidth = 640;
        realHeight = 480;
    }

    void cleanupTestCase()
    {
        QDir::setCurrent(startDir);
    }

    void mainWindowTexts_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("text");
        QTest::newRow("Connect") << "pushButtonConnect" << utf8("연결");
        QTest::newRow("Snapshot") << "pushButtonSnapshot" << utf8("스냅샷");
        QTest::newRow("ROI") << "pushButtonROI" << utf8("관심 영역 설정");
        QTest::newRow("Graph") << "pushButtonTemperature" << utf8("그래프");
        QTest::newRow("Send") << "pushButtonSendCmd" << utf8("보내기");
    }

    void mainWindowTexts()
    {
        QFETCH(QString, object);
        QFETCH(QString, text);
        SorvikDlg window;
        auto *button = window.findChild<QAbstractButton *>(object);
        QVERIFY2(button, qPrintable(object));
        QCOMPARE(button->text(), text);
    }

    void tabsAreKorean()
    {
        SorvikDlg window;
        auto *tabs = window.findChild<QTabWidget *>("tabWidget");
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, QStringList({utf8("공통"), utf8("제어"), utf8("온도 설정"), utf8("상태"), utf8("펌웨어")}));
    }

    // Every word on the form is Korean but for names of formats, units and
    // the camera's own terms that have no Korean form.
    void noEnglishWordLeftOnTheForm()
    {
        SorvikDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
        const QStringList kept{QStringLiteral("BMP"), QStringLiteral("PNG"), QStringLiteral("JPG"),
                               QStringLiteral("AGC"), QStringLiteral("IDE"), QStringLiteral("Sorvik")};
        QStringList texts;
        for (QAbstractButton *b : window.findChildren<QAbstractButton *>())
            texts << b->text();
        for (QLabel *l : window.findChildren<QLabel *>())
            texts << l->text();
        for (QGroupBox *g : window.findChildren<QGroupBox *>())
            texts << g->title();
        QStringList english;
        int korean = 0;
        for (const QString &t : qAsConst(texts)) {
            if (hasHangul(t))
                ++korean;
            QString rest = t;
            for (const QString &k : kept)
                rest.remove(k);
            if (word.match(rest).hasMatch() && !hasHangul(t))
                english << t;
        }
        QVERIFY2(english.isEmpty(), qPrintable(english.join(QStringLiteral(" | "))));
        QVERIFY2(korean >= 40, qPrintable(QString::number(korean)));
    }

    // Lines that scripts read are written in English under any translation:
    // the session's, its alarm clips' and the alarm desk's, each driven
    // through its own path (no picture, a folder that cannot be made, an
    // alarm with no picture, retention, a journal that cannot be written).
    void logLinesStayInEnglish()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        CameraSession session;
        LogTap tap;
        tap.listen(session);
        session.setSaveFolder(dir.path());

        session.startRecording();
        session.saveSnapshot();

        AlarmClips &clips = *session.alarmClips();
        AlarmClipSettings settings;
        settings.postSeconds = 0.2;
        settings.keepDays = 2;
        clips.setSettings(settings);

        // A file where the clips' folder (and the journal) should be. The
        // clip's folder is made only once pictures come, so without a
        // stream only the journal meets it.
        const QString blocked = dir.filePath(QStringLiteral("blocked"));
        QVERIFY(QDir().mkpath(blocked));
        QFile blocker(AlarmClipFiles::folder(blocked));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();

        // No picture arrives while the alarm lasts.
        clips.setSaveFolder(dir.path());
        QVERIFY(QDir().mkpath(clips.folder()));
        const QDateTime raised = QDateTime::currentDateTime();
        const QString name = AlarmClipFiles::baseName(raised, 1) + QStringLiteral(".mp4");
        clips.alarmRaised(1, raised);
        clips.alarmCleared(1);

        // An old clip for retention.
        const QString old = AlarmClipFiles::baseName(raised.addDays(-5), 2) + QStringLiteral(".mp4");
        QFile oldClip(QDir(clips.folder()).filePath(old));
        QVERIFY(oldClip.open(QIODevice::WriteOnly));
        // Its file as old as its name: retention trusts only the two together.
        QVERIFY(oldClip.setFileTime(raised.addDays(-5), QFileDevice::FileModificationTime));
        oldClip.close();
        clips.runRetention();

        // The desk's journal cannot be written; an alarm makes it try.
        AlarmDesk::Options options;
        options.sound = false;
        options.notifications = false;
        options.journalPath = AlarmClipFiles::folder(blocked) + QStringLiteral("/Sorvik.db");
        AlarmDesk desk(&session, options);
        tap.listen(desk);
        emit session.linkStateChanged(CameraSession::LinkState::Live);
        emit session.statusFrame(alarmFrame(0x1), false);
        desk.journal()->flush();

        const QStringList expected{
            QStringLiteral("Record Start Failed - no live picture (Stream: Off)"),
            QStringLiteral("Snapshot Failed - no live picture (Stream: Off)"),
            QStringLiteral("Alarm Clip Waiting - %1 (no picture is arriving)").arg(name),
            QStringLiteral("Alarm Clip Start Failed - %1 (no picture arrived while the alarm lasted)")
                .arg(QDir::toNativeSeparators(QDir(clips.folder()).filePath(name))),
            QStringLiteral("Alarm Clip Deleted - %1 (older than 2 days)").arg(old),
        };
        for (const QString &line : expected)
            QTRY_VERIFY2_WITH_TIMEOUT(tap.has(line), qPrintable(line + QStringLiteral("\nnot among:\n") + tap.dump()), 20000);
        // The reason after it is the database's own words.
        QTRY_VERIFY2_WITH_TIMEOUT(tap.hasStart(QStringLiteral("Alarm journal not written - ")), qPrintable(tap.dump()),
                                  20000);
        for (const QString &line : qAsConst(tap.lines)) {
            if (!line.startsWith(QStringLiteral("Alarm journal not written - ")))
                QVERIFY2(!hasHangul(line), qPrintable(line));
        }
    }

    // What the operator reads around those lines is translated: the status
    // bar's words, the graph's series, the region editor's conditions.
    void labelsAroundTheLogAreKorean()
    {
        QVERIFY2(hasHangul(CameraSession::streamStateText(CameraSession::StreamState::Off, QSize(), 0.0)),
                 qPrintable(CameraSession::streamStateText(CameraSession::StreamState::Off, QSize(), 0.0)));
        QCOMPARE(graphTemperatureLabel(GraphTemperature::Centre), utf8("중심"));
        QCOMPARE(graphTemperatureName(GraphTemperature::Centre), QStringLiteral("Center"));

        SorvikDlg window;
        auto *regions = window.findChild<ROIDlg *>();
        QVERIFY(regions);
        auto *table = regions->findChild<QTableWidget *>(QStringLiteral("tableWidgetROI"));
        auto *condition = qobject_cast<QComboBox *>(table->cellWidget(0, ROIDlg::col_Condition));
        QVERIFY(condition);
        QStringList items;
        for (int i = 0; i < condition->count(); ++i)
            items << condition->itemText(i);
        QCOMPARE(items, QStringList({utf8("0:없음"), utf8("1:초과"), utf8("2:미만")}));
    }

    void dialogsAreKorean()
    {
        ModeSelDlg modeSel;
        QCOMPARE(modeSel.windowTitle(), utf8("선택"));
        QCOMPARE(modeSel.findChild<QPushButton *>("pushButtonCustom")->text(), utf8("설정"));
        QCOMPARE(modeSel.findChild<QLabel *>("label")->text(), utf8("사용자 지정"));

        SorvikDlg window;
        LogInDlg login(&window, QString(), QString());
        QCOMPARE(login.findChild<QPushButton *>("pushButtonAnonymous")->text(), utf8("익명"));
        QCOMPARE(login.findChild<QPushButton *>("pushButtonCancel")->text(), utf8("취소"));
    }
};

int main(int argc, char **argv)
{
    // A Korean system, whatever the machine running the test is set to.
    qputenv("LC_ALL", "ko_KR.UTF-8");
    qputenv("LANG", "ko_KR.UTF-8");
    qputenv("LANGUAGE", "ko");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestKorean test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_korean.moc"
