/*
 * Runs the main form: reports go into m_tests and the check list, and the commands compute from
 * them on the calling thread. Button6Click is the centre: it copies the ticks into m_tests,
 * computes, then hands the results to the deal table, the balance chart, the labels and
 * m_closedDeals. Button3Click and Button5Click run it first and stop if it fails; Button5Click
 * then groups the closed deals by period. Row k of the check list stands for test k, so both must
 * grow and empty together. setWindows must come before the commands that use the other forms.
 */
#include "main.h"

#include "chart.h"
#include "dealtablemodel.h"
#include "errorpresenter.h"
#include "formfreqtransact.h"
#include "frequency.h"
#include "gradientbackground.h"
#include "help.h"
#include "fonts.h"
#include "icons.h"
#include "mgraphforex.h"
#include "reportfile.h"
#include "ui_main.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMimeData>

namespace qv {

namespace {

TForm1::FileDialogHook &fileDialogHook()
{
    static TForm1::FileDialogHook hook;
    return hook;
}

// An empty result means no local file; both drag handlers test for that.
QString firstLocalFile(const QMimeData *mime)
{
    if (!mime)
        return {};
    for (const QUrl &url : mime->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

} // namespace

void setLabelColour(QLabel *label, TColor colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, toQColor(colour));
    label->setPalette(pal);
}

TForm1::TForm1(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm1>())
{
    installFontSubstitutes();
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint
                   | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(682, 571);
    move(441, 233);
    setWindowIcon(applicationIcon());
    QFont windowFont(QStringLiteral("MS Sans Serif"));
    windowFont.setPixelSize(11);
    setFont(windowFont);
    // A size set on the edits themselves is kept when the window's font passes down to its
    // children.
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2}) {
        QFont f = edit->font();
        f.setPixelSize(9);
        edit->setFont(f);
    }
    ui->RzBackground1->setMode(GradientBackground::Mode::EdgesToMiddle);
    ui->RzBackground3->setMode(GradientBackground::Mode::TopToBottom);
    // After the fonts are set, since a label's size follows from its font.
    for (QLabel *l : findChildren<QLabel *>())
        l->adjustSize();

    ui->ListBox2->setUniformItemSizes(true);
    ui->ListBox2->setStyleSheet(QStringLiteral("QListWidget::item { height: 17px; }"));

    m_dealModel = new DealTableModel(this);
    ui->ListView1->setModel(m_dealModel);
    QHeaderView *header = ui->ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionsClickable(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    // The first width is a placeholder, as column 0 stretches over what the other five, 404 pixels
    // together, leave.
    const int widths[] = {0, 75, 85, 50, 50, 144};
    for (int c = 1; c < 6; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, widths[c]);
    }

    // Hidden, yet its handler is the computation that Button3Click and Button5Click call.
    ui->Button6->hide();
    setAcceptDrops(true);

