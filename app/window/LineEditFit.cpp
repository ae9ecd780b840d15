#include "LineEditFit.h"

#include <QFontMetricsF>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcFieldFit, "sorvik.window.fields")

namespace {
// QLineEdit keeps this many pixels free on either side of its text.
constexpr int LINE_EDIT_SIDE_MARGIN = 2;
}

int fitLineEditTo(QLineEdit *edit, const QString &widest)
{
    // The style sheet's frame and padding count only once the field is polished.
    edit->ensurePolished();
    // The text area as the line edit works it out when it paints: the style's
    // contents rectangle less the text margins and its own side margins. A
    // text wider than that area is scrolled, and its first digit cut off.
    QStyleOptionFrame panel;
    panel.initFrom(edit);
    panel.rect = QRect(0, 0, 1000, edit->sizeHint().height());
    panel.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &panel, edit) : 0;
    panel.midLineWidth = 0;
    panel.state |= QStyle::State_Sunken;
    panel.features = QStyleOptionFrame::None;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &panel, edit);
    const QMargins text = edit->textMargins();
    const QMargins widget = edit->contentsMargins();
    const int frame = panel.rect.width() - contents.width() + text.left() + text.right() + widget.left()
                      + widget.right() + 2 * LINE_EDIT_SIDE_MARGIN;
    // The line edit rounds the text's exact width (which can lie a pixel above
    // the integer advance) and adds a pixel for the cursor.
    const int needed = int(std::ceil(QFontMetricsF(edit->font()).horizontalAdvance(widest))) + 1 + frame;
    if (edit->minimumWidth() >= needed && edit->maximumWidth() >= needed)
        return edit->width();
    qCDebug(lcFieldFit) << edit->objectName() << "widened from" << edit->maximumWidth() << "to" << needed
                        << "for" << widest;
    edit->setFixedWidth(std::max(needed, edit->minimumWidth()));
    return edit->width();
}
