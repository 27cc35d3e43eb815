#pragma once

#include "aboutwindow.h"
#include "balancechartwindow.h"
#include "chart.h"
#include "errorpresenter.h"
#include "frequencychartwindow.h"
#include "jobrunner.h"
#include "mainwindow.h"
#include "startup.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

// The four windows as the program creates them, with the error box and the open-file dialog
// answered by the test.
class WindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        windows = qv::createWindows();
        qv::ErrorPresenter::setHandler([this](const QString &text) { errors << text; });
        qv::MainWindow::setFileDialogHook([this](QFileDialog &) { return chosenFiles(); });
        windows.mainWindow->show();
    }
    void TearDown() override
    {
        // The windows go as the program's go: each cancels and joins its work, so no thread
        // of ours may outlive them.
        windows = qv::Windows();
        EXPECT_TRUE(qv::JobRunner::noThreadAlive("after the windows of the test"));
        qv::ErrorPresenter::setHandler(nullptr);
        qv::MainWindow::setFileDialogHook(nullptr);
    }

    qv::MainWindow &mainWindow() { return *windows.mainWindow; }
    qv::BalanceChartWindow &balanceWindow() { return *windows.balanceWindow; }
    qv::AboutWindow &aboutWindow() { return *windows.aboutWindow; }
    qv::FrequencyChartWindow &frequencyWindow() { return *windows.frequencyWindow; }

    template <typename T = QWidget>
    T *child(QWidget &form, const char *name)
    {
        T *w = form.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(QWidget &form, const char *name) { return child<QLabel>(form, name)->text(); }
    QColor colour(QWidget &form, const char *name)
    {
        return child<QLabel>(form, name)->palette().color(QPalette::WindowText);
    }
    // The commands load and compute on a worker: a click returns once the command's effects
    // are all shown.
    void click(QWidget &form, const char *button)
    {
        QTest::mouseClick(child<QPushButton>(form, button), Qt::LeftButton);
        waitForIdle();
    }
    void waitForIdle()
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !mainWindow().isBusy(); }, 120000)) << "the command did not finish";
    }
    static QString fixture(const char *name)
    {
        return QStringLiteral(QUORVANE_FIXTURES "/") + QString::fromLatin1(name);
    }
    void addFixture(const char *name)
    {
        nextFile = fixture(name);
        click(mainWindow(), "Button2");
    }
    QStringList checkListCaptions()
    {
        QStringList captions;
        auto *list = child<QListWidget>(mainWindow(), "ListBox2");
        for (int i = 0; i < list->count(); ++i)
            captions << list->item(i)->text();
        return captions;
    }

    // What the open-file dialog returns: nextFiles when set, else nextFile, none for cancel.
    QStringList chosenFiles() const
    {
        if (!nextFiles.isEmpty())
            return nextFiles;
        return nextFile.isEmpty() ? QStringList{} : QStringList{nextFile};
    }

    qv::Windows windows;
    QStringList errors;
    QString nextFile;
    QStringList nextFiles;
};
