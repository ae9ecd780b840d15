/*
 * Answers come from a 30 ms timer started in the constructor, which also fires inside a dialog's
 * nested exec() loop. Each expect call queues a class name and an action. tick() compares the
 * active modal widget with the head of that queue, removes the match, records its description and
 * runs the action one event-loop turn later through a guarded pointer. lastAnswered stops a dialog
 * that is still closing from taking a second answer. waitingSince and waitingStart time a modal
 * that matches nothing, and once the grace period has passed it is recorded as unexpected and
 * dismissed.
 */
#include "ModalAnswerer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

// Poll period: a new modal dialog is noticed within about this many milliseconds.
constexpr int TICK_MS = 30;
// An unexpected dialog stays this long before it is closed, so that a
// late queued answer can still take it.
constexpr qint64 UNEXPECTED_GRACE_MS = 8000;

} // namespace

ModalAnswerer::ModalAnswerer(QObject *parent)
    : QObject(parent)
{
    // The timer runs for the object's whole life, so answers queued later need no further call to
    // be given.
    timer.setInterval(TICK_MS);
    connect(&timer, &QTimer::timeout, this, &ModalAnswerer::tick);
    timer.start();
}

void ModalAnswerer::expectAnonymousLogin()
{
    // Only queued, because the dialog does not exist yet; a button missing under that object name
    // leaves the dialog untouched.
    queue.enqueue({QStringLiteral("LogInDlg"), [](QWidget *dlg) {
                       if (auto *b = dlg->findChild<QPushButton *>(QStringLiteral("pushButtonAnonymous")))
                           b->click();
                   }});
}

void ModalAnswerer::expectLogin(const QString &id, const QString &password, bool remember)
{
    // Arguments are captured by value because the action runs later; the fields are filled before
    // the click so the dialog reads them when Log in is pressed.
    queue.enqueue({QStringLiteral("LogInDlg"), [id, password, remember](QWidget *dlg) {
                       if (auto *e = dlg->findChild<QLineEdit *>(QStringLiteral("lineEditID")))
                           e->setText(id);
                       if (auto *e = dlg->findChild<QLineEdit *>(QStringLiteral("lineEditPW")))
                           e->setText(password);
                       if (auto *c = dlg->findChild<QCheckBox *>(QStringLiteral("checkBoxRemember")))
                           c->setChecked(remember);
                       if (auto *b = dlg->findChild<QPushButton *>(QStringLiteral("pushButtonLogIn")))
                           b->click();
                   }});
}

void ModalAnswerer::expectCancelLogin()
{
    queue.enqueue({QStringLiteral("LogInDlg"), [](QWidget *dlg) {
                       if (auto *b = dlg->findChild<QPushButton *>(QStringLiteral("pushButtonCancel")))
                           b->click();
                   }});
}

void ModalAnswerer::expectFile(const QString &path)
{
    queue.enqueue({QStringLiteral("QFileDialog"), [path](QWidget *dlg) {
                       auto *fd = qobject_cast<QFileDialog *>(dlg);
                       // Typed as an absolute path into the name field, as an
                       // operator may: it does not depend on the dialog's
                       // folder view having loaded.
                       fd->selectFile(path);
                       if (auto *name = fd->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                           name->setText(path);
                       static_cast<QDialog *>(fd)->accept();   // QFileDialog's own accept() is protected
                   }});
}

void ModalAnswerer::expectMessageBox(QMessageBox::StandardButton button)
{
    queue.enqueue({QStringLiteral("QMessageBox"), [button](QWidget *dlg) {
                       auto *box = qobject_cast<QMessageBox *>(dlg);
                       // A box without that standard button is still ended with done(button), so
                       // exec() returns the requested button's value.
                       if (QAbstractButton *b = box->button(button))
                           b->click();
                       else
                           box->done(button);
                   }});
}

bool ModalAnswerer::waitUntilAnswered(int timeoutMs)
{
    // qWait keeps the event loop turning, so ticks and queued actions run while this waits; an
    // empty queue means every answer was matched, though the last action may still be waiting on
    // its zero-delay timer.
    QDeadlineTimer deadline(timeoutMs);
    while (!queue.isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    return queue.isEmpty();
}

QString ModalAnswerer::describe(QWidget *dialog)
{
    // Example: a box titled "Update" with text "Install?" is described as QMessageBox "Update"
    // "Install?".
    QString text = QString::fromLatin1(dialog->metaObject()->className()) + QLatin1String(" \"")
                   + dialog->windowTitle() + QLatin1Char('"');
    if (auto *box = qobject_cast<QMessageBox *>(dialog))
        text += QLatin1String(" \"") + box->text() + QLatin1Char('"');
    if (auto *fd = qobject_cast<QFileDialog *>(dialog))
        text += QLatin1String(" filters \"") + fd->nameFilters().join(QLatin1String(";;"))
                + QLatin1String("\" in \"") + fd->directory().absolutePath() + QLatin1Char('"');
    return text;
}

void ModalAnswerer::tick()
{
    QWidget *modal = QApplication::activeModalWidget();
    // lastAnswered becomes null only when its dialog is deleted, so a dialog still visible after
    // being answered is not matched to the next queued answer.
    if (!modal || !modal->isVisible() || modal == lastAnswered)
        return;
    // inherits() lets a subclass match the queued class name; only the head is compared, so
    // answers must be queued in the order the dialogs appear.
    if (!queue.isEmpty() && modal->inherits(queue.head().className.toLatin1().constData())) {
        const Answer answer = queue.dequeue();
        lastAnswered = modal;
        seenDialogs << describe(modal);
        // Give the dialog one more turn of its loop so that it is fully
        // shown before it is answered.
        QPointer<QWidget> target(modal);
        // The answer was already dequeued, so it is copied into the lambda; the QPointer skips a
        // dialog deleted before the next turn.
        QTimer::singleShot(0, this, [target, answer]() {
            if (target)
                answer.act(target);
        });
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The first tick that sees a given unmatched modal starts its clock, and a different modal
    // restarts it. Example: one appearing at t=0 is matched if an answer arrives by t=8 s, and
    // dismissed otherwise.
    if (waitingSince != modal) {
        waitingSince = modal;
        waitingStart = now;
        return;
    }
    if (now - waitingStart < UNEXPECTED_GRACE_MS)
        return;
    // Marked as answered so that later ticks ignore it while it closes.
    unexpectedDialogs << describe(modal);
    lastAnswered = modal;
    if (auto *dlg = qobject_cast<QDialog *>(modal))
        dlg->reject();
    else
        modal->close();
}
