#ifndef CAMERASIMULATOR_H
#define CAMERASIMULATOR_H

#include <QProcess>
#include <QString>
#include <QStringList>

// The project's camera simulator as a child process on loopback, for tests
// that need a real RTSP server.
class CameraSimulator
{
public:
    CameraSimulator() = default;
    ~CameraSimulator();

    // Path of the simulator executable, empty when it was not built.
    static QString program();

    // Starts the simulator on 127.0.0.1 and waits for its ready line. An RTSP
    // port of 0 lets it pick a free one. False (see error()) when it did not
    // come up.
    bool start(const QStringList& arguments = {}, int rtspPort = 0);
    void stop();

    // "rtsp://127.0.0.1:PORT/cam0_<channel>", as announced.
    QString location(int channel = 0) const;
    int rtspPort() const { return m_rtspPort; }
    QString error() const { return m_error; }

private:
    CameraSimulator(const CameraSimulator&) = delete;
    CameraSimulator& operator=(const CameraSimulator&) = delete;

    QProcess m_process;
    QString m_base; // location without the channel digit
    int m_rtspPort = 0;
    QString m_error;
};

#endif // CAMERASIMULATOR_H
