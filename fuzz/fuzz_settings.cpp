// "Sorvik.ini" with arbitrary content, read the way the console reads it at
// start-up: the frame-size keys, the main window's control keys and login,
// and the region editor's keys.
//
// Input: the file's bytes. They are written to a fresh file in a private
// temporary folder and read through QSettings, exactly as the program does.
//
// Checked beyond memory safety:
// - every main-window key comes back as its control's kind (text, int, bool),
//   and what the window would save from it reads back the same;
// - every region row holds values within the editor's ranges (what the
//   dialog shows and the camera is sent), and saving the rows and loading
//   them again changes nothing: a restart must not move a region.

#include "SettingsFileGuard.h"
#include "CredentialCipher.h"
#include "ModeSelDlg.h"
#include "RoiModel.h"
#include "WindowSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> folder;
quint64 serial = 0;

[[noreturn]] void fail(const char *what, const QString &detail = QString())
{
    fprintf(stderr, "fuzz_settings: %s %s\n", what, qPrintable(detail));
    abort();
}

// QSettings keeps parsed files in a process-wide cache and reads a file again
// only when its size or modification time changed. The harness reuses its
// few paths (a growing cache would make every input look like a leak) and
// gives every file it writes a time of its own, so no input is served from
// the last one's cache.
QString filePath(const char *name)
{
    return folder->filePath(QLatin1String(name));
}

void stampFresh(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)
        || !file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000LL + qint64(++serial), Qt::UTC),
                             QFileDevice::FileModificationTime))
        fail("cannot set the time of", path);
}

bool sameRow(const RoiRow &a, const RoiRow &b)
{
    return a.enabled == b.enabled && a.x == b.x && a.y == b.y && a.width == b.width
           && a.height == b.height && a.left == b.left && a.top == b.top && a.right == b.right
           && a.bottom == b.bottom && a.condition == b.condition
           && a.temperature == b.temperature && a.colormap == b.colormap;
}

// The frame size the region editor is built with: the remembered custom size
// when the frame-size dialog would take it, 640 x 480 otherwise.
void frameSize(const QSettings &settings, int *width, int *height)
{
    *width = 640;
    *height = 480;
    bool okW = false, okH = false;
    const int w = settings.value(QLatin1String(ModeSelDlg::WIDTH_KEY)).toString().trimmed().toInt(&okW);
    const int h = settings.value(QLatin1String(ModeSelDlg::HEIGHT_KEY)).toString().trimmed().toInt(&okH);
    if (okW && okH && w >= ModeSelDlg::MIN_SIDE && w <= ModeSelDlg::MAX_SIDE
        && h >= ModeSelDlg::MIN_SIDE && h <= ModeSelDlg::MAX_SIDE) {
        *width = w;
        *height = h;
    }
}

void checkWindowKeys(QSettings &settings)
{
    const QString startDir = QDir::currentPath();
    const auto fields = WindowSettings::loadOrder(startDir);
    if (fields.size() != WindowSettings::saveOrder(startDir).size())
        fail("load and save orders list different keys");

    // What the window saves from its controls, read back from the file's text.
    const QString againPath = filePath("again.ini");
    {
        QSettings again(againPath, QSettings::IniFormat);
        again.clear();
        for (const WindowSettings::Field &field : fields) {
            const QVariant value = WindowSettings::read(settings, field);
            const int type = value.userType();
            const bool kindOk = (field.kind == WindowSettings::KIND_TEXT && type == QMetaType::QString)
                                || ((field.kind == WindowSettings::KIND_INDEX
                                     || field.kind == WindowSettings::KIND_INT)
                                    && type == QMetaType::Int)
                                || (field.kind == WindowSettings::KIND_BOOL && type == QMetaType::Bool);
            if (!kindOk)
                fail("a main-window key came back as another kind:", field.key);
            again.setValue(field.key, value);
        }
    }
    stampFresh(againPath);
    {
        QSettings again(againPath, QSettings::IniFormat);
        for (const WindowSettings::Field &field : fields) {
            if (WindowSettings::read(again, field) != WindowSettings::read(settings, field))
                fail("a main-window value changed over save and load:", field.key);
        }
    }

    settings.value(QLatin1String(WindowSettings::LOGIN_ID_KEY)).toString();
    CredentialCipher cipher(CredentialCipher::DEFAULT_KEY);
    cipher.decodeText(settings.value(QLatin1String(WindowSettings::LOGIN_PW_KEY)).toString());
}

