/*
 * Sets up the Status tab's two label/value tables once, then writes each status frame into them.
 * The constructor builds each table's rows from its own label list, and each show call fills only
 * the value column from the matching text list. Cells hold whatever was last written until a later
 * frame sends a new text for that row.
 */
#include "StatusTables.h"

#include "StatusDecoding.h"

#include <QCoreApplication>
#include <QTableWidget>

namespace {

// The tables' texts were the window's from the start; their translations
// are kept under its name.
QString windowText(const char *text)
{
    return QCoreApplication::translate("SorvikDlg", text);
}

// Column 0 holds the labels, and column 1 gets an empty item per row so that fill has an item to
// set text on.
void build(QTableWidget *table, const QStringList &labels, int width0, int width1)
{
    table->setColumnCount(2);
    table->setRowCount(labels.size());
    for (int row = 0; row < labels.size(); ++row) {
        table->setItem(row, 0, new QTableWidgetItem(labels.at(row)));
        table->setItem(row, 1, new QTableWidgetItem(QString()));
    }
    table->setHorizontalHeaderLabels({windowText(QT_TRANSLATE_NOOP("SorvikDlg", "Packet")),
                                      windowText(QT_TRANSLATE_NOOP("SorvikDlg", "Data"))});
    QStringList rowHeaders;
    for (int row = 0; row < labels.size(); ++row)
        rowHeaders << QString();
    table->setVerticalHeaderLabels(rowHeaders);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setColumnWidth(0, width0);
    table->setColumnWidth(1, width1);
}

void fill(QTableWidget *table, const QStringList &texts)
{
    // Only the shorter of texts and rows is walked, so extra texts are dropped and missing ones
    // leave their cells as they were.
    for (int row = 0; row < texts.size() && row < table->rowCount(); ++row) {
        // A null string keeps the previous value, while an empty non-null string blanks the cell.
        if (texts.at(row).isNull())
            continue;   // "Distance" keeps its empty cell
        if (QTableWidgetItem *item = table->item(row, 1))
            item->setText(texts.at(row));
    }
}

} // namespace

StatusTables::StatusTables(QTableWidget *decoded, QTableWidget *raw) : m_decoded(decoded), m_raw(raw)
{
    build(m_decoded, statusRowLabels(), 80, 75);
    build(m_raw, rawRowLabels(), 65, 90);
}

void StatusTables::show(const sDataRx &data)
{
    fill(m_decoded, statusRowTexts(data));
    fill(m_raw, rawRowTexts(data));
}
