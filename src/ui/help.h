#pragma once

#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>

namespace Ui {
class TForm3;
}

namespace qv {

// The about window: logo, name and version, and a link to the product's site.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
    ~TForm3() override;

    static QString shownSiteAddress();
    static QUrl openedSiteAddress();

    void Label3MouseMove();
    void Label3MouseLeave();
    void Label3Click();
    void Button1Click();

    // Tests capture what the link asks the desktop to open.
    using OpenUrlHook = std::function<void(const QUrl &)>;
    static void setOpenUrlHook(OpenUrlHook hook);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TForm3> ui;
};

} // namespace qv
