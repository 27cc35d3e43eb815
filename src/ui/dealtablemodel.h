#pragma once

#include "replay/resultcomputation.h"

#include <QAbstractTableModel>

namespace qv {

// The deal table's rows, read from the records on demand: a million rows cost nothing to show.
class DealTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DealTableModel(QObject *parent = nullptr);

    void clear();
    void setTable(DealTable table);
    const DealTable &table() const { return m_table; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    static const QStringList &columnCaptions();

private:
    DealTable m_table;
};

} // namespace qv
