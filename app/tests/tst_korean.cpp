// The program under a Korean system locale: the installed translation is
// picked by the locale alone (no file in the working directory), and the
// main window, its tabs and the dialogs show Korean texts.
#include "FrameSize.h"
#include "LogInDlg.h"
#include "ModeSelDlg.h"
#include "ProgramStart.h"
#include "ROIDlg.h"
#include "SorvikDlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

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
