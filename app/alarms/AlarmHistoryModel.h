#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVector>

#include "AlarmJournal.h"

// History's rows as a table model over the journal's pages: the journal's
// thread runs every query (a keyset page, the count), this model only
// receives pages on the GUI thread, newest first, and asks for the next page
// when the view scrolls to the end of what it has. A new filter starts over;
// a page of an earlier filter that arrives late is dropped.
class AlarmHistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { COL_TIME, COL_EVENT, COL_AREA, COL_CONDITION, COL_THRESHOLD, COL_PEAK, COL_DETAIL, COL_CLIP,
                  COL_COUNT_OF_COLUMNS };
    static constexpr int PAGE_ROWS = 256;

    explicit AlarmHistoryModel(AlarmJournal *journal, QObject *parent = nullptr);
    ~AlarmHistoryModel() override;   // cancels its reads: no page arrives after

    void setHeaders(const QStringList &headers) { m_headers = headers; }
    // Starts over with `filter`: the first page, then the count.
    void setFilter(const AlarmJournal::Filter &filter);

    const QVector<AlarmJournal::Row> &rows() const { return m_rows; }
    bool isLoading() const { return m_firstPending; }
    qint64 count() const { return m_count; }   // -1: not counted yet

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    void firstPageShown(int rows);
    void counted(qint64 rows);
    void readFailed(const QString &reason);

private:
    void requestPage();
    void receivePage(quint64 generation, const AlarmJournal::Page &page);
    void receiveCount(quint64 generation, const AlarmJournal::Page &page);
    void cancelReads();

    AlarmJournal *m_journal;
    QStringList m_headers;
    AlarmJournal::Filter m_filter;
    QVector<AlarmJournal::Row> m_rows;
    quint64 m_generation = 0;        // one per filter
    quint64 m_pageTicket = 0;        // the page asked for, 0: none
    quint64 m_countTicket = 0;
    bool m_firstPending = false;
    bool m_end = true;               // no older row to fetch
    qint64 m_count = -1;
};
