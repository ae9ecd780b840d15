#pragma once

#include "SorvikTCP.h"   // sDataRx

class QTableWidget;

// The Status tab's two tables: every status frame decoded into the 79-row
// table and the raw 50-word table. Binds to the form's tables; the decoding
// itself is StatusDecoding's.
class StatusTables
{
public:
    // Builds both tables' rows and columns.
    StatusTables(QTableWidget *decoded, QTableWidget *raw);

    // Shows one frame in both tables.
    void show(const sDataRx &data);

private:
    QTableWidget *m_decoded;
    QTableWidget *m_raw;
};
