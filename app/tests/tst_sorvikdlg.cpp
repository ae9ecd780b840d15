// The main window: form, styling, start-up log line, settings, log pane, validators.
#include "AlarmDesk.h"
#include "AlarmPanel.h"
#include "CredentialCipher.h"
#include "DarkStyle.h"
#include "FrameSize.h"
#include "ROIDlg.h"
#include "SorvikDlg.h"
#include "TarnImageDisplay.h"
#include "TemperatureDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QValidator>
#include <QtTest>

#include <cstring>

namespace {

// Messages of the sorvik.cipher category at warning level, gathered across the run; init clears
// the list so each test sees only the warnings raised while it ran.
QStringList cipherWarnings;
// The handler in place before initTestCase installed the capturing one; every message is passed on
// to it, and cleanupTestCase puts it back.
QtMessageHandler previousHandler = nullptr;

// Records only warnings whose category is exactly sorvik.cipher; the null check comes first
// because a message may carry no category. Nothing is swallowed: each message, captured or not,
// goes on to the previous handler.
void captureCipherWarnings(QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    if (type == QtWarningMsg && context.category && QByteArray(context.category) == "sorvik.cipher")
        cipherWarnings << msg;
    previousHandler(type, context, msg);
}

// Plain text of paragraph n of the edit's document, stamp included; a number past the last block
// yields an invalid block whose text is empty.
QString blockText(QTextEdit *edit, int n)
{
    return edit->document()->findBlockByNumber(n).text();
}

// Foreground colour of the first fragment of paragraph n only; that stands for the whole line
// because LogLines::append colours a line whole, as tst_settingsandlog checks.
QColor blockColor(QTextEdit *edit, int n)
{
    return edit->document()->findBlockByNumber(n).begin().fragment().charFormat().foreground().color();
}

// Matches the 15-character stamp that starts each pane line, e.g. "[09:05:03.007] "; tests cut it
// off with mid(15) to compare the message alone.
const QRegularExpression STAMP(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] "));

} // namespace

// Qt Test case for the main window; most tests build their own SorvikDlg, and init gives every
// test function and data row its own empty working folder, so each window reads and writes a fresh
// Sorvik.ini and logs folder.
class TestSorvikDlg : public QObject
{
    Q_OBJECT

private:
    // One temporary folder for the whole run, holding one subfolder per test and data row; it must
    // be valid before anything else runs.
    QTemporaryDir scratch;
    QString startDir;
    // Created on the first formObjects row and reset in cleanupTestCase, before the message
    // handler and the working folder are restored.
    std::unique_ptr<SorvikDlg> formWindow;   // one window for every row of formObjects

    // The window's settings live in Sorvik.ini in the current folder, where the tests read them
    // back; since init switches folders per test, each test reaches only its own file.
    QString iniPath() const { return QDir::current().filePath("Sorvik.ini"); }
    // Truncate drops any earlier content, so the file holds exactly the given text; tests call
    // this before building a window so that window loads it.
    void writeIni(const QString &text)
    {
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        // Remembered so cleanupTestCase can return to it after init has moved between per-test
        // folders.
        startDir = QDir::currentPath();
        previousHandler = qInstallMessageHandler(captureCipherWarnings);
    }

    void init()
    {
        // The folder name is the test function plus its data tag, e.g. validators followed by
        // "interval 600"; mkpath creates it, with any parents a tag containing a slash implies,
        // before it becomes current.
        const QString dir = scratch.filePath(QTest::currentTestFunction()
                                             + QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QDir::setCurrent(dir));
        // The frame size is reset to 640x480 before each test because
        // firstLogLineNamesTheFrameSize changes it, and later tests expect "Image Size - 640x480"
        // as the first log line.
        realWidth = 640;
        realHeight = 480;
        cipherWarnings.clear();
    }

    void cleanupTestCase()
    {
        // The shared window goes first, while the capturing handler is still installed and the
        // working folder still points into the scratch area.
        formWindow.reset();
        qInstallMessageHandler(previousHandler);
        QDir::setCurrent(startDir);
    }

