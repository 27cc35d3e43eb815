// Every caption of every window fits the widget that shows it, at the program's fonts.
#include "gradientgroupbox.h"
#include "windowfixture.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

using namespace qv;

namespace {

// The room a widget gives its caption and the width the caption needs, or nothing when the
// widget shows no caption of its own.
struct Fit {
    int room = 0;
    int needed = 0;
};

std::optional<Fit> captionFit(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || !label->pixmap().isNull())
            return std::nullopt;
        const int room = label->contentsRect().width() - 2 * label->margin() - 2 * qMax(label->indent(), 0);
        return Fit{room, label->fontMetrics().horizontalAdvance(label->text())};
    }
    if (auto *radio = qobject_cast<QRadioButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(radio);
        opt.text = radio->text();
        const QRect contents = radio->style()->subElementRect(QStyle::SE_RadioButtonContents, &opt, radio);
        return Fit{contents.intersected(radio->rect()).width(), radio->fontMetrics().horizontalAdvance(radio->text())};
    }
    if (auto *button = qobject_cast<QPushButton *>(w)) {
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, button);
        return Fit{contents.width(), button->fontMetrics().horizontalAdvance(button->text())};
    }
    if (auto *group = qobject_cast<GradientGroupBox *>(w)) {
        // It draws its title from x 8 with 3 pixels on either side.
        return Fit{group->width() - 8 - 6, group->fontMetrics().horizontalAdvance(group->title())};
    }
    if (auto *group = qobject_cast<QGroupBox *>(w)) {
        if (group->title().isEmpty())
            return std::nullopt;
        QStyleOptionGroupBox opt;
        opt.initFrom(group);
        opt.text = group->title();
        opt.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label = group->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, group);
        return Fit{label.intersected(group->rect()).width(), group->fontMetrics().horizontalAdvance(group->title())};
    }
    return std::nullopt;
}

} // namespace

TEST_F(WindowsTest, EveryCaptionFitsItsWidget)
{
    // A value label written by a run grows with its text; a fresh window shows "0" there.
    QWidget *forms[] = {&mainWindow(), &balanceWindow(), &aboutWindow(), &frequencyWindow()};
    int checked = 0;
    for (QWidget *form : forms) {
        form->show();
        for (QWidget *w : form->findChildren<QWidget *>()) {
            // The information button's face is narrower than its caption by design: it shows
            // the glyph and the start of the text.
            if (w->objectName() == u"Button4" && form == &mainWindow())
                continue;
            if (!w->isVisibleTo(form))
                continue;
            const std::optional<Fit> fit = captionFit(w);
            if (!fit)
                continue;
            ++checked;
            EXPECT_LE(fit->needed, fit->room)
                << form->objectName().toStdString() << "." << w->objectName().toStdString() << " needs " << fit->needed
                << " px, has " << fit->room;
            // And the widget itself is not cut by its parent's edge.
            const QRect inParent = w->geometry();
            EXPECT_TRUE(w->parentWidget()->rect().contains(inParent))
                << form->objectName().toStdString() << "." << w->objectName().toStdString();
        }
    }
    EXPECT_GT(checked, 40);
}
