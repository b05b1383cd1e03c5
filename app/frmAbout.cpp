/*
 * Builds the whole dialog in its constructor: widgets first, then the nested layouts, the texts,
 * and last the fixed size. makeLabel gives the text labels their common setup, and Form_Load puts
 * in the name, version and notice that App supplies. Lengths are written in twips, 1/1440 of an
 * inch, and converted to pixels for this dialog.
 */
#include "frmAbout.h"

#include "App.h"
#include "Twips.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, double dPoints, bool bBold,
                  Qt::Alignment alignment = Qt::AlignCenter)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Without this a QLabel guesses the format, and text that looks like markup would be rendered
    // as such.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    QFont font = label->font();
    font.setPointSizeF(dPoints);
    font.setBold(bBold);
    label->setFont(font);
    return label;
}

} // namespace

frmAbout::frmAbout(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setModal(true);
    setWindowTitle(QStringLiteral("About MyApp"));
    // Has to come before picIcon is filled, which draws its picture from windowIcon().
    setWindowIcon(QIcon(QStringLiteral(":/icons/parlavox.svg")));

    picIcon = new QLabel(this);
    picIcon->setObjectName(QStringLiteral("picIcon"));
    picIcon->setPixmap(windowIcon().pixmap(64, 64));

    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    lblOstrandel[0] = makeLabel(this, "lblOstrandel0", QStringLiteral("Ostrandel"), 8.25, true, left);
    // Starts from the label's own font, so that the size and weight set by makeLabel stay.
    QFont underlined = lblOstrandel[0]->font();
    underlined.setUnderline(true);
    lblOstrandel[0]->setFont(underlined);
    lblOstrandel[2] = makeLabel(this, "lblOstrandel2", QStringLiteral("https://ostrandel.example.org"), 8.25, false, left);
    lblOstrandel[1] = makeLabel(this, "lblOstrandel1", QStringLiteral("parlavox@ostrandel.example.org"), 8.25, false, left);
    for (QLabel* label : lblOstrandel)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // This text and the version below are placeholders that Form_Load replaces before the dialog
    // is shown.
    lblTitle = makeLabel(this, "lblTitle", QStringLiteral("Application Title"), 18, true);
    lblVersion = makeLabel(this, "lblVersion", QStringLiteral("Version"), 12, true);
    lblCopyright = makeLabel(this, "lblCopyright", QString(), 8.25, true);
    QFont italic = lblCopyright->font();
    italic.setItalic(true);
    lblCopyright->setFont(italic);
    lblCopyright->setWordWrap(true);

    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setDefault(true); // Enter; Esc closes a dialog by itself
    cmdOK->setAutoDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &QDialog::accept);

    // The picture at the top left, the maker's name and addresses beside it from the middle on,
    // the title, version and notice centred below, OK at the bottom right.
    auto* maker = new QVBoxLayout;
    maker->setSpacing(Twips::toPixelsY(this, 45));
    maker->addSpacing(Twips::toPixelsY(this, 120));
    maker->addWidget(lblOstrandel[0]);
    // The order on screen is not the order of the array: the web address, index 2, stands above
    // the e-mail address, index 1.
    maker->addWidget(lblOstrandel[2]);
    maker->addWidget(lblOstrandel[1]);
    maker->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(picIcon, 0, Qt::AlignTop | Qt::AlignLeft);
    top->addStretch();
    top->addLayout(maker);
    top->addSpacing(Twips::toPixelsX(this, 600));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    cmdOK->setMinimumSize(Twips::toPixelsX(this, 1260), Twips::toPixelsY(this, 345));

    // Given the dialog as parent, this becomes its layout; the layouts made above have no parent
    // until addLayout hands them over.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Twips::toPixelsX(this, 60), Twips::toPixelsY(this, 60), Twips::toPixelsX(this, 120), Twips::toPixelsY(this, 120));
    layout->addLayout(top);
    // Takes up the spare height when the fixed size is larger than the contents need, which keeps
    // the title and the lines below it together at the bottom.
    layout->addStretch();
    layout->addWidget(lblTitle);
    layout->addWidget(lblVersion);
    layout->addWidget(lblCopyright);
    layout->addSpacing(Twips::toPixelsY(this, 300));
    layout->addLayout(buttons);

    // The real texts must be in place before sizeHint() is asked below, or the size would be
    // measured on the placeholders.
    Form_Load();

    // At 96 dpi the designed size is 436 by 267 pixels. expandedTo takes the larger value in each
    // direction, so a size hint of 400 by 300 gives 436 by 300: larger fonts or a longer notice
    // make the box grow instead of being cut off.
    const QSize designed(Twips::toPixelsX(this, 6540), Twips::toPixelsY(this, 4005));
    setFixedSize(designed.expandedTo(sizeHint()));
}

void frmAbout::Form_Load()
{
    setWindowTitle(QStringLiteral("About ") + App::Title());
    lblVersion->setText(QStringLiteral("Version %1.%2.%3").arg(App::Major()).arg(App::Minor()).arg(App::Revision()));
    lblTitle->setText(App::Title());
    lblCopyright->setText(App::LegalCopyright());
}
