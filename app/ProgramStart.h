#pragma once

class QApplication;
class QCoreApplication;
class QString;
class QStringList;

// The program's start-up after the application object exists: the
// translation for the system's language, the command line (help, version and
// a bad command line end here), the working folder, the optional translation
// "lang_ko.qm" from the working directory, the frame-size dialog unless
// --frame-size gave the size (rejecting the dialog ends the program with 0),
// then the main window (pressing Connect once it is up for --connect) and
// the event loop. `arguments` is the command line without the toolkit's own
// options (QCoreApplication::arguments()), the program first. Returns the
// program's exit code.
int runSorvik(QApplication &app, const QStringList &arguments);
// The same without options.
int runSorvik(QApplication &app);

// Whether the command line is answered without a window (help, version, a
// bad value of one of the program's options): then main() creates only a
// core application and calls answerCommandLine, so no display is needed.
bool commandLineNeedsNoWindow(int argc, char *argv[]);
int answerCommandLine(QCoreApplication &app);

// Whether the command line asks for the station (--station, and nothing
// answered without it): then main() creates only a core application, no
// display is needed, and runStation runs it.
bool commandLineRunsStation(int argc, char *argv[]);
// The console with no window until SIGTERM or SIGINT: the working folder,
// the frame size (--frame-size, else RealW/RealH of "Sorvik.ini"; without
// either the program ends with exit code 2 and a message), then the
// station. Returns the program's exit code.
int runStation(QCoreApplication &app, const QStringList &arguments);

// Installs "lang_ko.qm" from the working directory when that file exists and
// loads; true when a translation was installed.
bool installTranslation(QApplication &app);

// Installs the program's translation for the system's language from the
// folder the program was installed with (share/sorvik/translations beside
// its bin/); true when one was found. A working-directory "lang_ko.qm"
// installed afterwards takes precedence.
bool installLocaleTranslation(QCoreApplication &app);
// That folder, for the running program.
QString translationsFolder();