class CollectingSink : public RoiCommandSink
{
public:
    void sendField(unsigned short, int row, RoiField field, unsigned short) override
    {
        if (!RoiModel::isValidRow(row) || (RoiModel::isMask(row) && field >= RoiField::Condition))
            fail("a command for a field the row does not have");
    }
    void sendEnableWord(unsigned short, unsigned short) override {}
};

void checkRegionKeys(QSettings &settings, int width, int height)
{
    RoiModel model(width, height);
    model.load(settings);

    static constexpr RoiField fields[] = {RoiField::X,    RoiField::Y,     RoiField::Width,
                                          RoiField::Height, RoiField::Left, RoiField::Top,
                                          RoiField::Right, RoiField::Bottom};
    for (int row = 0; row < RoiModel::RowCount; ++row) {
        for (RoiField f : fields) {
            const int v = model.value(row, f);
            if (v < model.minimum(f) || v > qMax(model.minimum(f), model.maximum(f)))
                fail("a loaded region value lies outside its range, row", QString::number(row));
        }
        if (RoiModel::isArea(row)) {
            const double t = model.temperature(row);
            if (!std::isfinite(t) || t < RoiModel::TemperatureMin || t > RoiModel::TemperatureMax)
                fail("a loaded threshold lies outside its range, row", QString::number(row));
            const int c = model.value(row, RoiField::Condition);
            const int m = model.value(row, RoiField::Colormap);
            if (c < 0 || c >= RoiModel::ConditionCount || m < 0 || m >= RoiModel::ColormapCount)
                fail("a loaded condition or colormap lies outside its range, row",
                     QString::number(row));
        }
    }
    CollectingSink sink;
    model.applyAll(sink);

    // A restart reads what the editor saved: nothing may move.
    const QString againPath = filePath("regions.ini");
    {
        QSettings again(againPath, QSettings::IniFormat);
        again.clear();
        model.save(again);
    }
    stampFresh(againPath);
    {
        QSettings again(againPath, QSettings::IniFormat);
        RoiModel reloaded(width, height);
        reloaded.load(again);
        for (int row = 0; row < RoiModel::RowCount; ++row) {
            if (!sameRow(model.row(row), reloaded.row(row)))
                fail("a region changed over save and load, row", QString::number(row));
        }
    }
}

// Qt's own warnings about rejected input (corrupt zlib data, unknown stored
// types) would print for most inputs and slow the run to a crawl; a fatal
// message still aborts, and that is a finding.
void dropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QLoggingCategory::setFilterRules(QStringLiteral("sorvik.*=false"));
    qInstallMessageHandler(dropMessage);
    // Memory-backed when there is such a place: QSettings writes through
    // QSaveFile, whose flush to disk would dominate every run.
    const QString shm = QStringLiteral("/dev/shm");
    folder = QDir(shm).exists() ? std::make_unique<QTemporaryDir>(shm + QStringLiteral("/fuzz_settings-XXXXXX"))
                                : std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        fail("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = filePath(WindowSettings::FILE_NAME);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            fail("cannot write the input file");
    }
    // The program takes serialized values out of the file before anything
    // reads it; so does the harness.
    dropSerializedSettings(path);
    stampFresh(path);
    {
        QSettings settings(path, QSettings::IniFormat);
        int width = 0, height = 0;
        frameSize(settings, &width, &height);
        checkWindowKeys(settings);
        checkRegionKeys(settings, width, height);
    }
    return 0;
}
