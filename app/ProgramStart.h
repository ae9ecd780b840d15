#pragma once

class QApplication;

// The program's start-up after the application object exists: optional
// translation "lang_ko.qm" from the working directory, the frame-size dialog
// (rejecting it ends the program with 0), then the main window and the event
// loop. Returns the program's exit code.
int runSorvik(QApplication &app);

// Installs "lang_ko.qm" from the working directory when that file exists and
// loads; true when a translation was installed.
bool installTranslation(QApplication &app);
