/*
 * Login prompt whose three result fields are first filled from the form at construction, so a
 * cancelled dialog still holds the prefilled values. Enter in either field and the Log In button
 * all accept through acceptTyped.
 */
#include "LogInDlg.h"
#include "ui_LogInDlg.h"

#include "DarkStyle.h"

LogInDlg::LogInDlg(QWidget *parent, const QString &id, const QString &pw)
    : QDialog(parent), ui(new Ui::LogInDlg)
{
    ui->setupUi(this);
    setStyleSheet(darkStyleSheet());
    if (!id.isEmpty() || !pw.isEmpty()) {
        ui->lineEditID->setText(id);
        ui->lineEditPW->setText(pw);
        ui->checkBoxRemember->setChecked(true);
    }
    loginId = ui->lineEditID->text();
    loginPw = ui->lineEditPW->text();
    rememberLogin = ui->checkBoxRemember->isChecked();
}

LogInDlg::~LogInDlg()
{
    delete ui;
}

void LogInDlg::acceptTyped()
{
    loginId = ui->lineEditID->text();
    loginPw = ui->lineEditPW->text();
    rememberLogin = ui->checkBoxRemember->isChecked();
    accept();
}

void LogInDlg::on_lineEditID_returnPressed()
{
    acceptTyped();
}

void LogInDlg::on_lineEditPW_returnPressed()
{
    acceptTyped();
}

void LogInDlg::on_pushButtonLogIn_clicked()
{
    acceptTyped();
}

void LogInDlg::on_pushButtonAnonymous_clicked()
{
    // Anonymous accepts with empty credentials but keeps the operator's Remember choice.
    loginId.clear();
    loginPw.clear();
    rememberLogin = ui->checkBoxRemember->isChecked();
    accept();
}

void LogInDlg::on_pushButtonCancel_clicked()
{
    reject();
}
