#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class AboutWindow;
}

namespace qv {

// The about window: logo, name and version, and a link to the product's site.
class AboutWindow : public QWidget {
    Q_OBJECT
public:
    explicit AboutWindow(QWidget *parent = nullptr);
    ~AboutWindow() override;

    static QString shownSiteAddress();
    static QUrl openedSiteAddress();

    void highlightLink();
    void unhighlightLink();
    void openSite();
    void closeWindow();

    // Tests capture what the link asks the desktop to open.
    using OpenUrlHook = std::function<void(const QUrl &)>;
    static void setOpenUrlHook(OpenUrlHook hook);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::AboutWindow> ui;
};

} // namespace qv
