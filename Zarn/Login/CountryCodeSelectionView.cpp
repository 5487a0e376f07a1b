/*
 * Builds the picker's search bar and country rows and keeps them in step with the model. Typing
 * goes to the model, whose search signal rebuilds the rows; a click goes to the model too, whose
 * selection signal only moves the checkmark. The view keeps no search text or selection of its
 * own, and holds the model by reference, so the model must outlive it.
 */
#include "CountryCodeSelectionView.h"

#include "CountryCodeSelectionModel.h"
#include "LoginInputSurface.h"
#include "LoginLabels.h"

#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/SystemSymbol.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Zarn {

namespace {

QLabel* rowLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Without this the label would be the widget under the mouse, and presses should go to the
    // row, which is the button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

CountryRow::CountryRow(const Country& country, QWidget* parent) : QAbstractButton(parent), country_(country)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(20, 6, 20, 6);
    layout->setSpacing(16);
    layout->addWidget(rowLabel(country_.flag, ZarnUI::font(ZarnUI::TextStyle::title2, font()), this), 0, Qt::AlignVCenter);
    layout->addWidget(rowLabel(country_.name, font(), this), 0, Qt::AlignVCenter);
    layout->addStretch(1);
    dialCode_ = rowLabel(country_.dialCode, font(), this);
    layout->addWidget(dialCode_, 0, Qt::AlignVCenter);
    checkmark_ = rowLabel(QString(), font(), this);
    checkmark_->hide();
    layout->addWidget(checkmark_, 0, Qt::AlignVCenter);
    // The row's text sits in child labels and the button has none of its own, so assistive tools
    // are given the name and code here.
    setAccessibleName(country_.name + QLatin1Char(' ') + country_.dialCode);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Measured while the checkmark is hidden and left out of the layout; the fixed height then
    // keeps rows from growing when it appears.
    setFixedHeight(layout->sizeHint().height());
    render();
}

void CountryRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) render();
}

void CountryRow::render()
{
    setTextColor(dialCode_, ZarnUI::color(ZarnUI::SystemColor::secondary, palette()));
    checkmark_->setPixmap(ZarnUI::SystemSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), 18,
                                                       ZarnUI::color(ZarnUI::SystemColor::accent, palette()),
                                                       devicePixelRatioF()));
}

void CountryRow::setChecked(bool checked) { checkmark_->setVisible(checked); }

// Asks for the row's own setting: isVisible() would also be false while the picker itself is not
// on screen.
bool CountryRow::showsCheckmark() const { return !checkmark_->isHidden(); }

// Paints just the pressed background; the labels, as children, draw themselves on top.
void CountryRow::paintEvent(QPaintEvent*)
{
    if (!isDown()) return;
    QPainter painter(this);
    painter.fillRect(rect(), ZarnUI::color(ZarnUI::SystemColor::quaternary, palette()));
}

CountryCodeSelectionView::CountryCodeSelectionView(CountryCodeSelectionModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);

    auto* bar = new LoginInputSurface(this);
    auto* inside = new QHBoxLayout(bar);
    inside->setContentsMargins(20, 18, 20, 18);
    auto* glass = new QLabel(bar);
    glass->setPixmap(ZarnUI::SystemSymbol::pixmap(QStringLiteral("magnifyingglass"), 14, Qt::white, devicePixelRatioF()));
    glass->setAttribute(Qt::WA_TransparentForMouseEvents);
    inside->addWidget(glass);
    //: Prompt of the country picker's search field.
    search_ = makeSurfaceLineEdit(tr("Search"), 14, bar);
    search_->setAccessibleName(tr("Search"));
    inside->addWidget(search_, 1);
    bar->setFocusTarget(search_);
    searchBar_ = bar;
    auto* barRow = new QHBoxLayout;
    barRow->setContentsMargins(20, 0, 20, 0);
    barRow->addWidget(bar);
    column->addLayout(barRow);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto* listWidget = new QWidget(scroll);
    listWidget->setAutoFillBackground(false);
    list_ = new QVBoxLayout(listWidget);
    list_->setContentsMargins(0, 8, 0, 8);
    list_->setSpacing(0);
    // The stretch stays the last item and takes up the spare height, so a short result list sits
    // at the top.
    list_->addStretch(1);
    scroll->setWidget(listWidget);
    column->addWidget(scroll, 1);

    // textEdited reports only the user's typing, so the setText() calls below do not come back to
    // the model.
    connect(search_, &QLineEdit::textEdited, &model_, &CountryCodeSelectionModel::setSearchText);
    connect(&model_, &CountryCodeSelectionModel::searchTextChanged, this, [this](const QString& text) {
        // Skipped when the text came from this field, because setText() would move the cursor to
        // the end while the user edits in the middle.
        if (search_->text() != text) search_->setText(text);
        showCountries();
    });
    connect(&model_, &CountryCodeSelectionModel::selectedCountryChanged, this, &CountryCodeSelectionView::showSelection);
    search_->setText(model_.searchText());
    // The signals only report later changes, so the first rows are made here.
    showCountries();
}

void CountryCodeSelectionView::setInputFocused(bool focused)
{
    if (focused) search_->setFocus(Qt::OtherFocusReason);
    else search_->clearFocus();
}

void CountryCodeSelectionView::showCountries()
{
    // Rows are deleted at once, so this must not run from within a row's own click. Choosing a
    // country leads to showSelection() here, which keeps the rows.
    qDeleteAll(rows_);
    rows_.clear();
    for (const Country& country : model_.filteredCountries()) {
        auto* row = new CountryRow(country, list_->parentWidget());
        // The country is captured by value because the filtered list is gone after the loop.
        connect(row, &QAbstractButton::clicked, &model_, [this, country] { model_.choose(country); });
        // Inserts before the closing stretch: with two rows placed the count is 3, so the next
        // goes to index 2.
        list_->insertWidget(list_->count() - 1, row);
        // A child added to a parent already on screen starts hidden.
        row->show();
        rows_.append(row);
    }
    // Places the new rows now rather than at the next turn of the event loop.
    list_->activate();
    // New rows come without a checkmark, so the selection is applied again after each rebuild.
    showSelection();
}

void CountryCodeSelectionView::showSelection()
{
    for (CountryRow* row : std::as_const(rows_)) row->setChecked(model_.isSelected(row->country()));
}

}  // namespace Zarn

#include "moc_CountryCodeSelectionView.cpp"
