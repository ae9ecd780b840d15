#include "ProgramStart.h"

#include "ConsoleAutomation.h"
#include "ModeSelDlg.h"
#include "MqttSettings.h"
#include "SettingsFileGuard.h"
#include "SorvikDlg.h"

#include <QApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcStart, "sorvik.start")

namespace {

const char *const TRANSLATION_FILE = "lang_ko.qm";
const char *const SETTINGS_FILE = "Sorvik.ini";

// Serialized values in the settings file never come from the console and can
// abort Qt's INI reader; take them out (keeping the original beside it) before
// the first dialog reads the file.
void repairSettingsFile()
{
    const SettingsRepair repair = dropSerializedSettings(QString::fromLatin1(SETTINGS_FILE));
    if (!repair.error.isEmpty())
        qCWarning(lcStart) << "settings file could not be checked:" << repair.error;
    if (repair.changed)
        qCWarning(lcStart).noquote() << "settings file: dropped unreadable values of"
                                     << repair.droppedKeys.join(QLatin1String(", "))
                                     << "- the original is kept as" << repair.backupPath;
}

} // namespace

bool installTranslation(QApplication &app)
{
    const QString name = QString::fromLatin1(TRANSLATION_FILE);
    if (!QFileInfo::exists(name))
        return false;
    // Lives until the process ends, as the application refers to it.
    static QTranslator translator;
    if (!translator.load(name, QString(), QStringLiteral(""), QStringLiteral(""))) {
        qCDebug(lcStart) << "translation file not loadable:" << name;
        return false;
    }
    return app.installTranslator(&translator);
}

int runSorvik(QApplication &app)
{
    installTranslation(app);
    repairSettingsFile();

    // Destroyed after the main window: its destructor stores the custom size.
    ModeSelDlg modeSel(nullptr);
    modeSel.setModal(true);
    if (modeSel.exec() == 0)
        return 0;

    int result = 0;
    {
        SorvikDlg window;
        window.show();
        QSettings settings(QString::fromLatin1(SETTINGS_FILE), QSettings::IniFormat);
        // Gone before the window: it drives the window's camera session.
        ConsoleAutomation automation(window.cameraSession(), settings, mqttOptionFromArguments(app.arguments()));
        result = app.exec();
    }
    return result;
}
