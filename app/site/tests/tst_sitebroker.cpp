// The site view's reading of a real broker (mosquitto): a copy the broker
// kept is delivered with the retain flag and shows nothing as current; a
// message published while the site view listens is live. Two MqttNetwork
// connections stand for a console and the site view.

#include <QtTest>

#include "MosquittoBroker.h"
#include "MqttNetwork.h"
#include "SiteModel.h"

#include <mutex>

namespace {

const QByteArray ALARM_TOPIC = "sorvik/10.0.0.5/alarm/0";
const QByteArray ACTIVE = "{\"state\":\"active\",\"since\":\"2026-12-14T14:02:11.123Z\",\"peak\":134.2,\"acknowledged\":false}";

MqttNetwork::Config config(const MosquittoBroker &broker, const QByteArray &id)
{
    MqttNetwork::Config c;
    c.host = "127.0.0.1";
    c.port = broker.port();
    c.clientIdBase = id;
    return c;
}

// What a connection received, from its network thread.
struct Inbox
{
    std::mutex lock;
    QVector<MqttNetwork::Event> events;
    bool up = false;

    MqttNetwork::Sink sink()
    {
        return [this](const MqttNetwork::Event &e) {
            std::lock_guard<std::mutex> guard(lock);
            if (e.kind == MqttNetwork::Event::Up)
                up = true;
            if (e.kind == MqttNetwork::Event::Received)
                events.append(e);
        };
    }
    bool isUp()
    {
        std::lock_guard<std::mutex> guard(lock);
        return up;
    }
    int count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return events.size();
    }
    QVector<MqttNetwork::Event> take()
    {
        std::lock_guard<std::mutex> guard(lock);
        QVector<MqttNetwork::Event> taken;
        taken.swap(events);
        return taken;
    }
};

} // namespace

class TestSiteBroker : public QObject
{
    Q_OBJECT

private slots:
    void retainedAndLive();
};

void TestSiteBroker::retainedAndLive()
{
    MosquittoBroker broker;
    if (!broker.prepare() || !broker.start())
        QSKIP(qPrintable(QStringLiteral("no mosquitto: ") + broker.errorText()));

    // The console publishes its alarm, retained, before the site view starts.
    Inbox consoleInbox;
    MqttNetwork console(config(broker, "sitetest-c"), consoleInbox.sink());
    QTRY_VERIFY_WITH_TIMEOUT(consoleInbox.isUp(), 20000);
    console.publish(ALARM_TOPIC, ACTIVE, true);
    QTest::qWait(300);

    SiteModel model;
    Inbox siteInbox;
    MqttNetwork::Config siteConfig = config(broker, "sitetest-s");
    siteConfig.subscriptions.push_back("#");
    MqttNetwork site(siteConfig, siteInbox.sink());
    QTRY_VERIFY_WITH_TIMEOUT(siteInbox.isUp(), 20000);
    model.brokerConnection(true, 0);

    QTRY_VERIFY_WITH_TIMEOUT(siteInbox.count() > 0, 20000);
    QVector<MqttNetwork::Event> got = siteInbox.take();
    QCOMPARE(got.size(), 1);
    QCOMPARE(got.first().topic, ALARM_TOPIC);
    QVERIFY(got.first().retained);
    model.message(got.first().topic, got.first().payload, got.first().retained, 10);
    QVERIFY(!model.console(QStringLiteral("sorvik/10.0.0.5"))->current());
    QVERIFY(SiteModel::shownState(*model.console(QStringLiteral("sorvik/10.0.0.5")), 0) == AlarmTracker::State::Unknown);

    // Published again while the site view listens: live.
    console.publish(ALARM_TOPIC, ACTIVE, true);
    QTRY_VERIFY_WITH_TIMEOUT(siteInbox.count() > 0, 20000);
    got = siteInbox.take();
    QCOMPARE(got.size(), 1);
    QVERIFY(!got.first().retained);
    model.message(got.first().topic, got.first().payload, got.first().retained, 20);
    QVERIFY(model.console(QStringLiteral("sorvik/10.0.0.5"))->current());
    QVERIFY(SiteModel::shownState(*model.console(QStringLiteral("sorvik/10.0.0.5")), 0) == AlarmTracker::State::Active);

    // The retained copy is cleared for the next test run's broker anyway.
    site.mute();
    console.mute();
}

QTEST_GUILESS_MAIN(TestSiteBroker)
#include "tst_sitebroker.moc"
