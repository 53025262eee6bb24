#include "Configuration.h"
#include "ui_Configuration.h"

#include "ui/common/WindowLook.h"

#include <QShortcut>
#include <QCloseEvent>

Configuration::Configuration()
    : QWidget(nullptr)
    , ui(new Ui::Configuration)
{
    ui->setupUi(this);
    // Escape closes the window, as Cancel or the close box does.
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this, &QWidget::close);
    setAttribute(Qt::WA_DeleteOnClose, true);
    applyWindowLook(this, ui->Image1);
    // The report has no label of its own; the window's caption names it.
    ui->ConfigText->setAccessibleName(windowTitle());
    ui->ContactInfo->lower();
    ui->Image1->lower();
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    ui->ConfigText->setFont(mono);
    setTabOrder(ui->CloseButton, ui->ConfigText);
    connect(ui->CloseButton, &QPushButton::clicked, this, &QWidget::close);
}

Configuration::~Configuration()
{
    delete ui;
}

void Configuration::setReport(const QString& report)
{
    // The box breaks lines at LF; the report keeps its CR LF line ends otherwise.
    QString shown = report;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ui->ConfigText->setPlainText(shown);
}

void Configuration::closeEvent(QCloseEvent* event)
{
    event->accept();
    Q_EMIT closed();
}
