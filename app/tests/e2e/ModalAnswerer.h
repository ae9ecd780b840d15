#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// Answers the window's modal dialogs (login, file choice, update question)
// the way an operator would, from a timer that keeps ticking inside the
// dialogs' own event loops. Answers are queued in the order the dialogs are
// expected; each one is used for the next modal dialog of its class. A modal
// dialog nobody expected is noted and closed after a grace period, so a test
// fails on it instead of hanging.
class ModalAnswerer : public QObject
{
    Q_OBJECT
public:
    explicit ModalAnswerer(QObject *parent = nullptr);

    // The login dialog: "Anonymous", or ID and password typed and "Log in".
    void expectAnonymousLogin();
    void expectLogin(const QString &id, const QString &password, bool remember = false);
    void expectCancelLogin();
    // A file dialog: choose this file (or folder) and accept.
    void expectFile(const QString &path);
    // A message box: press this button.
    void expectMessageBox(QMessageBox::StandardButton button);

    int pending() const { return int(queue.size()); }
    // Spins the event loop until every queued answer was given.
    bool waitUntilAnswered(int timeoutMs);

    // One line per dialog answered: class, title, text (message boxes),
    // name filters and folder (file dialogs).
    QStringList seen() const { return seenDialogs; }
    QStringList unexpected() const { return unexpectedDialogs; }
    void clearSeen() { seenDialogs.clear(); }

private:
    struct Answer
    {
        QString className;
        std::function<void(QWidget *)> act;
    };
    void tick();
    static QString describe(QWidget *dialog);

    QTimer timer;
    QQueue<Answer> queue;
    QPointer<QWidget> lastAnswered;
    QPointer<QWidget> waitingSince;
    qint64 waitingStart = 0;
    QStringList seenDialogs;
    QStringList unexpectedDialogs;
};
