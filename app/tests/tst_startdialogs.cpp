// Start-up: the frame-size dialog, the login dialog and the program entry.
#include "FrameSize.h"
#include "LogInDlg.h"
#include "ModeSelDlg.h"
#include "ProgramStart.h"
#include "SorvikDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

// Runs `action` on the next modal dialog once it is up (polls: the dialog
// appears inside a nested event loop of the code under test).
void onModal(std::function<void(QWidget *)> action)
{
    // The timer has no parent and deletes itself once a modal is found; polling every 20 ms lets
    // the action run from inside the nested event loop that the code under test enters while it
    // shows its dialog.
    auto *timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, action]() {
        QWidget *modal = QApplication::activeModalWidget();
        // No modal, or one not yet visible, means the dialog is not up, so the timer keeps ticking
        // and tries again.
        if (!modal || !modal->isVisible())
            return;
        // Stopping before calling the action means it runs at most once, even if the action itself
        // processes events.
        timer->stop();
        timer->deleteLater();
        action(modal);
    });
    timer->start();
}

// Installed on the whole application, it records whether any SorvikDlg receives a Show event;
// returning false passes every event on unchanged.
class ShowWatcher : public QObject
{
public:
    // Stays false unless a Show event reaches a SorvikDlg while the filter is installed.
    bool mainWindowShown = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<SorvikDlg *>(watched))
            mainWindowShown = true;
        return false;
    }
};

} // namespace

class TestStartDialogs : public QObject
{
    Q_OBJECT

private:
    // Parent of one subfolder per test case; the folder and its contents are removed when the test
    // object is destroyed.
    QTemporaryDir scratch;
    // Working directory at start-up, restored after the last case.
    QString startDir;

