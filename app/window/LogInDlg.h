#pragma once

#include <QDialog>
#include <QString>

namespace Ui {
class LogInDlg;
}

// Asks for the stream's user name and password before each connection. The
// caller reads loginId, loginPw and rememberLogin after an accepted exec().
class LogInDlg : public QDialog
{
    Q_OBJECT

public:
    LogInDlg(QWidget *parent, const QString &id, const QString &pw);
    ~LogInDlg() override;

    QString loginId;
    QString loginPw;
    bool rememberLogin = false;

private slots:
    void on_lineEditID_returnPressed();
    void on_lineEditPW_returnPressed();
    void on_pushButtonLogIn_clicked();
    void on_pushButtonAnonymous_clicked();
    void on_pushButtonCancel_clicked();

private:
    void acceptTyped();

    Ui::LogInDlg *ui;
};
