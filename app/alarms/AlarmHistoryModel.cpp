/*
 * Table model over journal rows that fetches them a page at a time from the journal's reader and
 * counts the total separately. setFilter cancels outstanding reads, bumps m_generation, empties
 * the rows, then asks for the first page and the count. The journal's callbacks queue receivePage
 * and receiveCount onto the model's thread, where anything from an older generation is dropped.
 * Later pages come through fetchMore as the view scrolls, each one continuing after the last row
 * held, with at most one page read out at a time.
 */
#include "AlarmHistoryModel.h"

#include "AlarmWords.h"

namespace {

// An absent value gives an empty cell.
QString temperature(const std::optional<double> &value)
{
    return value ? AlarmWords::temperatureText(*value) : QString();
}

} // namespace

AlarmHistoryModel::AlarmHistoryModel(AlarmJournal *journal, QObject *parent)
    : QAbstractTableModel(parent), m_journal(journal)
{
}

AlarmHistoryModel::~AlarmHistoryModel()
{
    cancelReads();
}

void AlarmHistoryModel::cancelReads()
{
    if (!m_journal)
        return;
    // A ticket of 0 means no read is out; a result already queued from a cancelled read is dropped
    // by the generation check.
    if (m_pageTicket)
        m_journal->cancelRead(m_pageTicket);
    if (m_countTicket)
        m_journal->cancelRead(m_countTicket);
    m_pageTicket = m_countTicket = 0;
}

void AlarmHistoryModel::setFilter(const AlarmJournal::Filter &filter)
{
    cancelReads();
    // A new generation makes a page or count still queued for the old filter fall away in
    // receivePage or receiveCount.
    ++m_generation;
    beginResetModel();
    m_filter = filter;
    m_rows.clear();
    m_count = -1;
    // Without a journal the model is empty and finished, so canFetchMore stays false.
    m_end = !m_journal;
    m_firstPending = bool(m_journal);
    endResetModel();
    if (!m_journal)
        return;
    requestPage();
    const quint64 generation = m_generation;
    // The count runs alongside the first page; m_count stays -1 until it arrives.
    m_countTicket = m_journal->countRows(m_filter, [this, generation](const AlarmJournal::Page &page) {
        QMetaObject::invokeMethod(this, [this, generation, page] { receiveCount(generation, page); },
                                  Qt::QueuedConnection);
    });
}

void AlarmHistoryModel::requestPage()
{
    AlarmJournal::PageRequest request;
    request.filter = m_filter;
    request.size = PAGE_ROWS;
    // Paging continues after the time and id of the last row held, rather than by an offset.
    if (!m_rows.isEmpty()) {
        request.afterTime = m_rows.constLast().time;
        request.afterId = m_rows.constLast().id;
    }
    const quint64 generation = m_generation;
    m_pageTicket = m_journal->readPage(request, [this, generation](const AlarmJournal::Page &page) {
        // The journal's thread: only hand the page over.
        QMetaObject::invokeMethod(this, [this, generation, page] { receivePage(generation, page); },
                                  Qt::QueuedConnection);
    });
}

void AlarmHistoryModel::receivePage(quint64 generation, const AlarmJournal::Page &page)
{
    if (generation != m_generation)
        return;   // an earlier filter's
    // The read is over, so fetchMore may ask for the next page.
    m_pageTicket = 0;
    const bool first = m_firstPending;
    m_firstPending = false;
    // A failed read ends paging for this filter, and firstPageShown is not sent; the dialog shows
    // the reason instead.
    if (!page.error.isEmpty()) {
        m_end = true;
        emit readFailed(page.error);
        return;
    }
    m_end = page.end;
    if (!page.rows.isEmpty()) {
        // With 50 rows held, a page of 100 rows inserts rows 50 to 149.
        beginInsertRows(QModelIndex(), m_rows.size(), m_rows.size() + page.rows.size() - 1);
        m_rows += page.rows;
        endInsertRows();
    }
    // Sent for the first page even when it is empty, with size 0.
    if (first)
        emit firstPageShown(m_rows.size());
}

void AlarmHistoryModel::receiveCount(quint64 generation, const AlarmJournal::Page &page)
{
    if (generation != m_generation)
        return;
    m_countTicket = 0;
    // A failed count leaves paging as it is and m_count at -1.
    if (!page.error.isEmpty()) {
        emit readFailed(page.error);
        return;
    }
    m_count = page.count;
    emit counted(m_count);
}

int AlarmHistoryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

int AlarmHistoryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : COL_COUNT_OF_COLUMNS;
}

QVariant AlarmHistoryModel::data(const QModelIndex &index, int role) const
{
    // Only display text; other roles and rows past those fetched give an empty variant.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_rows.size())
        return QVariant();
    const AlarmJournal::Row &r = m_rows.at(index.row());
    switch (index.column()) {
    case COL_TIME:
        return r.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
    case COL_EVENT:
        return r.kind;
    case COL_AREA:
        // A negative area is shown as a blank cell.
        return r.area >= 0 ? AlarmWords::areaName(r.area) : QString();
    case COL_CONDITION:
        return r.condition;
    case COL_THRESHOLD:
        return temperature(r.threshold);
    case COL_PEAK:
        return temperature(r.peak);
    case COL_DETAIL:
        return r.detail;
    case COL_CLIP:
        return r.clip;
    default:
        return QVariant();
    }
}

QVariant AlarmHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The view asks this as it nears the last row; false without a journal, after the last page, while
// a page read is out, or before the first page arrives.
bool AlarmHistoryModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && m_journal && !m_end && !m_pageTicket && !m_firstPending;
}

void AlarmHistoryModel::fetchMore(const QModelIndex &parent)
{
    if (canFetchMore(parent))
        requestPage();
}
