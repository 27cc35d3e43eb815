#include "mainwindow.h"

#include "chart.h"
#include "dealtablemodel.h"
#include "errorpresenter.h"
#include "frequencychartwindow.h"
#include "frequency.h"
#include "gradientbackground.h"
#include "aboutwindow.h"
#include "fonts.h"
#include "icons.h"
#include "balancechartwindow.h"
#include "reportfile.h"
#include "ui_mainwindow.h"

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

MainWindow::FileDialogHook &fileDialogHook()
{
    static MainWindow::FileDialogHook hook;
    return hook;
}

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

void setLabelColour(QLabel *label, Colour colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, toQColor(colour));
    label->setPalette(pal);
}

MainWindow::MainWindow(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::MainWindow>())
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
    for (QLineEdit *edit : {ui->Edit1, ui->Edit2}) {
        QFont f = edit->font();
        f.setPixelSize(9);
        edit->setFont(f);
    }
    ui->RzBackground1->setMode(GradientBackground::Mode::EdgesToMiddle);
    ui->RzBackground3->setMode(GradientBackground::Mode::TopToBottom);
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
    const int widths[] = {0, 75, 85, 50, 50, 144};
    for (int c = 1; c < 6; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Interactive);
        header->resizeSection(c, widths[c]);
    }

    ui->Button6->hide();
    setAcceptDrops(true);

    connect(ui->Button1, &QPushButton::clicked, this, &MainWindow::clearAll);
    connect(ui->Button2, &QPushButton::clicked, this, &MainWindow::addReport);
    connect(ui->Button3, &QPushButton::clicked, this, &MainWindow::buildResult);
    connect(ui->Button4, &QPushButton::clicked, this, &MainWindow::showAbout);
    connect(ui->Button5, &QPushButton::clicked, this, &MainWindow::showFrequencyChart);
    connect(ui->Button6, &QPushButton::clicked, this, &MainWindow::runResultComputation);
}

MainWindow::~MainWindow() = default;

void MainWindow::setWindows(BalanceChartWindow *balanceWindow, AboutWindow *aboutWindow, FrequencyChartWindow *frequencyWindow)
{
    m_balanceWindow = balanceWindow;
    m_aboutWindow = aboutWindow;
    m_frequencyWindow = frequencyWindow;
}

void MainWindow::setFileDialogHook(FileDialogHook hook)
{
    fileDialogHook() = std::move(hook);
}

QLabel *MainWindow::label(QWidget *form, const QString &name) const
{
    return form->findChild<QLabel *>(name);
}

void MainWindow::makeBalanceAxesAutomatic()
{
    m_balanceWindow->chart()->setAutomatic(Chart::Axis::Bottom);
    m_balanceWindow->chart()->setAutomatic(Chart::Axis::Left);
}

QString MainWindow::chooseReportFile()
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

bool MainWindow::addReportFile(const QString &path)
{
    return ErrorPresenter::run([&] {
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

void MainWindow::addReport()
{
    const QString path = chooseReportFile();
    if (!path.isEmpty())
        addReportFile(path);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (!firstLocalFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    const QString path = firstLocalFile(event->mimeData());
    if (path.isEmpty())
        return;
    event->acceptProposedAction();
    addReportFile(path);
}

void MainWindow::resetFigure(const QString &name)
{
    QLabel *l = label(this, name);
    setLabelColour(l, clBlack);
    l->setText(QStringLiteral("0"));
    l->adjustSize();
}

void MainWindow::clearAll()
{
    m_tests.clear();
    ui->ListBox2->clear();
    m_dealModel->clear();
    ui->Button3->setEnabled(false);
    m_balanceWindow->chart()->Clear();
    makeBalanceAxesAutomatic();
    // The counts and amounts of this window start again; its drawdown stays.
    for (const FigureLabel &l : figureLabels())
        if (l.form == FormId::Form1 && l.figure != Figure::MaxDrawdownPercent)
            resetFigure(QString::fromLatin1(l.name));
}

void MainWindow::applyWrites(const std::vector<LabelWrite> &writes)
{
    for (const LabelWrite &w : writes) {
        QLabel *l = label(w.form == FormId::Form1 ? static_cast<QWidget *>(this) : m_balanceWindow, w.name);
        if (w.colour)
            setLabelColour(l, *w.colour);
        l->setText(w.text);
        l->adjustSize();
    }
}

bool MainWindow::runResultComputation()
{
    for (int k = 0; k < ui->ListBox2->count() && k < m_tests.count(); ++k)
        m_tests.setTicked(k, ui->ListBox2->item(k)->checkState() == Qt::Checked);

    ResultOutput out = computeResult(m_tests, ui->Edit1->text(), ui->Edit2->text(), m_closedDeals);
    m_dealModel->setTable(std::move(out.table));
    Chart *chart = m_balanceWindow->chart();
    chart->Clear();
    chart->AddPoints(out.points.toVector());
    applyWrites(labelWrites(out.summary));
    m_closedDeals = std::move(out.closedDeals);
    if (out.error) {
        ErrorPresenter::show(*out.error);
        return false;
    }
    return true;
}

void MainWindow::buildResult()
{
    m_balanceWindow->chart()->Clear();
    if (!runResultComputation())
        return;
    m_balanceWindow->show();
    m_balanceWindow->raise();
    m_balanceWindow->activateWindow();
}

void MainWindow::showFrequencyChart()
{
    if (!runResultComputation())
        return;
    // The two radio buttons form one group, so exactly one grouping runs.
    const Period period = ui->RzRadioButton1->isChecked() ? Period::Day : Period::Month;
    FrequencyOutput out = frequencyAnalysis(m_closedDeals, period);
    m_dealModel->setTable(std::move(out.table));
    if (out.grouped) {
        // Made visible, not raised: an open window stays where it is in the stack.
        if (!m_frequencyWindow->isVisible())
            m_frequencyWindow->show();
        Chart *chart = m_frequencyWindow->chart();
        chart->Clear();
        chart->AddPoints(std::move(out.bars));
    }
    if (out.error)
        ErrorPresenter::show(*out.error);
}

void MainWindow::showAbout()
{
    QApplication::beep();
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    event->accept();
    // The main window's close ends the program, whatever else is open.
    QCoreApplication::quit();
}

} // namespace qv