    // Resolved against the current directory, which init changes for every case, so each case
    // reads and writes its own ini file.
    QString iniPath() const { return QDir::current().filePath("Sorvik.ini"); }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        startDir = QDir::currentPath();
    }

    void init()
    {
        // Every case starts in an empty folder of its own.
        const QString dir = scratch.filePath(QTest::currentTestFunction()
                                             + QString::fromLatin1(QTest::currentDataTag()));
        // The folder name joins the function name and data tag, e.g. "frameSizeButtons" and
        // "640x480" give "frameSizeButtons640x480", so each data row gets a separate folder.
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir::setCurrent(dir));
        // Guards against settings leaking in from an earlier case.
        QVERIFY(!QFile::exists(iniPath()));
    }

    void cleanupTestCase() { QDir::setCurrent(startDir); }

    // Escape rejects the frame-size dialog, after which runSorvik must return 0 without ever
    // showing the main window.
    void cancellingFrameSizeEndsWithZeroAndNoWindow()
    {
        ShowWatcher watcher;
        // The filter must be in place before runSorvik, because any main window would be shown
        // inside that call.
        qApp->installEventFilter(&watcher);
        bool sawDialog = false;
        // Registered before runSorvik, since that call blocks until the dialog closes.
        onModal([&sawDialog](QWidget *modal) {
            sawDialog = qobject_cast<ModeSelDlg *>(modal) != nullptr;
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        const int code = runSorvik(*qApp);
        qApp->removeEventFilter(&watcher);
        QVERIFY(sawDialog);
        QCOMPARE(code, 0);
        QVERIFY(!watcher.mainWindowShown);
        // The custom fields are stored even when the dialog was cancelled.
        QSettings settings(iniPath(), QSettings::IniFormat);
        // 640 and 480 are the field defaults a fresh dialog shows in an empty folder.
        QCOMPARE(settings.value("RealW").toString(), QStringLiteral("640"));
        QCOMPARE(settings.value("RealH").toString(), QStringLiteral("480"));
    }

    void noTranslationFileKeepsBuiltInTexts()
    {
        // The case folder starts empty, so installTranslation reports false and the button keeps
        // its built-in text.
        QVERIFY(!installTranslation(*qApp));
        SorvikDlg window;
        QCOMPARE(window.findChild<QPushButton *>("pushButtonConnect")->text(), QStringLiteral("Connect"));
    }

    void frameSizeDialogForm()
    {
        ModeSelDlg dlg;
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Select"));
        // The dialog has a fixed size of 205 by 198.
        QCOMPARE(dlg.size(), QSize(205, 198));
        QVERIFY(!dlg.styleSheet().isEmpty());
        QCOMPARE(dlg.findChild<QLineEdit *>("lineEditW")->text(), QStringLiteral("640"));
        QCOMPARE(dlg.findChild<QLineEdit *>("lineEditH")->text(), QStringLiteral("480"));
        QCOMPARE(dlg.findChild<QPushButton *>("pushButton640480")->text(), QStringLiteral("640x480"));
        QCOMPARE(dlg.findChild<QPushButton *>("pushButton640512")->text(), QStringLiteral("640x512"));
        QCOMPARE(dlg.findChild<QPushButton *>("pushButtonCustom")->text(), QStringLiteral("Set"));
    }

    void frameSizeButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("640x480") << "pushButton640480" << 640 << 480;
        QTest::newRow("640x512") << "pushButton640512" << 640 << 512;
        // In an empty folder the custom fields hold 640 and 480, so Set gives the same size as the
        // first preset.
        QTest::newRow("custom default") << "pushButtonCustom" << 640 << 480;
    }

    void frameSizeButtons()
    {
        QFETCH(QString, button);
        QFETCH(int, width);
        QFETCH(int, height);
        // Setting both globals to 1 first proves that constructing ModeSelDlg is itself what
        // writes 640x480 into them.
        realWidth = realHeight = 1;
        ModeSelDlg dlg;
        QCOMPARE(realWidth, 640);
        QCOMPARE(realHeight, 480);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.findChild<QPushButton *>(button)->click();
        // 1 is QDialog::Accepted.
        QCOMPARE(dlg.result(), 1);
        QCOMPARE(realWidth, width);
        QCOMPARE(realHeight, height);
    }

    void customFieldsRoundTripThroughSettings()
    {
        {
            ModeSelDlg dlg;
            dlg.findChild<QLineEdit *>("lineEditW")->setText("320");
            dlg.findChild<QLineEdit *>("lineEditH")->setText("256");
            // A preset button wins over the typed fields for the chosen size, yet once this scope
            // ends the typed 320 and 256 are in the ini.
            dlg.findChild<QPushButton *>("pushButton640512")->click();
            QCOMPARE(realWidth, 640);
            QCOMPARE(realHeight, 512);
        }
        {
            // In its own scope, so this QSettings instance is gone before the next dialog reads
            // the same file.
            QSettings settings(iniPath(), QSettings::IniFormat);
            QCOMPARE(settings.value("RealW").toString(), QStringLiteral("320"));
            QCOMPARE(settings.value("RealH").toString(), QStringLiteral("256"));
        }
        // A new dialog loads the saved fields, and Set then uses them as the size.
        ModeSelDlg again;
        QCOMPARE(again.findChild<QLineEdit *>("lineEditW")->text(), QStringLiteral("320"));
        QCOMPARE(again.findChild<QLineEdit *>("lineEditH")->text(), QStringLiteral("256"));
        again.findChild<QPushButton *>("pushButtonCustom")->click();
        QCOMPARE(again.result(), 1);
        QCOMPARE(realWidth, 320);
        QCOMPARE(realHeight, 256);
    }

    void customSizeOutOfRangeKeepsDialogOpen_data()
    {
        QTest::addColumn<QString>("w");
        QTest::addColumn<QString>("h");
        QTest::addColumn<bool>("accepted");
        // Both bounds are inclusive: 16 and 2048 are accepted, while 15 and 2049 are rejected; the
        // overflow row exceeds the int range and must be rejected too.
        QTest::newRow("smallest") << "16" << "16" << true;
        QTest::newRow("largest") << "2048" << "2048" << true;
        QTest::newRow("zero") << "0" << "480" << false;
        QTest::newRow("negative") << "640" << "-480" << false;
        QTest::newRow("too small") << "15" << "480" << false;
        QTest::newRow("too large") << "640" << "2049" << false;
        QTest::newRow("not a number") << "abc" << "480" << false;
        QTest::newRow("empty") << "" << "480" << false;
        QTest::newRow("overflow") << "99999999999" << "480" << false;
    }

    void customSizeOutOfRangeKeepsDialogOpen()
    {
        QFETCH(QString, w);
        QFETCH(QString, h);
        QFETCH(bool, accepted);
        ModeSelDlg dlg;
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.findChild<QLineEdit *>("lineEditW")->setText(w);
        dlg.findChild<QLineEdit *>("lineEditH")->setText(h);
        QString message;
        if (!accepted) {
            // For rejected rows a message box is expected; the handler keeps its text and accepts
            // it so the click can return.
            onModal([&message](QWidget *modal) {
                if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                    message = box->text();
                    box->accept();
                }
            });
        }
        // For rejected rows this click returns only after the handler has closed the message box.
        dlg.findChild<QPushButton *>("pushButtonCustom")->click();
        if (accepted) {
            QCOMPARE(dlg.result(), 1);
            QCOMPARE(realWidth, w.toInt());
            QCOMPARE(realHeight, h.toInt());
        } else {
            QVERIFY(dlg.isVisible());
            QCOMPARE(dlg.result(), 0);
            // Construction set 640x480 and rejected input must change neither value.
            QCOMPARE(realWidth, 640);
            QCOMPARE(realHeight, 480);
            // The message has to name both limits.
            QVERIFY2(message.contains("16") && message.contains("2048"), qPrintable(message));
        }
    }

    void loginEmpty()
    {
        // Empty ID and password leave Remember unticked and rememberLogin false.
        LogInDlg dlg(nullptr, QString(), QString());
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Log in"));
        QVERIFY(!dlg.styleSheet().isEmpty());
        QVERIFY(dlg.findChild<QLineEdit *>("lineEditID")->text().isEmpty());
        QVERIFY(dlg.findChild<QLineEdit *>("lineEditPW")->text().isEmpty());
        QCOMPARE(dlg.findChild<QLineEdit *>("lineEditPW")->echoMode(), QLineEdit::Password);
        QVERIFY(!dlg.findChild<QCheckBox *>("checkBoxRemember")->isChecked());
        QVERIFY(!dlg.rememberLogin);
    }

    void loginPrefilledTicksRemember()
    {
        LogInDlg dlg(nullptr, QStringLiteral("admin"), QStringLiteral("s3cret"));
        QCOMPARE(dlg.findChild<QLineEdit *>("lineEditID")->text(), QStringLiteral("admin"));
        QCOMPARE(dlg.findChild<QLineEdit *>("lineEditPW")->text(), QStringLiteral("s3cret"));
        QVERIFY(dlg.findChild<QCheckBox *>("checkBoxRemember")->isChecked());
        QVERIFY(dlg.rememberLogin);
        // A password alone is enough to tick Remember.
        LogInDlg onlyPw(nullptr, QString(), QStringLiteral("x"));
        QVERIFY(onlyPw.findChild<QCheckBox *>("checkBoxRemember")->isChecked());
    }

    void loginActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("pw");
        QTest::addColumn<bool>("remember");
        // Every row starts with "kept"/"keptpw" and Remember ticked, and the handler types "op"
        // and "p w@" and unticks it; accepting paths copy the fields verbatim, spaces and symbols
        // included, Anonymous yields empty strings, and Cancel leaves the prefilled values and
        // true.
        QTest::newRow("log in") << "pushButtonLogIn" << int(QDialog::Accepted) << "op" << "p w@" << false;
        QTest::newRow("return in id") << "returnID" << int(QDialog::Accepted) << "op" << "p w@" << false;
        QTest::newRow("return in pw") << "returnPW" << int(QDialog::Accepted) << "op" << "p w@" << false;
        QTest::newRow("anonymous") << "pushButtonAnonymous" << int(QDialog::Accepted) << "" << "" << false;
        QTest::newRow("cancel") << "pushButtonCancel" << int(QDialog::Rejected) << "kept" << "keptpw" << true;
    }

    void loginActions()
    {
        QFETCH(QString, action);
        QFETCH(int, result);
        QFETCH(QString, id);
        QFETCH(QString, pw);
        QFETCH(bool, remember);
        LogInDlg dlg(nullptr, QStringLiteral("kept"), QStringLiteral("keptpw"));
        // Acts on the dialog once exec shows it; Return in either edit must accept just like the
        // Log in button.
        onModal([action](QWidget *modal) {
            auto *idEdit = modal->findChild<QLineEdit *>("lineEditID");
            auto *pwEdit = modal->findChild<QLineEdit *>("lineEditPW");
            idEdit->setText("op");
            pwEdit->setText("p w@");
            modal->findChild<QCheckBox *>("checkBoxRemember")->setChecked(false);
            if (action == "returnID")
                QTest::keyClick(idEdit, Qt::Key_Return);
            else if (action == "returnPW")
                QTest::keyClick(pwEdit, Qt::Key_Return);
            else
                modal->findChild<QPushButton *>(action)->click();
        });
        // exec blocks until the handler has closed the dialog.
        QCOMPARE(dlg.exec(), result);
        QCOMPARE(dlg.loginId, id);
        QCOMPARE(dlg.loginPw, pw);
        QCOMPARE(dlg.rememberLogin, remember);
    }

    // Last: the translator stays installed for the rest of the process.
    void translationFileReplacesTexts()
    {
#ifndef TEST_TRANSLATION
        QSKIP("lrelease was not found at build time");
#else
        // In this case's folder the copied file is what lets installTranslation succeed, unlike
        // the empty folder of the earlier case.
        QVERIFY(QFile::copy(QStringLiteral(TEST_TRANSLATION), "lang_ko.qm"));
        QVERIFY(installTranslation(*qApp));
        SorvikDlg window;
        QCOMPARE(window.findChild<QPushButton *>("pushButtonConnect")->text(),
                 QString::fromUtf8("\xec\x97\xb0\xea\xb2\xb0"));
        // ROI Set stays unchanged under this translation.
        QCOMPARE(window.findChild<QPushButton *>("pushButtonROI")->text(), QStringLiteral("ROI Set"));
        ModeSelDlg dlg;
        // A ModeSelDlg created after the install also picks up the translated title.
        QCOMPARE(dlg.windowTitle(), QString::fromUtf8("\xec\x84\xa0\xed\x83\x9d"));
#endif
    }
};

// QTEST_MAIN creates the QApplication that qApp refers to and runs the slots in the order they are
// declared, which keeps the translation case last.
QTEST_MAIN(TestStartDialogs)
#include "tst_startdialogs.moc"
