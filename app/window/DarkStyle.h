#pragma once

#include <QString>

// QDarkStyleSheet's dark theme, compiled into the program with its images.
// The sheet names its images under ":/qss_icons/rc/"; the same text is set on
// the main window and on every dialog.
QString darkStyleSheet();
