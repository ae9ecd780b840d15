/*
 * Builds a framed tile of bold name, link text, a large hottest-maximum figure and a nested column
 * of area labels, then refills them from a SiteModel::Console on each showConsole call. All values
 * come from SiteModel's static readers and colours from SiteColours. Area labels are only ever
 * added and are hidden when not needed, so the pool grows to the most areas any call has shown.
 */
#include "SiteTile.h"

#include "AlarmWords.h"
#include "SiteColours.h"

#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

SiteTile::SiteTile(QWidget *parent)
    : QFrame(parent), m_name(new QLabel(this)), m_link(new QLabel(this)), m_hottest(new QLabel(this)),
      m_areaLayout(new QVBoxLayout)
{
    setFrameShape(QFrame::StyledPanel);
    setMinimumWidth(220);
    setFocusPolicy(Qt::TabFocus);

    QFont nameFont = m_name->font();
    nameFont.setBold(true);
    m_name->setFont(nameFont);
    QFont big = m_hottest->font();
    // Scales the label's own default size, e.g. 9 pt becomes 22.5 pt.
    big.setPointSizeF(big.pointSizeF() * 2.5);
    big.setBold(true);
    m_hottest->setFont(big);
    m_link->setWordWrap(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_name);
    layout->addWidget(m_link);
    layout->addWidget(m_hottest);
    // Area labels go into this nested layout below the fixed labels; the stretch keeps everything
    // packed at the top.
    layout->addLayout(m_areaLayout);
    layout->addStretch(1);
}

void SiteTile::showConsole(const SiteModel::Console &console)
{
    m_name->setText(console.name());
    m_link->setText(SiteModel::linkText(console));
    const double hottest = SiteModel::hottestMaximum(console);
    // NaN is the model's "not known now", shown as a dash rather than a number.
    m_hottest->setText(std::isnan(hottest) ? QStringLiteral("-") : AlarmWords::temperatureText(hottest));
    m_hottest->setAccessibleName(std::isnan(hottest) ? tr("Hottest maximum not known")
                                                     : tr("Hottest maximum %1").arg(AlarmWords::temperatureText(hottest)));

    const QVector<int> shown = SiteModel::shownAreas(console);
    // Labels are never removed: after a console with 6 shown areas, one with 4 keeps all 6 labels
    // and the loop below hides the last 2.
    while (m_areas.size() < shown.size()) {
        auto *label = new QLabel(this);
        label->setAutoFillBackground(true);
        label->setMargin(2);
        m_areaLayout->addWidget(label);
        m_areas.append(label);
    }
    QStringList spoken;
    for (int i = 0; i < m_areas.size(); ++i) {
        QLabel *label = m_areas.at(i);
        label->setVisible(i < shown.size());
        if (i >= shown.size())
            continue;
        const int area = shown.at(i);
        const SiteModel::Area &a = console.areas[size_t(area)];
        // A described area whose name is blank or only spaces falls back to the generic area name.
        const QString name = a.described && !a.description.name.trimmed().isEmpty() ? a.description.name
                                                                                     : AlarmWords::areaName(area);
        const QString text = tr("%1: %2").arg(name, SiteModel::areaStateText(console, area));
        label->setText(text);
        label->setAccessibleName(text);
        // The colours go through the palette's Window and WindowText roles; the Window colour
        // paints only because autoFillBackground was set when the label was made.
        QPalette palette = label->palette();
        const SiteColours::Pair colours = SiteColours::forArea(console, area);
        palette.setColor(QPalette::Window, colours.background);
        palette.setColor(QPalette::WindowText, colours.text);
        label->setPalette(palette);
        spoken << text;
    }
    setAccessibleName(tr("Camera %1").arg(console.name()));
    // Joins the link text, the hottest figure's spoken name and each visible area's text, all
    // separated by "; ".
    setAccessibleDescription(QStringList{m_link->text(), m_hottest->accessibleName(), spoken.join(QStringLiteral("; "))}
                                 .join(QStringLiteral("; ")));
}
