/*
 * A window holding one page of help text, assembled from four fixed paragraphs with the device's
 * name inserted. Form_Load(), called from the constructor, puts the paragraphs into the label. It
 * then shrinks the font until the wrapped text fits the label's fixed height. helpText() returns
 * whatever the label holds. The window deletes itself when closed, and Escape closes it.
 */
#include "Help_form.h"
#include "ui_Help_form.h"

#include "ui/common/WindowLook.h"
#include <QShortcut>

namespace {
// Inserted into the paragraphs wherever the device is named.
const QString Product = QStringLiteral("TQ-480-VNX");
const QString LF = QStringLiteral("\n");

// Each paragraph is built anew on every call; none is kept.
QString p1()
{
    return QStringLiteral("This programming interface will allow you to create serial strings that will then be "
                          "transmitted from the ")
        + Product
        + QStringLiteral(" to your serial device in order to control the device. This programming interface will "
                         "also allow you to specify the baud rate at which these serial strings are transmitted to "
                         "your device.");
}
QString p2()
{
    return QStringLiteral(
        "To configure the commands to be transmitted to the device, first select the Contact Closure Action you "
        "want to edit using the Contact Closure Action drop down menu. Once you have selected the command you want "
        "to edit you can begin entering in the serial commands to issue to the device for that command choice. To "
        "enter ASCII characters, just type direction into the Serial String textbox. If your device requires "
        "hexadecimal bytes, enter the hex code for the byte necessary into the text box above the 'Insert Hex Byte' "
        "button then click the button 'Insert Hex Byte'.");
}
QString p3()
{
    return QStringLiteral(
        "If you want to issue multiple serial commands to your device for one action item in the Contact Closure "
        "Action menu, you may need to include a wait between the commands so the device has time to process the "
        "commands. We recommend a few seconds between differnt commands. To insert a wait time just select the "
        "length of time you wish to wait from the Wait Time dropdown menu and then click the button 'Insert Wait'. "
        "You will now see this wait in the Serial String textbox.");
}
QString p4()
{
    return QStringLiteral("Connect the ") + Product
        + QStringLiteral(" to the PC using the supplied serial cable. Power on the ") + Product
        + QStringLiteral(" and then click 'Upload'. All the commands you defined and the baud rate for the device "
                         "will be uploaded and stored in the ")
        + Product + QStringLiteral(" in non-volatile memory.");
}
} // namespace

namespace {
// Pixels kept clear inside the label's right edge.
constexpr int HelpRightMargin = 8;
}

Help_form::Help_form()
    : QWidget(nullptr)
    , ui(new Ui::Help_form)
{
    ui->setupUi(this);
    // Escape closes the window, as Cancel or the close box does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    setAttribute(Qt::WA_DeleteOnClose, true);
    applyWindowLook(this, ui->Image1);
    Form_Load();
}

Help_form::~Help_form()
{
    delete ui;
}

void Help_form::Form_Load()
{
    // The label takes p1 and p2 first; p3, a blank line and p4 are then appended to the label's
    // current text.
    ui->HelpText->setText(p1() + LF + LF + p2());
    ui->HelpText->setText(ui->HelpText->text() + p3() + LF + LF + p4());
    // The page has a fixed area and no scroll bar: with a wide system font the text is
    // set a little smaller rather than losing its last lines.
    // Keep the text off the window's right edge.
    ui->HelpText->setContentsMargins(0, 0, HelpRightMargin, 0);
    // A font set by pixel size reports a point size of -1, so the loop below does not run and the
    // text keeps its size.
    QFont font = ui->HelpText->font();
    // Each step takes half a point off and applies the font, so heightForWidth() measures the new
    // size. It stops once the text fits the label's current height or the size reaches 7: from 9
    // points, at most four steps (8.5, 8, 7.5, 7).
    while (ui->HelpText->heightForWidth(ui->HelpText->width()) > ui->HelpText->height() && font.pointSizeF() > 7) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        ui->HelpText->setFont(font);
    }
}

QString Help_form::helpText() const
{
    return ui->HelpText->text();
}
