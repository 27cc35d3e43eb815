#include "dealtablemodel.h"

namespace qv {

DealTableModel::DealTableModel(QObject *parent) : QAbstractTableModel(parent) {}

const QStringList &DealTableModel::columnCaptions()
{
    static const QStringList captions{QStringLiteral("Дата"),  QStringLiteral("№ Ордера"),
                                      QStringLiteral("№ Советника"), QStringLiteral("Объем"),
                                      QStringLiteral("Тип"),   QStringLiteral("Прибыль")};
    return captions;
}

void DealTableModel::clear()
{
    setTable(DealTable{});
}

void DealTableModel::setTable(DealTable table)
{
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
    const CCPointStr &r = m_table.record(std::size_t(index.row()));
    switch (index.column()) {
    case 0: return r.data;
    case 1: return r.numberOrd;
    case 2: return r.nameExpert;
    case 3: return r.volume;
    case 4: return r.types;
    case 5: return m_table.profitBlank[std::size_t(index.row())] ? QStringLiteral(" ") : r.profit;
    default: return {};
    }
}

QVariant DealTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return {};
    return columnCaptions().value(section);
}

} // namespace qv
