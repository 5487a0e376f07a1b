#include "UpdateFoundWindow.h"

#include "UpdateWindowText.h"

#include "Platform/LinkOpener.h"
#include "Zarn/Common/MarkdownView.h"
#include "ZarnUI/Style/SystemColor.h"
#include "ZarnUI/Style/TextStyle.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Zarn {

namespace {

constexpr int kNotesHeight = 240;
constexpr int kNotesPadding = 12;
constexpr int kWindowWidth = 560;

const MarkdownTheme& notesTheme()
{
    static const MarkdownTheme theme = [] {
        MarkdownTheme theme = MarkdownTheme::document();
        theme.text = {.fontSize = 14, .background = MarkdownColor::clear()};
        return theme;
    }();
    return theme;
}

// The notes on the controls' own surface, scrolled within a fixed height.
QScrollArea* notesFrame(MarkdownView* notes, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setObjectName(QStringLiteral("update.releaseNotesFrame"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFixedHeight(kNotesHeight);
    auto* content = new QWidget(scroll);
    QPalette surface = content->palette();
    surface.setColor(QPalette::Window, ZarnUI::color(ZarnUI::SystemColor::controlBackground, parent->palette()));
    content->setPalette(surface);
    content->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kNotesPadding, kNotesPadding, kNotesPadding, kNotesPadding);
    notes->setParent(content);
    column->addWidget(notes);
    column->addStretch(1);
    scroll->setWidget(content);
    return scroll;
}

}  // namespace

UpdateFoundWindow::UpdateFoundWindow(const Platform::UpdateOffer& offer,
                                     std::function<void(Platform::UpdateOfferChoice)> reply,
                                     std::shared_ptr<Platform::LinkOpener> links, QWidget* parent)
    : UpdateWindow(QStringLiteral("update.found"), parent)
{
    setMinimumWidth(kWindowWidth);
    //: Heading of the updater's window that offers a newer version.
    setHeading(tr("A new version of Zarn is available!"));
    //: %1 is the new version, %2 the running one, e.g. "2.5.0" and "2.4.1".
    addMessage(tr("Zarn %1 is now available\u2014you have %2. Would you like to install it now?")
                   .arg(isolatedUpdateText(offer.item.displayVersion), isolatedUpdateText(offer.runningDisplayVersion)));

    const bool hasNotes = !offer.releaseNotes.isEmpty();
    if (hasNotes) {
        //: Label over the release notes of the offered version.
        auto* title = new QLabel(tr("Release Notes:"), this);
        title->setObjectName(QStringLiteral("update.releaseNotesTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setFont(ZarnUI::font(ZarnUI::TextStyle::subheadline));
        addContent(title);
        notes_ = new MarkdownView(this);
        notes_->setObjectName(QStringLiteral("update.releaseNotes"));
        notes_->setTheme(notesTheme());
        notes_->setLinkHandler([links = std::move(links)](const QUrl& url) {
            if (links) links->open(url);
        });
        addContent(notesFrame(notes_, this));
        notes_->setMarkdownText(offer.releaseNotes);
    }
    if (!offer.releaseNotesFailure.isEmpty()) {
        //: %1 is why the release notes could not be read, e.g. "The server answered 404".
        addContent(makeSecondaryLabel(tr("The release notes could not be loaded: %1")
                                          .arg(isolatedUpdateText(offer.releaseNotesFailure)),
                                      QStringLiteral("update.releaseNotesFailure")));
    }

    using Choice = Platform::UpdateOfferChoice;
    //: Button: this version is not offered again by scheduled checks.
    addButton(tr("Skip This Version"), QStringLiteral("update.skip"), [reply] { reply(Choice::skipThisVersion); },
              ButtonPlace::leading);
    //: Button: the offer comes again with a later check.
    addButton(tr("Remind Me Later"), QStringLiteral("update.later"), [reply] { reply(Choice::remindMeLater); });
    //: Button that downloads and installs the offered version.
    QPushButton* install = addButton(tr("Install Update"), QStringLiteral("update.install"),
                                     [reply] { reply(Choice::install); });
    install->setDefault(true);
    install->setFocus();
    setDismissAnswer([reply = std::move(reply)] { reply(Choice::remindMeLater); });
}

}  // namespace Zarn

#include "moc_UpdateFoundWindow.cpp"
