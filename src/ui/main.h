#pragma once

#include "result.h"
#include "testset.h"

#include <QWidget>
#include <functional>
#include <memory>

class QLabel;

namespace Ui {
class TForm1;
}

namespace qv {

class DealTableModel;
class TForm2;
class TForm3;
class TForm4;

// The main window: the test set, the two replay parameters, the commands, the deal table
// and the summary figures.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // The windows created after this one at start-up.
    void setWindows(TForm2 *form2, TForm3 *form3, TForm4 *form4);

    // Commands; each shows its error, if any, in the error box.
    void Button1Click(); // "Очистить все"
    void Button2Click(); // "Добавить тест"
    void Button3Click(); // "Сформировать результат"
    void Button4Click(); // "Information"
    void Button5Click(); // "Показать график частоты сделок"
    // The result computation; false when an error ended it (already shown).
    bool Button6Click();
    // Adds the report at path as the next test, as both ways in do.
    bool addReportFile(const QString &path);

    const TestSet &testSet() const { return m_tests; }
    const SharedDeals &closedDeals() const { return m_closedDeals; }
    DealTableModel *dealTableModel() const { return m_dealModel; }

    // Tests answer the open-file dialog: a path, or the empty text for cancel.
    using FileDialogHook = std::function<QString()>;
    static void setFileDialogHook(FileDialogHook hook);

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *label(QWidget *form, const QString &name) const;
    void applyWrites(const std::vector<LabelWrite> &writes);
    void resetFigure(const QString &name);
    void makeBalanceAxesAutomatic();
    QString chooseReportFile();

    std::unique_ptr<Ui::TForm1> ui;
    DealTableModel *m_dealModel = nullptr;
    TForm2 *m_form2 = nullptr;
    TForm3 *m_form3 = nullptr;
    TForm4 *m_form4 = nullptr;
    TestSet m_tests;
    SharedDeals m_closedDeals;
};

void setLabelColour(QLabel *label, TColor colour);

} // namespace qv
