#pragma once

#include <QString>

class QLineEdit;

// Widens a fixed-width line edit so that `widest` shows whole in it, in the
// font and style (frame, padding, margins) it is drawn with; a field that is
// wide enough already is left as it is. Returns the field's width.
int fitLineEditTo(QLineEdit *edit, const QString &widest);