    connect(ui->Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(ui->Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
}

// Defined here, where Ui::TForm1 is complete, as the unique_ptr needs to delete it.
TForm1::~TForm1() = default;

void TForm1::setWindows(TForm2 *form2, TForm3 *form3, TForm4 *form4)
{
    m_form2 = form2;
    m_form3 = form3;
    m_form4 = form4;
}

void TForm1::setFileDialogHook(FileDialogHook hook)
{
    fileDialogHook() = std::move(hook);
}

// Gives null for an unknown name, and the callers use the result directly: the names must match
// the form's labels.
QLabel *TForm1::label(QWidget *form, const QString &name) const
{
    return form->findChild<QLabel *>(name);
}

void TForm1::makeBalanceAxesAutomatic()
{
    m_form2->chart()->setAutomatic(Chart::Axis::Bottom);
    m_form2->chart()->setAutomatic(Chart::Axis::Left);
}

QString TForm1::chooseReportFile()
{
    if (fileDialogHook())
        return fileDialogHook()();
    QFileDialog dialog(this);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setNameFilter(QStringLiteral("(html, htm) (*.htm *.html)"));
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setDefaultSuffix(QStringLiteral("HTML"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

bool TForm1::addReportFile(const QString &path)
{
    return ErrorPresenter::run([&] {
        // Loading comes first, so a report that fails to load leaves the test set and the list as
        // they were.
        ReportText report = loadReportFile(path);
        const QString fileName = QFileInfo(path).fileName();
        const int slot = m_tests.add(std::move(report), fileName);
        auto *item = new QListWidgetItem(TestSet::checkListCaption(slot, fileName));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Checked);
        ui->ListBox2->addItem(item);
        ui->Button3->setEnabled(true);
        ui->Button5->setEnabled(true);
        makeBalanceAxesAutomatic();
    });
}

void TForm1::Button2Click()
{
    const QString path = chooseReportFile();
    if (!path.isEmpty())
        addReportFile(path);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!firstLocalFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent *event)
{
    // Of several dropped files the first local one is added.
    const QString path = firstLocalFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    addReportFile(path);
}

void TForm1::resetFigure(const QString &name)
{
    QLabel *l = label(this, name);
    setLabelColour(l, clBlack);
    l->setText(QStringLiteral("0"));
    l->adjustSize();
}

void TForm1::Button1Click()
{
    // The closed deals of the last result are not cleared, and Button5 stays as it was.
    m_tests.clear();
    ui->ListBox2->clear();
    m_dealModel->clear();
    ui->Button3->setEnabled(false);
    m_form2->chart()->Clear();
    makeBalanceAxesAutomatic();
    for (const char *name : {"Label4", "Label10", "Label15", "Label2", "Label13", "Label11"})
        resetFigure(QString::fromLatin1(name));
}

void TForm1::applyWrites(const std::vector<LabelWrite> &writes)
{
    for (const LabelWrite &w : writes) {
        QLabel *l = label(w.form == FormId::Form1 ? static_cast<QWidget *>(this) : m_form2, w.name);
        // Without a colour the label keeps the one it has.
        if (w.colour)
            setLabelColour(l, *w.colour);
        l->setText(w.text);
        l->adjustSize();
    }
}

bool TForm1::Button6Click()
{
    // The ticks are read here, at the moment of computing; the double bound keeps k valid in both
    // the list and the set.
    for (int k = 0; k < ui->ListBox2->count() && k < m_tests.count(); ++k)
        m_tests.setTicked(k, ui->ListBox2->item(k)->checkState() == Qt::Checked);

    // The previous closed deals go in and the returned ones replace them below. The outputs are
    // applied even when an error came with them; the error box follows last.
    ResultOutput out = computeResult(m_tests, ui->Edit1->text(), ui->Edit2->text(), m_closedDeals);
    m_dealModel->setTable(std::move(out.table));
    Chart *chart = m_form2->chart();
    chart->Clear();
    chart->AddPoints(std::move(out.points));
    applyWrites(out.writes);
    m_closedDeals = std::move(out.closedDeals);
    if (out.error) {
        ErrorPresenter::show(*out.error);
        return false;
    }
    return true;
}

void TForm1::Button3Click()
{
    m_form2->chart()->Clear();
    if (!Button6Click())
        return;
    m_form2->show();
    m_form2->raise();
    m_form2->activateWindow();
}

void TForm1::Button5Click()
{
    if (!Button6Click())
        return;
    // The two radio buttons form one group, so exactly one grouping runs.
    const Period period = ui->RzRadioButton1->isChecked() ? Period::Day : Period::Month;
    FrequencyOutput out = frequencyAnalysis(m_closedDeals, period);
    // Replaces the table that Button6Click has just set.
    m_dealModel->setTable(std::move(out.table));
    // Without a grouping the frequency window and its chart stay as they are.
    if (out.grouped) {
        // Made visible, not raised: an open window stays where it is in the stack.
        if (!m_form4->isVisible())
            m_form4->show();
        Chart *chart = m_form4->chart();
        chart->Clear();
        chart->AddPoints(std::move(out.bars));
    }
    if (out.error)
        ErrorPresenter::show(*out.error);
}

void TForm1::Button4Click()
{
    QApplication::beep();
    m_form3->show();
    m_form3->raise();
    m_form3->activateWindow();
}

void TForm1::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The main window's close ends the program, whatever else is open.
    QCoreApplication::quit();
}

} // namespace qv