    // Two frame sizes; the window reads realWidth and realHeight when it is built and names them
    // in its first log line.
    void firstLogLineNamesTheFrameSize_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::newRow("default") << 640 << 480;
        QTest::newRow("custom") << 320 << 256;
    }

    void firstLogLineNamesTheFrameSize()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        // Set before the window is constructed, since the first line is written during
        // construction.
        realWidth = w;
        realHeight = h;
        SorvikDlg window;
        auto *log = window.findChild<QTextEdit *>("textEditLog");
        // The frame size, then (at once, before any line of the operator's)
        // which store keeps the passwords.
        QCOMPARE(log->document()->blockCount(), 2);
        // Block 0 is the stamp followed by "Image Size - WxH" in white; with 320 and 256 the text
        // after the stamp is "Image Size - 320x256".
        const QString line = blockText(log, 0);
        QVERIFY2(STAMP.match(line).hasMatch(), qPrintable(line));
        QCOMPARE(line.mid(15), QStringLiteral("Image Size - %1x%2").arg(w).arg(h));
        QCOMPARE(blockColor(log, 0), QColor(255, 255, 255));
        QVERIFY2(blockText(log, 1).mid(15).startsWith(QLatin1String("Passwords - ")), qPrintable(blockText(log, 1)));
    }

    // Checks the window right after construction; it is shown and exposed first so widget sizes
    // come from a real layout.
    void startUpState()
    {
        SorvikDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("Sorvik v1.1"));
        QCOMPARE(window.objectName(), QStringLiteral("SorvikDlg"));
        // The whole sheet equals darkStyleSheet() and is set on the window itself, so Qt applies
        // it to every child widget; the QMainWindow check shows the sheet holds rules for that
        // class.
        QCOMPARE(window.styleSheet(), darkStyleSheet());
        QVERIFY(window.styleSheet().contains("QMainWindow"));
        QCOMPARE(window.findChild<QTabWidget *>("tabWidget")->currentIndex(), 0);
        // The Parameter Set button and combo start disabled; the three line edits checked next
        // only display values and are read-only.
        QVERIFY(!window.findChild<QPushButton *>("pushButtonParameterSet")->isEnabled());
        QVERIFY(!window.findChild<QComboBox *>("comboBoxParameterSet")->isEnabled());
        for (const char *name : {"lineEditFolder", "lineEditActualZoom", "lineEditActualFocus"})
            QVERIFY2(window.findChild<QLineEdit *>(name)->isReadOnly(), name);
        auto *record = window.findChild<QPushButton *>("pushButtonRecord");
        QVERIFY(record->isCheckable());
        QVERIFY(!record->isChecked());
        QCOMPARE(record->text(), QStringLiteral("Record Start"));
        // Dotted IPv4 through a validator, not an input mask, whose blank
        // places would show as gaps ("127.0  .0  .5").
        QCOMPARE(window.findChild<QLineEdit *>("lineEditIP")->inputMask(), QString());
        QVERIFY(window.findChild<QLineEdit *>("lineEditIP")->validator());
        auto *log = window.findChild<QTextEdit *>("textEditLog");
        // Without the editable flag the log pane can be selected and copied from but not typed
        // into.
        QCOMPARE(log->textInteractionFlags(),
                 Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // The accessors must return the named widget and its text, so callers using mainDisplay()
        // or saveFolder() see the same display and folder the form shows.
        QCOMPARE(window.mainDisplay(), window.findChild<TarnImageDisplay *>("mainDisplay"));
        QCOMPARE(window.saveFolder(), window.findChild<QLineEdit *>("lineEditFolder")->text());

        auto *scroll = window.findChild<QScrollArea *>("scrollArea");
        QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(scroll->width(), 410);
        QVERIFY(window.mainDisplay()->width() >= 960);
        QVERIFY(window.mainDisplay()->height() >= 768);

        auto *status = window.findChild<QTableWidget *>("tableWidgetDataRx");
        auto *raw = window.findChild<QTableWidget *>("tableWidgetDataRxRaw");
        // Row counts and first-column labels are in place at construction, before any data frame
        // has arrived.
        QCOMPARE(status->rowCount(), 79);
        QCOMPARE(raw->rowCount(), 50);
        QCOMPARE(status->item(0, 0)->text(), QStringLiteral("Head"));
        QCOMPARE(raw->item(49, 0)->text(), QStringLiteral("Packet49"));
        QCOMPARE(status->horizontalHeaderItem(0)->text(), QStringLiteral("Packet"));
        QCOMPARE(status->horizontalHeaderItem(1)->text(), QStringLiteral("Data"));
    }

    // Every object of the form, with its type and text (or items, or tab title).
    void formObjects_data()
    {
        // Text column: null means only name and type are checked; "tab:" plus a title names the
        // page's tab text; for a combo box, its items joined with |; otherwise the widget's text
        // property. Line edits are never compared on text, whatever the column holds; their loaded
        // values are checked in emptyFolderGivesDefaults.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        // Each row's object name doubles as its data tag, so a failing object is named in the
        // output and in init's per-row folder.
        const char *const rows[][3] = {
            {"centralwidget", "QWidget", nullptr},
            {"scrollArea", "QScrollArea", nullptr},
            {"scrollAreaWidgetContents", "QWidget", nullptr},
            {"mainDisplay", "TarnImageDisplay", nullptr},
            {"menubar", "QMenuBar", nullptr},
            {"statusbar", "QStatusBar", nullptr},
            {"horizontalLayout_3", "QHBoxLayout", nullptr},
            {"verticalLayout", "QVBoxLayout", nullptr},
            {"verticalLayout_4", "QVBoxLayout", nullptr},
            {"verticalLayout_5", "QVBoxLayout", nullptr},
            {"horizontalLayout", "QHBoxLayout", nullptr},
            {"horizontalLayout_4", "QHBoxLayout", nullptr},
            {"horizontalLayout_2", "QHBoxLayout", nullptr},
            {"pushButtonParamSave", "QPushButton", "Param Save"},
            {"pushButtonROI", "QPushButton", "ROI Set"},
            {"pushButtonTemperature", "QPushButton", "Graph"},
            {"tabWidget", "QTabWidget", nullptr},
            {"tabCommon", "QWidget", "tab:Common"},
            {"tabImage", "QWidget", "tab:Control"},
            {"tabParam", "QWidget", "tab:TempSet"},
            {"tabStatus", "QWidget", "tab:Status"},
            {"tab", "QWidget", "tab:F/W"},
            {"alarmPanel", "AlarmPanel", nullptr},
            {"label_33", "QLabel", "Log"},
            {"textEditLog", "QTextEdit", nullptr},
            {"labelAlarmBanner", "AlarmBanner", nullptr},
            {"tableWidgetAlarms", "QTableWidget", nullptr},
            {"pushButtonAcknowledgeAll", "QPushButton", "Acknowledge all"},
            {"pushButtonSilence", "QPushButton", "Silence"},
            {"pushButtonHistory", "QPushButton", "History"},
            {"label_2", "QLabel", "Cmd 0x"},
            {"lineEditCmd", "QLineEdit", ""},
            {"label_3", "QLabel", "Param 0x"},
            {"lineEditParam", "QLineEdit", ""},
            {"pushButtonSendCmd", "QPushButton", "Send"},
            // Common
            {"verticalLayout_7", "QVBoxLayout", nullptr},
            {"gridLayout_4", "QGridLayout", nullptr},
            {"label_4", "QLabel", "IP"},
            {"lineEditIP", "QLineEdit", nullptr},
            {"horizontalLayout_7", "QHBoxLayout", nullptr},
            {"label_5", "QLabel", "Port"},
            {"lineEditPort", "QLineEdit", nullptr},
            {"comboBoxChannel", "QComboBox", "0:Stream0|1:Stream1|2:Stream2"},
            {"label_26", "QLabel", "Cache"},
            {"horizontalLayout_10", "QHBoxLayout", nullptr},
            {"spinBoxCacheSize", "QSpinBox", nullptr},
            {"label_27", "QLabel", "ms"},
            {"pushButtonConnect", "QPushButton", "Connect"},
            {"label", "QLabel", "Display"},
            {"pushButtonZoom100", "QPushButton", "100%"},
            {"pushButtonZoomFull", "QPushButton", "Full"},
            {"horizontalLayout_8", "QHBoxLayout", nullptr},
            {"lineEditZoom", "QLineEdit", nullptr},
            {"label_34", "QLabel", "%"},
            {"label_30", "QLabel", "Folder"},
            {"horizontalLayout_6", "QHBoxLayout", nullptr},
            {"lineEditFolder", "QLineEdit", nullptr},
            {"pushButtonFolder", "QPushButton", "..."},
            {"pushButtonFolderOpen", "QPushButton", "Open"},
            {"label_31", "QLabel", "Save"},
            {"comboBoxSaveExt", "QComboBox", "BMP|PNG|JPG"},
            {"pushButtonSnapshot", "QPushButton", "Snapshot"},
            {"pushButtonRecord", "QPushButton", "Record Start"},
            {"labelSaveInfo", "QLabel", "_"},
            {"pushButtonCapture", "QPushButton", "Capture to Clipboard (Ctrl-C)"},
            // Control
            {"verticalLayout_8", "QVBoxLayout", nullptr},
            {"gridLayout", "QGridLayout", nullptr},
            {"label_23", "QLabel", "Image Operation"},
            {"comboBoxImageOperation", "QComboBox", "0:Normal|1:High"},
            {"pushButtonImageOperation", "QPushButton", "Set"},
            {"label_7", "QLabel", "Image Mirror"},
            {"checkBoxMirror", "QCheckBox", "Enable"},
            {"pushButtonMirror", "QPushButton", "Set"},
            {"label_24", "QLabel", "Image Flip"},
            {"checkBoxFlip", "QCheckBox", "Enable"},
            {"pushButtonFlip", "QPushButton", "Set"},
            {"label_8", "QLabel", "Image Invert"},
            {"checkBoxInvert", "QCheckBox", "Enable"},
            {"pushButtonInvert", "QPushButton", "Set"},
            {"label_9", "QLabel", "Calibration Mode"},
            {"comboBoxCaliMode", "QComboBox", "0:Manual|1:Auto|2:Interval"},
            {"pushButtonCaliMode", "QPushButton", "Set"},
            {"label_10", "QLabel", "Calibration Interval"},
            {"lineEditCaliInterval", "QLineEdit", nullptr},
            {"pushButtonCaliInterval", "QPushButton", "Set"},
            {"label_38", "QLabel", "Calibration Execute"},
            {"comboBoxCaliExecute", "QComboBox", "0:Shutter|1:OutScene"},
            {"pushButtonCaliExecute", "QPushButton", "Set"},
            {"label_11", "QLabel", "AGC Mode"},
            {"comboBoxAGCMode", "QComboBox", "0:MGC Mode|1:AGC#1(Low)|2:AGC#2(Middle)|3:AGC#3(High)"},
            {"pushButtonAGCMode", "QPushButton", "Set"},
            {"label_12", "QLabel", "AGC Adapt Frame"},
            {"lineEditAGCAdaptFrame", "QLineEdit", nullptr},
            {"pushButtonAGCAdaptFrame", "QPushButton", "Set"},
            {"label_13", "QLabel", "AGC Min Temp Set"},
            {"lineEditAGCMinTemp", "QLineEdit", nullptr},
            {"pushButtonAGCMinTemp", "QPushButton", "Set"},
            {"label_14", "QLabel", "AGC Max Temp Set"},
            {"lineEditAGCMaxTemp", "QLineEdit", nullptr},
            {"pushButtonACMaxTemp", "QPushButton", "Set"},
            {"label_15", "QLabel", "IDE Level"},
            {"lineEditIDELevel", "QLineEdit", nullptr},
            {"pushButtonIDELevel", "QPushButton", "Set"},
            {"label_16", "QLabel", "Color Palette"},
            {"comboBoxColorPalette", "QComboBox",
             "0:Gray|1:Rainbow|2:Iron|3:Jet|4:Thermal|5:BlueOrangeCB|6:Smart|7:Cool|8:GrayRainbow|9:GrayJet|10:GrayIron"},
            {"pushButtonColorPalette", "QPushButton", "Set"},
            {"label_17", "QLabel", "Parameter Set"},
            {"comboBoxParameterSet", "QComboBox", "0:None|1:Init|2:Update"},
            {"pushButtonParameterSet", "QPushButton", "Set"},
            {"horizontalLayoutZoom", "QHBoxLayout", nullptr},
            {"pushButtonZoomDec", "QPushButton", "-"},
            {"label_18", "QLabel", "Zoom"},
            {"pushButtonZoomInc", "QPushButton", "+"},
            {"horizontalLayout_5", "QHBoxLayout", nullptr},
            {"pushButtonWFOV", "QPushButton", "WFOV"},
            {"pushButtonMFOV", "QPushButton", "MFOV"},
            {"pushButtonNFOV", "QPushButton", "NFOV"},
            {"label_20", "QLabel", "Zoom Position"},
            {"lineEditZoomPosition", "QLineEdit", nullptr},
            {"pushButtonZoomPosition", "QPushButton", "Set"},
            {"horizontalLayoutFocus", "QHBoxLayout", nullptr},
            {"pushButtonFocusDec", "QPushButton", "-"},
            {"label_19", "QLabel", "Focus"},
            {"pushButtonFocusInc", "QPushButton", "+"},
            {"pushButtonAFExecute", "QPushButton", "A/F Execute"},
            {"label_21", "QLabel", "Focus Position"},
            {"lineEditFocusPosition", "QLineEdit", nullptr},
            {"pushButtonFocusPosition", "QPushButton", "Set"},
            {"label_28", "QLabel", "Zoom Stop and A/F"},
            {"checkBoxZoomStopAndAF", "QCheckBox", "Enable"},
            {"pushButtonZoomStopAndAF", "QPushButton", "Set"},
            {"label_36", "QLabel", "A/F Focus Offset"},
            {"lineEditAFFocusOffset", "QLineEdit", nullptr},
            {"pushButtonAFFocusOffset", "QPushButton", "Set"},
            {"label_40", "QLabel", "Zoom"},
            {"lineEditActualZoom", "QLineEdit", ""},
            {"label_41", "QLabel", "Focus"},
            {"lineEditActualFocus", "QLineEdit", ""},
            // TempSet
            {"verticalLayout_2", "QVBoxLayout", nullptr},
            {"gridLayout_2", "QGridLayout", nullptr},
            {"label_6", "QLabel", "Information Display"},
            {"checkBoxTempInfo", "QCheckBox", "Temp Info"},
            {"checkBoxColorBar", "QCheckBox", "Color Bar"},
            {"checkBoxCenterMark", "QCheckBox", "Center Mark"},
            {"checkBoxMinMaxMark", "QCheckBox", "Min/Max Mark"},
            {"pushButtonInfoDisplay", "QPushButton", "Set"},
            {"label_22", "QLabel", "Emissivity"},
            {"lineEditEmissivity", "QLineEdit", nullptr},
            {"pushButtonEmissivity", "QPushButton", "Set"},
            {"label_25", "QLabel", "Data Tx Mode"},
            {"checkBoxDataTxMode", "QCheckBox", "Enable"},
            {"pushButtonDataTxMode", "QPushButton", "Set"},
            {"label_29", "QLabel", "Temp User Offset"},
            {"lineEditTempUserOffset", "QLineEdit", nullptr},
            {"pushButtonTempUserOffset", "QPushButton", "Set"},
            // Status
            {"verticalLayout_3", "QVBoxLayout", nullptr},
            {"horizontalLayout_9", "QHBoxLayout", nullptr},
            {"verticalLayout_6", "QVBoxLayout", nullptr},
            {"verticalLayout_10", "QVBoxLayout", nullptr},
            {"label_32", "QLabel", "Header Info"},
            {"tableWidgetDataRx", "QTableWidget", nullptr},
            {"label_35", "QLabel", "Packet Data"},
            {"tableWidgetDataRxRaw", "QTableWidget", nullptr},
            // F/W
            {"verticalLayout_9", "QVBoxLayout", nullptr},
            {"gridLayout_3", "QGridLayout", nullptr},
            {"label_37", "QLabel", "F/W"},
            {"pushButtonFWDownload", "QPushButton", "Download"},
            {"label_39", "QLabel", "Coeff"},
            {"pushButtonCoeffDownload", "QPushButton", "DownLoad"},
        };
        // A null third entry becomes a null QString, which formObjects tells apart from "" with
        // isNull.
        for (const auto &row : rows)
            QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1])
                                  << (row[2] ? QString::fromLatin1(row[2]) : QString());
    }

    // Every row searches the one shared window by object name; findChild is recursive and finds
    // layouts too, since they are QObject children of their widgets.
    void formObjects()
    {
        QFETCH(QString, name);
        QFETCH(QString, type);
        QFETCH(QString, text);
        if (!formWindow)
            formWindow = std::make_unique<SorvikDlg>();
        SorvikDlg *window = formWindow.get();

        QObject *object = window->findChild<QObject *>(name);
        QVERIFY2(object, qPrintable(name));
        // className() gives the most derived Q_OBJECT class, so a subclass of the listed type
        // fails the row; AlarmBanner and TarnImageDisplay are matched by their own names.
        QCOMPARE(QString::fromLatin1(object->metaObject()->className()), type);
        if (text.isNull())
            return;
        if (text.startsWith("tab:")) {
            auto *tabs = window->findChild<QTabWidget *>("tabWidget");
            // indexOf takes the page widget; -1 means the object is not a page of tabWidget at
            // all.
            const int index = tabs->indexOf(qobject_cast<QWidget *>(object));
            QVERIFY(index >= 0);
            QCOMPARE(tabs->tabText(index), text.mid(4));
        } else if (auto *combo = qobject_cast<QComboBox *>(object)) {
            QStringList items;
            for (int i = 0; i < combo->count(); ++i)
                items << combo->itemText(i);
            // Items are joined with | in list order, so both the entries and their order must
            // match, e.g. "BMP|PNG|JPG".
            QCOMPARE(items.join('|'), text);
        } else if (type != "QLineEdit") {
            // Labels, buttons and check boxes expose a text property; for an object without one,
            // the invalid QVariant turns into an empty string.
            QCOMPARE(object->property("text").toString(), text);
        }
    }

    // At the form's size the left panel's room below the tabs goes to the
    // alarms and the log: every page gets what it needs when it is shown,
    // the log shows more than a few lines and the alarms table all ten
    // areas while a short page is shown, and the status tables get the
    // larger part when theirs is.
    void leftPanelGivesTheLogAndAlarmsRoom_data()
    {
        // Rows are keyed by page object name; the row names use the tab titles from formObjects,
        // e.g. tabImage is titled Control and tab is F/W.
        QTest::addColumn<QString>("page");
        QTest::addColumn<int>("minLogLines");
        QTest::addColumn<int>("minAlarmRows");
        QTest::newRow("Common") << "tabCommon" << 8 << 10;
        QTest::newRow("TempSet") << "tabParam" << 8 << 10;
        QTest::newRow("F/W") << "tab" << 8 << 10;
        QTest::newRow("Control: the tallest page") << "tabImage" << 1 << 3;
        QTest::newRow("Status") << "tabStatus" << 3 << 3;
    }

    void leftPanelGivesTheLogAndAlarmsRoom()
    {
        QFETCH(QString, page);
        QFETCH(int, minLogLines);
        QFETCH(int, minAlarmRows);
        SorvikDlg window;
        // 1468x872 is taken as the form's size; the page is switched after showing so the layout
        // is redone for it, and the 50 ms wait lets that relayout happen.
        window.resize(1468, 872);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *tabs = window.findChild<QTabWidget *>("tabWidget");
        QWidget *shown = window.findChild<QWidget *>(page);
        tabs->setCurrentWidget(shown);
        QTest::qWait(50);
        auto *log = window.findChild<QTextEdit *>("textEditLog");
        auto *alarms = window.findChild<QTableWidget *>("tableWidgetAlarms");
        QVERIFY(alarms->isVisible());
        // A page shorter than its minimum size hint would clip its controls; the message prints
        // both heights.
        QVERIFY2(shown->height() >= shown->minimumSizeHint().height(),
                 qPrintable(QStringLiteral("%1 < %2").arg(shown->height()).arg(shown->minimumSizeHint().height())));
        // Whole lines that fit: viewport height over line spacing with integer division, e.g. a
        // 170 px viewport at 17 px spacing shows 10 lines. Alarm rows are counted the same way
        // with the header's default row height.
        const int logLines = log->viewport()->height() / log->fontMetrics().lineSpacing();
        const int alarmRows = alarms->viewport()->height() / alarms->verticalHeader()->defaultSectionSize();
        // The measured sizes are printed through qInfo on every row, passing or not.
        qInfo("%s: page %d px, alarms %d px (%d rows), log %d px (%d lines)", qPrintable(page), shown->height(),
              alarms->height(), alarmRows, log->height(), logLines);
        QVERIFY2(logLines >= minLogLines, qPrintable(QString::number(logLines)));
        QVERIFY2(alarmRows >= minAlarmRows, qPrintable(QString::number(alarmRows)));
        if (page == QLatin1String("tabStatus")) {
            auto *table = window.findChild<QTableWidget *>("tableWidgetDataRx");
            // On Status the header table alone must be taller than the alarms and the log
            // together.
            QVERIFY2(table->height() > alarms->height() + log->height(), qPrintable(QString::number(table->height())));
        }
    }

    // At the window's default size the Alarms panel shows what matters of
    // each row (area, state, since, peak, the temperatures now and the
    // Acknowledge button) without a horizontal scroll bar, with every area
    // in the widest words it can have and four-digit temperatures.
    void alarmColumnsFitAtTheDefaultSize_data()
    {
        // linkLost picks the last event before the check: a link loss after the raising frame, or
        // a second frame that clears the areas.
        QTest::addColumn<bool>("linkLost");
        QTest::newRow("every area cleared, unacknowledged") << false;
        QTest::newRow("every area unknown, unacknowledged") << true;
    }

    void alarmColumnsFitAtTheDefaultSize()
    {
        QFETCH(bool, linkLost);
        // The session is driven by emitting its signals by hand, with no camera attached; the
        // desk's sound and notifications are off.
        CameraSession session;
        AlarmDesk::Options options;
        options.sound = false;
        options.notifications = false;
        options.clearMs = 0;
        AlarmDesk desk(&session, options);
        // Each of the kAreaCount areas gets its row on the desk before the window exists or any
        // frame arrives.
        for (int area = 0; area < kAreaCount; ++area)
            desk.setAreaRow(area, {true, AlarmTracker::Condition::Under, -1234.5});
        SorvikDlg window;   // the form's own size
        auto *panel = window.findChild<AlarmPanel *>(QStringLiteral("alarmPanel"));
        QVERIFY(panel);
        // The panel found inside the window is attached to this desk here and detached again at
        // the end.
        panel->setDesk(&desk);
        // Every area raised at -1234.5 degrees, then cleared (or the link lost).
        unsigned char bytes[100] = {};
        // The buffer starts zero-filled and is later copied into sDataRx with sizeof data, so the
        // struct must fit in these 100 bytes.
        bytes[0] = 0xFA;
        bytes[1] = 0xFB;
        for (int area = 0; area < kAreaCount; ++area) {
            // -1234.5 degrees as signed tenths is -12345, which is 0xCFC7 in 16 bits.
            const qint16 tenths = -12345;
            for (int offset : {44, 46}) {   // minimum and maximum
                // Low byte first: -12345 & 0xFF gives 0xC7, and shifting right by 8 then masking
                // gives 0xCF. Each area takes 4 bytes from offset 44, minimum at +0 and maximum at
                // +2, so area 9 uses bytes 80 to 83.
                bytes[offset + 4 * area] = static_cast<unsigned char>(tenths & 0xFF);
                bytes[offset + 1 + 4 * area] = static_cast<unsigned char>((tenths >> 8) & 0xFF);
            }
        }
        // Bytes 94 and 95 are the only bytes in which the two frames differ; the second frame has
        // both zero.
        bytes[94] = 0xFF;
        bytes[95] = 0x03;
        sDataRx data;
        // memcpy copies sizeof(sDataRx) bytes from the start of the buffer into the struct.
        std::memcpy(&data, bytes, sizeof data);
        // The link goes live before the first frame, which raises every area; then either the link
        // is lost, leaving each area Unknown, or the frame with bytes 94 and 95 zeroed follows,
        // leaving each area Cleared, as the expected state strings show.
        emit session.linkStateChanged(CameraSession::LinkState::Live);
        emit session.statusFrame(data, false);
        if (linkLost) {
            emit session.linkStateChanged(CameraSession::LinkState::Lost);
        } else {
            bytes[94] = bytes[95] = 0;
            std::memcpy(&data, bytes, sizeof data);
            emit session.statusFrame(data, false);
        }
        // Shown only after the events, so the table already holds its final texts when the columns
        // are laid out and measured after the 50 ms wait.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTest::qWait(50);
        QTableWidget *table = panel->table();
        const QString state = linkLost ? QStringLiteral("Unknown, unacknowledged") : QStringLiteral("Cleared, unacknowledged");
        // The state cell's accessible text is the area cell's text, then ": ", then the state,
        // e.g. the first area's name followed by ": Cleared, unacknowledged".
        QCOMPARE(table->item(0, AlarmPanel::COL_STATE)->data(Qt::AccessibleTextRole).toString(),
                 table->item(0, AlarmPanel::COL_AREA)->text() + QStringLiteral(": ") + state);
        // The peak keeps the raised value -1234.5 after the areas are cleared or the link is lost.
        QVERIFY(table->item(0, AlarmPanel::COL_PEAK)->text().startsWith(QStringLiteral("-1234.5")));
        QStringList widths;
        for (int column = 0; column < table->columnCount(); ++column)
            widths << QString::number(table->columnWidth(column));
        // Room and column widths are printed on every row, passing or not.
        qInfo("alarms table: %d px of room, %d px of columns (%s)", table->viewport()->width(),
              table->horizontalHeader()->length(), qPrintable(widths.join(QLatin1Char(' '))));
        const int room = table->viewport()->width();
        // Only these six columns must end inside the viewport; any column not listed may run past
        // it. columnViewportPosition is measured from the viewport's left edge at its current
        // scroll.
        for (int column : {AlarmPanel::COL_AREA, AlarmPanel::COL_STATE, AlarmPanel::COL_SINCE, AlarmPanel::COL_PEAK,
                           AlarmPanel::COL_NOW, AlarmPanel::COL_ACKNOWLEDGE}) {
            const int right = table->columnViewportPosition(column) + table->columnWidth(column);
            QVERIFY2(right <= room, qPrintable(QStringLiteral("column %1 ends at %2 of %3 px").arg(column).arg(right).arg(room)));
        }
        // Detaches the panel from the desk before the locals are destroyed.
        panel->setDesk(nullptr);
    }

    // Pages in index order are Common, Control, TempSet, Status and F/W, by the titles formObjects
    // checks.
    void tabOrder()
    {
        SorvikDlg window;
        auto *tabs = window.findChild<QTabWidget *>("tabWidget");
        QCOMPARE(tabs->count(), 5);
        const char *const names[] = {"tabCommon", "tabImage", "tabParam", "tabStatus", "tab"};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(tabs->widget(i)->objectName(), QString::fromLatin1(names[i]));
    }

    void emptyFolderGivesDefaults()
    {
        // Runs in init's fresh folder, where Sorvik.ini must not exist yet.
        QVERIFY(!QFile::exists(iniPath()));
        {
            // By the end of this scope the window has written Sorvik.ini, which is read back
            // below.
            SorvikDlg window;
            auto text = [&window](const char *name) { return window.findChild<QLineEdit *>(name)->text(); };
            QCOMPARE(text("lineEditPort"), QStringLiteral("32000"));
            QCOMPARE(text("lineEditEmissivity"), QStringLiteral("0.95"));
            // The folder defaults to the working folder, here init's per-test folder;
            // WindowSettings takes that default as an argument, "/start" in tst_settingsandlog.
            QCOMPARE(text("lineEditFolder"), QDir::currentPath());
            QCOMPARE(text("lineEditCaliInterval"), QStringLiteral("300"));
            QCOMPARE(text("lineEditAGCAdaptFrame"), QStringLiteral("15"));
            QCOMPARE(text("lineEditAGCMinTemp"), QStringLiteral("10"));
            QCOMPARE(text("lineEditAGCMaxTemp"), QStringLiteral("35"));
            QCOMPARE(text("lineEditIDELevel"), QStringLiteral("15"));
            QCOMPARE(text("lineEditZoomPosition"), QStringLiteral("0"));
            QCOMPARE(text("lineEditFocusPosition"), QStringLiteral("0"));
            QCOMPARE(text("lineEditTempUserOffset"), QStringLiteral("0"));
            QCOMPARE(text("lineEditAFFocusOffset"), QString());
            QCOMPARE(text("lineEditCmd"), QString());
            QCOMPARE(text("lineEditParam"), QString());
            QCOMPARE(text("lineEditIP"), QStringLiteral("192.168.0.100"));
            // Searches below the central widget, so the form's combo boxes and check boxes are all
            // covered, each expected at index 0 or unchecked.
            for (auto *combo : window.centralWidget()->findChildren<QComboBox *>())
                QVERIFY2(combo->currentIndex() == 0, qPrintable(combo->objectName()));
            for (auto *check : window.centralWidget()->findChildren<QCheckBox *>())
                QVERIFY2(!check->isChecked(), qPrintable(check->objectName()));
            QCOMPARE(window.findChild<QSpinBox *>("spinBoxCacheSize")->value(), 0);
        }
        // A first run with no stored password raises no cipher warning.
        QVERIFY(cipherWarnings.isEmpty());
        // The remembered login starts empty: saved as an empty ID and the
        // cipher text of an empty password.
        QSettings settings(iniPath(), QSettings::IniFormat);
        QCOMPARE(settings.value("LoginID").toString(), QString());
        const QString pw = settings.value("LoginPW").toString();
        // Even the empty password is stored as cipher text, five bytes once base64 is removed, and
        // it decodes back to empty with error code 0.
        QCOMPARE(QByteArray::fromBase64(pw.toLatin1()).size(), 5);
        CredentialCipher cipher(CredentialCipher::configuredKey());
        QCOMPARE(cipher.decodeText(pw), QString());
        QCOMPARE(cipher.lastError(), 0);
    }

    // Changes every saved field in one window, lets it save when it is destroyed, then checks that
    // a second window loads the same values back.
    void saveLoadRoundTrip()
    {
        // Made with the configured key and containing a space and ö, so the round trip covers
        // non-ASCII text through the cipher and base64.
        const QString storedPw = CredentialCipher(CredentialCipher::configuredKey())
                                     .encodeText(QStringLiteral("p@ss w\u00f6rd"));
        writeIni(QStringLiteral("[General]\nLoginID=operator\nLoginPW=%1\n").arg(storedPw));

        const QStringList texts = {"lineEditPort", "lineEditCaliInterval", "lineEditAGCAdaptFrame",
                                   "lineEditAGCMinTemp", "lineEditAGCMaxTemp", "lineEditIDELevel",
                                   "lineEditZoomPosition", "lineEditFocusPosition", "lineEditEmissivity",
                                   "lineEditTempUserOffset", "lineEditAFFocusOffset", "lineEditCmd",
                                   "lineEditParam"};
        QMap<QString, QVariant> expected;
        {
            SorvikDlg window;
            int n = 1;
            for (const QString &name : texts) {
                // Values 7, 14, ... 91 for the 13 fields in list order; some, such as IDE level at
                // 42, lie outside the validator's range, which setText does not enforce.
                const QString value = QStringLiteral("%1").arg(n++ * 7);
                window.findChild<QLineEdit *>(name)->setText(value);
                expected[name] = value;
            }
            window.findChild<QLineEdit *>("lineEditIP")->setText("10.1.22.133");
            // The expected address is read back from the field, so it is whatever the field holds
            // after setText.
            expected["lineEditIP"] = window.findChild<QLineEdit *>("lineEditIP")->text();
            window.findChild<QLineEdit *>("lineEditFolder")->setText("/tmp/somewhere else");
            expected["lineEditFolder"] = QStringLiteral("/tmp/somewhere else");
            // Every combo goes to its last item and every check box on; both differ from the
            // empty-folder defaults of index 0 and unchecked, so a field that is not saved or not
            // loaded shows up as a mismatch.
            for (auto *combo : window.centralWidget()->findChildren<QComboBox *>()) {
                combo->setCurrentIndex(combo->count() - 1);
                expected[combo->objectName()] = combo->count() - 1;
            }
            for (auto *check : window.centralWidget()->findChildren<QCheckBox *>()) {
                check->setChecked(true);
                expected[check->objectName()] = true;
            }
            window.findChild<QSpinBox *>("spinBoxCacheSize")->setValue(730);
            expected["spinBoxCacheSize"] = 730;
        }
        {
            // A new window loads what the first one saved; for each expected key the matching
            // widget's current value is read according to its type.
            SorvikDlg window;
            for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
                QObject *object = window.findChild<QObject *>(it.key());
                QVERIFY2(object, qPrintable(it.key()));
                QVariant actual;
                if (auto *edit = qobject_cast<QLineEdit *>(object))
                    actual = edit->text();
                else if (auto *combo = qobject_cast<QComboBox *>(object))
                    actual = combo->currentIndex();
                else if (auto *check = qobject_cast<QCheckBox *>(object))
                    actual = check->isChecked();
                else if (auto *spin = qobject_cast<QSpinBox *>(object))
                    actual = spin->value();
                // QVariant equality compares string with string, int with int and bool with bool,
                // matching how each value was put into expected.
                QVERIFY2(actual == it.value(), qPrintable(it.key() + ": " + actual.toString()
                                                          + " != " + it.value().toString()));
            }
        }
        // The remembered login went through load and save unchanged.
        QSettings settings(iniPath(), QSettings::IniFormat);
        QCOMPARE(settings.value("LoginID").toString(), QStringLiteral("operator"));
        const QString pw = settings.value("LoginPW").toString();
        // The stored password is not plain text, yet decodes to the original with the configured
        // key.
        QVERIFY(!pw.contains("p@ss"));
        QCOMPARE(CredentialCipher(CredentialCipher::configuredKey()).decodeText(pw),
                 QStringLiteral("p@ss w\u00f6rd"));
        QVERIFY(cipherWarnings.isEmpty());
        // Keys of other owners are left alone.
        QVERIFY(!settings.contains("RealW"));
    }

    void savedKeysAndOrder()
    {
        { SorvikDlg window; }
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        const QStringList keys = {"lineEditIP", "lineEditPort", "comboBoxChannel", "spinBoxCacheSize",
                                  "lineEditFolder", "checkBoxZoomStopAndAF", "lineEditCmd",
                                  "lineEditParam", "LoginID", "LoginPW"};
        // Each key must start a line as key=; the (^|\n) anchor keeps a key from matching at the
        // end of a longer one.
        for (const QString &key : keys)
            QVERIFY2(QRegularExpression("(^|\\n)" + key + "=").match(content).hasMatch(), qPrintable(key));
    }

    void comboIndexBeyondListLeavesNoSelection()
    {
        // Stored indexes 9 (past AGC Mode's four items) and -1 leave no selection, while 2, within
        // the three save formats, is kept; read itself passes 9 through unchanged, per
        // tst_settingsandlog.
        writeIni("[General]\ncomboBoxAGCMode=9\ncomboBoxChannel=-1\ncomboBoxSaveExt=2\n");
        SorvikDlg window;
        QCOMPARE(window.findChild<QComboBox *>("comboBoxAGCMode")->currentIndex(), -1);
        QCOMPARE(window.findChild<QComboBox *>("comboBoxChannel")->currentIndex(), -1);
        QCOMPARE(window.findChild<QComboBox *>("comboBoxSaveExt")->currentIndex(), 2);
    }

    void loadedTextsAreNotValidated()
    {
        // 45 is above the 30 the IDE level validator accepts and 0.5 is below the emissivities it
        // takes, yet both load exactly as stored.
        writeIni("[General]\nlineEditIDELevel=45\nlineEditEmissivity=0.5\n");
        SorvikDlg window;
        QCOMPARE(window.findChild<QLineEdit *>("lineEditIDELevel")->text(), QStringLiteral("45"));
        QCOMPARE(window.findChild<QLineEdit *>("lineEditEmissivity")->text(), QStringLiteral("0.5"));
    }

    void missingPasswordGivesNoWarning()
    {
        // A stored ID without LoginPW: no warning, the ID is kept, and the password is saved as
        // the cipher text of an empty one.
        writeIni("[General]\nLoginID=someone\n");
        { SorvikDlg window; }
        QVERIFY(cipherWarnings.isEmpty());
        QSettings settings(iniPath(), QSettings::IniFormat);
        QCOMPARE(settings.value("LoginID").toString(), QStringLiteral("someone"));
        QCOMPARE(CredentialCipher(CredentialCipher::configuredKey())
                     .decodeText(settings.value("LoginPW").toString()), QString());
    }

    void foreignPasswordWarnsAndIsDropped()
    {
        // Takes a valid cipher text of "pw", sets its first byte to 0x07 and stores it as base64
        // again, so the stored value no longer decodes.
        QByteArray bad = QByteArray::fromBase64(
            CredentialCipher(CredentialCipher::configuredKey()).encodeText("pw").toLatin1());
        bad[0] = 0x07;
        writeIni(QStringLiteral("[General]\nLoginID=someone\nLoginPW=%1\n")
                     .arg(QString::fromLatin1(bad.toBase64())));
        { SorvikDlg window; }
        // Exactly one warning, and the unreadable password is saved back as empty.
        QCOMPARE(cipherWarnings, QStringList{QStringLiteral("Invalid version or not a cyphertext.")});
        QSettings settings(iniPath(), QSettings::IniFormat);
        QCOMPARE(CredentialCipher(CredentialCipher::configuredKey())
                     .decodeText(settings.value("LoginPW").toString()), QString());
    }

    void logKeepsFirstLineAndLast999()
    {
        // 1500 entries after the two start-up lines make 1502; the pane keeps its first line and
        // the newest 999, entries 502 to 1500, so the Passwords line and entries 1 to 501 are
        // gone.
        SorvikDlg window;
        // writeLog is a signal; emitted from the window's own thread its lines are already in the
        // pane when the loop ends, with no event-loop turn.
        for (int i = 1; i <= 1500; ++i)
            emit window.writeLog(QStringLiteral("entry %1").arg(i), false);
        auto *log = window.findChild<QTextEdit *>("textEditLog");
        QCOMPARE(log->document()->blockCount(), 1000);
        QCOMPARE(blockText(log, 0).mid(15), QStringLiteral("Image Size - 640x480"));
        QCOMPARE(blockText(log, 1).mid(15), QStringLiteral("entry 502"));
        QCOMPARE(blockText(log, 999).mid(15), QStringLiteral("entry 1500"));
    }

    void logColoursAndStamps()
    {
        SorvikDlg window;
        emit window.writeLog(QStringLiteral("went wrong"), true);
        // Without the second argument the line is not an error and shows white.
        emit window.writeLog(QStringLiteral("went fine"));
        emit window.writeLog(QString(), false);
        auto *log = window.findChild<QTextEdit *>("textEditLog");
        // After the window's two first lines.
        QCOMPARE(log->document()->blockCount(), 5);
        QCOMPARE(blockColor(log, 2), QColor(255, 0, 0));
        QCOMPARE(blockColor(log, 3), QColor(255, 255, 255));
        for (int n = 0; n < 5; ++n)
            QVERIFY(STAMP.match(blockText(log, n)).hasMatch());
        QCOMPARE(blockText(log, 2).mid(15), QStringLiteral("went wrong"));
        QCOMPARE(blockText(log, 4).size(), 15);   // an empty message leaves the stamp alone
    }

    void logLineFromAnotherThreadIsQueued()
    {
        SorvikDlg window;
        // From a worker thread the emitted line is queued to the window's thread, so it shows only
        // once the event loop runs; QTRY_COMPARE spins the loop until the third block appears.
        QThread *thread = QThread::create([&window]() { emit window.writeLog("from afar", true); });
        thread->start();
        QVERIFY(thread->wait(30000));
        delete thread;
        auto *log = window.findChild<QTextEdit *>("textEditLog");
        // After the first line: which password store is in use, then the thread's line.
        QTRY_COMPARE_WITH_TIMEOUT(log->document()->blockCount(), 3, 10000);
        QTest::qWait(100);   // nothing more comes
        QCOMPARE(log->document()->blockCount(), 3);
        QVERIFY2(blockText(log, 1).mid(15).startsWith(QLatin1String("Passwords - ")), qPrintable(blockText(log, 1)));
        QCOMPARE(blockText(log, 2).mid(15), QStringLiteral("from afar"));
    }

    // The pane's lines, past its 1,000, all reach "logs/" in the working
    // folder with the date, the pane's time and the error mark.
    void logLinesAlsoGoToTheLogFile()
    {
        QString paneLine;
        {
            SorvikDlg window;
            for (int i = 1; i <= 1500; ++i)
                emit window.writeLog(QStringLiteral("entry %1").arg(i), i % 500 == 0);
            // Block 999 is the pane's last line, entry 1500, kept so its stamp can be compared
            // with the file.
            paneLine = blockText(window.findChild<QTextEdit *>("textEditLog"), 999);
        }   // the window's end writes what is still queued
        // Exactly one file, named Sorvik-YYYY-MM-DD.log, whose date must match the date in its
        // first line's stamp.
        const QStringList files = QDir(QStringLiteral("logs")).entryList({"Sorvik-*.log"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(QRegularExpression(QStringLiteral("^Sorvik-\\d{4}-\\d\\d-\\d\\d\\.log$")).match(files[0]).hasMatch(),
                 qPrintable(files[0]));
        QFile file(QDir(QStringLiteral("logs")).filePath(files[0]));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // SkipEmptyParts drops the empty piece after the final newline.
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1502);   // the window's two first lines, then the entries
        const QRegularExpression format(QStringLiteral("^\\[(\\d{4}-\\d\\d-\\d\\d) (\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\] ([IE]) (.*)$"));
        const QRegularExpressionMatch first = format.match(lines[0]);
        QVERIFY2(first.hasMatch(), qPrintable(lines[0]));
        QCOMPARE(files[0], QStringLiteral("Sorvik-%1.log").arg(first.captured(1)));
        QCOMPARE(first.captured(4), QStringLiteral("Image Size - 640x480"));
        QVERIFY2(format.match(lines[1]).captured(4).startsWith(QLatin1String("Passwords - ")), qPrintable(lines[1]));
        for (int i = 1; i <= 1500; ++i) {
            const QRegularExpressionMatch m = format.match(lines[i + 1]);
            QVERIFY2(m.hasMatch(), qPrintable(lines[i + 1]));
            QCOMPARE(m.captured(4), QStringLiteral("entry %1").arg(i));
            QCOMPARE(m.captured(3), QString(i % 500 == 0 ? "E" : "I"));
        }
        // The same moment as the pane's stamp.
        QCOMPARE(QStringLiteral("[%1] ").arg(format.match(lines[1501]).captured(2)), paneLine.left(15));
    }

    // A log folder that cannot be made: one red line, and the console goes on.
    void unwritableLogFolderGivesOneRedLine()
    {
        {
            QFile blocker(QStringLiteral("logs"));   // a file where the folder belongs
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        // The window is built after the blocking file exists, so it cannot create its log folder.
        SorvikDlg window;
        for (int i = 0; i < 50; ++i)
            emit window.writeLog(QStringLiteral("entry %1").arg(i), false);
        auto *log = window.findChild<QTextEdit *>("textEditLog");
        const auto redLines = [log] {
            QStringList red;
            for (int n = 0; n < log->document()->blockCount(); ++n) {
                if (blockColor(log, n) == QColor(255, 0, 0))
                    red << blockText(log, n).mid(15);
            }
            return red;
        };
        // The report arrives later, so the red-line count is polled for up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(redLines().size(), 1, 10000);
        QVERIFY2(redLines().constFirst().startsWith(QStringLiteral("Log file not written - ")), qPrintable(redLines().constFirst()));
        QVERIFY2(redLines().constFirst().contains(QStringLiteral("logs")), qPrintable(redLines().constFirst()));
        for (int i = 0; i < 50; ++i)
            emit window.writeLog(QStringLiteral("more %1").arg(i), true);
        // 200 ms give any further report time to appear before the red lines are counted.
        QTest::qWait(200);
        QCOMPARE(redLines().size(), 51);   // the 50 red lines just written, no second report
        // The blocking file is still there and still a plain file.
        QVERIFY(QFileInfo(QStringLiteral("logs")).isFile());
    }

    void validators_data()
    {
        // Rows probe each validator at its edges: 10 and 600 pass for the calibration interval
        // while 9 and 601 fail; emissivity takes 0.95 and 1 but not 0.89, 1.01, three decimals or
        // an exponent; the user offset takes two decimals down to -327.68 but not 327.68.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("acceptable");
        QTest::newRow("interval 600") << "lineEditCaliInterval" << "600" << true;
        QTest::newRow("interval 601") << "lineEditCaliInterval" << "601" << false;
        QTest::newRow("interval 10") << "lineEditCaliInterval" << "10" << true;
        QTest::newRow("interval 9") << "lineEditCaliInterval" << "9" << false;
        QTest::newRow("adapt 60") << "lineEditAGCAdaptFrame" << "60" << true;
        QTest::newRow("adapt 61") << "lineEditAGCAdaptFrame" << "61" << false;
        QTest::newRow("ide 30") << "lineEditIDELevel" << "30" << true;
        QTest::newRow("ide 31") << "lineEditIDELevel" << "31" << false;
        QTest::newRow("min temp -32768") << "lineEditAGCMinTemp" << "-32768" << true;
        QTest::newRow("max temp 32768") << "lineEditAGCMaxTemp" << "32768" << false;
        QTest::newRow("zoom pos -5") << "lineEditZoomPosition" << "-5" << true;
        QTest::newRow("focus pos x") << "lineEditFocusPosition" << "x" << false;
        QTest::newRow("af offset 32767") << "lineEditAFFocusOffset" << "32767" << true;
        QTest::newRow("emissivity 0.95") << "lineEditEmissivity" << "0.95" << true;
        QTest::newRow("emissivity 1") << "lineEditEmissivity" << "1" << true;
        QTest::newRow("emissivity 1.01") << "lineEditEmissivity" << "1.01" << false;
        QTest::newRow("emissivity 0.955") << "lineEditEmissivity" << "0.955" << false;
        QTest::newRow("emissivity 0.89") << "lineEditEmissivity" << "0.89" << false;
        QTest::newRow("emissivity 9e-1") << "lineEditEmissivity" << "9e-1" << false;
        QTest::newRow("offset -327.68") << "lineEditTempUserOffset" << "-327.68" << true;
        QTest::newRow("offset 327.68") << "lineEditTempUserOffset" << "327.68" << false;
        QTest::newRow("offset 1.15") << "lineEditTempUserOffset" << "1.15" << true;
        QTest::newRow("cmd free text") << "lineEditCmd" << "zz" << true;
    }

    void validators()
    {
        QFETCH(QString, field);
        QFETCH(QString, input);
        QFETCH(bool, acceptable);
        SorvikDlg window;
        auto *edit = window.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        const QValidator *validator = edit->validator();
        // A field without a validator accepts anything, so the row must expect acceptance.
        if (!validator) {
            QVERIFY(acceptable);
            return;
        }
        // validate takes text and position by reference and may change them, so copies are passed;
        // only Acceptable counts, so an Intermediate result fails a row that expects true.
        int pos = 0;
        QString text = input;
        QCOMPARE(validator->validate(text, pos) == QValidator::Acceptable, acceptable);
    }

    void ipFieldTakesAddresses()
    {
        SorvikDlg window;
        auto *ip = window.findChild<QLineEdit *>("lineEditIP");
        ip->clear();
        // keyClicks types one character at a time, and the validator refuses each keystroke that
        // would make the text invalid, so refused characters do not appear.
        QTest::keyClicks(ip, "127.0.0.2");
        QCOMPARE(ip->text(), QStringLiteral("127.0.0.2"));
        QCOMPARE(ip->displayText(), QStringLiteral("127.0.0.2"));
        ip->clear();
        QTest::keyClicks(ip, "abc");
        QCOMPARE(ip->text(), QString());
        QTest::keyClicks(ip, "192.168.000.100.7");   // a fifth group is refused
        QCOMPARE(ip->text(), QStringLiteral("192.168.000.100"));
        ip->clear();
        QTest::keyClicks(ip, "10.1234");   // at most three digits a group
        // Typing "4" would make the group "1234", so the text stays "10.123".
        QCOMPARE(ip->text(), QStringLiteral("10.123"));
    }

    // The Port and IP fields show their whole value in the 410-pixel panel at
    // the default font: no digit scrolled out of view, no gaps between the
    // groups of the address.
    void addressFieldsShowTheirWholeValue_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::newRow("five-digit port") << "lineEditPort" << "32005";
        QTest::newRow("widest port") << "lineEditPort" << "65535";
        QTest::newRow("short address") << "lineEditIP" << "127.0.0.5";
        QTest::newRow("widest address") << "lineEditIP" << "255.255.255.255";
    }

    void addressFieldsShowTheirWholeValue()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        SorvikDlg window;
        // Shown and exposed so the edit has its real width before anything is measured.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *edit = window.findChild<QLineEdit *>(field);
        edit->setText(value);
        QCOMPARE(edit->displayText(), value);   // what the operator reads, blanks and all

        // The line edit scrolls its text when it is wider than the field: the
        // text cursor then travels less than the text's width from before the
        // first character to after the last. (The scroll is worked out when
        // it paints.)
        auto cursorX = [edit](int position) {
            edit->setCursorPosition(position);
            edit->repaint();
            return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().left();
        };
        // If the text fits, the cursor moves exactly the text's rounded width between position 0
        // and the end; a scrolled field gives a smaller distance.
        const int first = cursorX(0);
        const int last = cursorX(value.size());
        const int textWidth = qRound(QFontMetricsF(edit->font()).horizontalAdvance(value));
        QVERIFY2(last - first == textWidth,
                 qPrintable(QString("%1 in %2 px: text %3 px, cursor %4 ... %5")
                                .arg(value).arg(edit->width()).arg(textWidth).arg(first).arg(last)));

        // In the panel, and the row's last field too.
        auto *panel = window.findChild<QScrollArea *>("scrollArea");
        // Maps each widget's right edge into the scroll area's coordinates; it must not pass the
        // viewport's width.
        for (QWidget *w : {static_cast<QWidget *>(edit), window.findChild<QWidget *>("comboBoxChannel")}) {
            const QPoint right = w->mapTo(panel, QPoint(w->width(), 0));
            QVERIFY2(right.x() <= panel->viewport()->width(), qPrintable(w->objectName()));
        }
    }

    void roiButtonShowsTheRegionDialog()
    {
        SorvikDlg window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The region dialog exists as a hidden child from construction; clicking ROI Set shows it,
        // and QTRY_VERIFY lets the event loop process the show.
        const auto dialogs = window.findChildren<ROIDlg *>();
        QCOMPARE(dialogs.size(), 1);   // built with the window
        QVERIFY(!dialogs.first()->isVisible());
        window.findChild<QPushButton *>("pushButtonROI")->click();
        QTRY_VERIFY(dialogs.first()->isVisible());
        dialogs.first()->close();
    }

    void graphButtonOpensOneTemperatureDialog()
    {
        SorvikDlg window;
        // Unlike the region dialog, the temperature dialog is created on the first Graph click and
        // reused afterwards.
        QVERIFY(window.findChildren<TemperatureDlg *>().isEmpty());   // null until first opened
        auto *graph = window.findChild<QPushButton *>("pushButtonTemperature");
        graph->click();
        auto dialogs = window.findChildren<TemperatureDlg *>();
        QCOMPARE(dialogs.size(), 1);
        TemperatureDlg *dlg = dialogs.first();
        QVERIFY(dlg->isVisible());
        QVERIFY(dlg->seriesReady());
        auto *list = dlg->findChild<QListWidget *>("listWidgetSeries");
        QVERIFY(list);
        // One leading item plus 26 series. After Center and the three Frame series, areas 0 to 9
        // each add a Min and a Max, so AreaMax9 is series 4 + 2 × 9 + 1 = 23, at item 24;
        // ColorbarMax ends the list at item 26.
        QCOMPARE(list->count(), 1 + 26);
        const QStringList names = {"Center", "FrameMin", "FrameMax", "FrameAvg", "AreaMin0", "AreaMax0"};
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(list->item(1 + i)->text(), names[i]);
        QCOMPARE(list->item(1 + 23)->text(), QStringLiteral("AreaMax9"));
        QCOMPARE(list->item(1 + 25)->text(), QStringLiteral("ColorbarMax"));
        // FrameAvg starts checked and AreaMin0 unchecked.
        QCOMPARE(list->item(1 + 3)->checkState(), Qt::Checked);
        QCOMPARE(list->item(1 + 4)->checkState(), Qt::Unchecked);

        dlg->close();
        // A second click after closing shows the same dialog again, and no second one is made.
        graph->click();
        QCOMPARE(window.findChildren<TemperatureDlg *>().size(), 1);
        QVERIFY(dlg->isVisible());
        dlg->close();
    }

    void styleSheetImagesResolve()
    {
        // Every url(...) in the dark style sheet must name a resource under :/qss_icons/rc/ that
        // exists and loads as an image.
        const QString sheet = darkStyleSheet();
        QVERIFY(sheet.size() > 10000);
        // Captures the path inside url(), with or without double quotes and surrounding blanks.
        QRegularExpression url(QStringLiteral("url\\(\\s*\"?([^\")]+)\"?\\s*\\)"));
        int count = 0;
        auto it = url.globalMatch(sheet);
        while (it.hasNext()) {
            const QString path = it.next().captured(1);
            ++count;
            QVERIFY2(path.startsWith(":/qss_icons/rc/"), qPrintable(path));
            QVERIFY2(QFile::exists(path), qPrintable(path));
            QVERIFY2(!QImage(path).isNull(), qPrintable(path));
        }
        // More than 40 image references, none into the :/qss_icons/dark/ folder, and the sheet's
        // own resource file is present.
        QVERIFY(count > 40);
        QVERIFY(!sheet.contains(":/qss_icons/dark/"));
        QVERIFY(QFile::exists(":/qdarkstyle/style.qss"));
    }
};

// QTEST_MAIN provides main with a QApplication, since widgets are shown; the moc include is needed
// because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestSorvikDlg)
#include "tst_sorvikdlg.moc"
