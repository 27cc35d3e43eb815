/*
 * Serves a DealTable to Qt's views as a read-only table, making the cell texts when a view asks
 * for them. Replacing the table is the one way its contents change, and clearing is a replacement
 * by an empty one.
 */
#include "dealtablemodel.h"

#include "output/dealcsv.h"

namespace qv {

DealTableModel::DealTableModel(QObject *parent) : QAbstractTableModel(parent)
{
}

const QStringList &DealTableModel::columnCaptions()
{
    return dealTableCaptions();
}

void DealTableModel::clear()
{
    setTable(DealTable{});
}

void DealTableModel::setTable(DealTable table)
{
    // The swap has to sit between these two calls, so that attached views drop their old indexes
    // and row counts.
    beginResetModel();
    m_table = std::move(table);
    endResetModel();
}

int DealTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_table.size());
}

int DealTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columnCaptions().size());
}

QVariant DealTableModel::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    return m_table.rowTexts(std::size_t(index.row())).value(index.column());
}

QVariant DealTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return columnCaptions().value(section);
}

} // namespace qv
